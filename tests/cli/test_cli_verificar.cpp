// atualizador-cli verificar, run as a program against the test HTTP server: one line per check,
// a failure with what to do, exit 0 only when everything checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AssinaturasDeTeste.h"
#include "ExecutarPrograma.h"
#include "LayoutDeTeste.h"

namespace {

namespace fs = std::filesystem;
using namespace atualizador::teste;

TEST(CliVerificar, CadaItemConfereOuDizOQueFazer) {
  LayoutDeTeste layout;
  const ParDeChaves chaves = GerarChaves(layout.base(), "editor");
  layout.PublicarManifesto(chaves);
  fs::create_directories(layout.instalacao());
  // The same key with one character of its key bytes changed: the same id, a key that does not
  // verify.
  std::string errada = chaves.Publica;
  errada[40] = errada[40] == 'A' ? 'B' : 'A';
  const fs::path arquivo = layout.base() / "um-arquivo";
  std::ofstream(arquivo) << "x";

  struct Caso {
    const char* nome;
    std::vector<std::string> ambiente;
    std::vector<std::string> args;
    int codigo;
    std::vector<std::string> linhas;  // each in the output
  };
  const std::string url = layout.Configuracoes().at("ATUALIZADOR_URL_SERVIDOR");
  const Caso casos[] = {
      {"tudo confere",
       {"ATUALIZADOR_CHAVE_PUBLICA=" + chaves.Publica, "ATUALIZADOR_CENTRAL_PASSWORD=segredo-xyz"},
       {},
       0,
       {"configuração: URLServidor = \"" + url + "\" (variável ATUALIZADOR_URL_SERVIDOR)",
        "configuração: Password = \"***\" (variável ATUALIZADOR_CENTRAL_PASSWORD)",
        "configuração: HttpTempoConexao = \"30\" (padrão)",
        "ok     servidor: " + url + "manifesto.txt respondeu com o status 200",
        "ok     assinatura: manifesto versão 5 verificado com a chave configurada",
        "ok     diretório: \"" + layout.instalacao().string() + "\" aceita escrita.",
        "ok     espaço: ", "Resultado: tudo confere."}},
      {"chave errada",
       {"ATUALIZADOR_CHAVE_PUBLICA=" + errada},
       {},
       1,
       {"FALHA  assinatura: ", "a chave pública configurada (ChavePublica) pode estar errada",
        "O que fazer: confira ChavePublica", "Resultado: há falhas."}},
      {"sem chave",
       {},
       {},
       0,
       {"aviso  assinatura: nenhuma ChavePublica configurada", "aviso  espaço: "}},
      {"servidor fora do ar",
       {"ATUALIZADOR_URL_SERVIDOR=http://127.0.0.1:1/"},
       {},
       1,
       {"FALHA  servidor: não foi possível alcançar http://127.0.0.1:1/manifesto.txt",
        "O que fazer: confira URLServidor"}},
      {"sem servidor",
       {"ATUALIZADOR_URL_SERVIDOR="},
       {},
       1,
       {"FALHA  configuração: Configuração ausente: URLServidor. Informe-a pela política"}},
      {"diretório é um arquivo",
       {},
       {"--diretorio", arquivo.string()},
       1,
       {"FALHA  diretório: \"" + arquivo.string() + "\" existe e não é um diretório."}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    OpcoesCli o;
    o.ambiente = layout.Ambiente();
    o.ambiente.insert(o.ambiente.end(), c.ambiente.begin(), c.ambiente.end());
    std::vector<std::string> args = {"verificar"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ResultadoCli r = ExecutarCli(args, o);
    EXPECT_EQ(r.codigo, c.codigo) << r.saida << r.erro;
    for (const std::string& linha : c.linhas) {
      EXPECT_NE(r.saida.find(linha), std::string::npos) << linha << "\n" << r.saida;
    }
    EXPECT_EQ(r.saida.find("segredo-xyz"), std::string::npos);
  }
  // Nothing was left in the install directory.
  EXPECT_TRUE(fs::is_empty(layout.instalacao()));
}

}  // namespace
