// atualizador-cli atualizar with a signed manifest, killed with SIGKILL after each step of the
// switch that puts a release in place: the next command that takes the directory's lock
// (gravar) leaves the application's files all old or all new, byte for byte, and the next run
// completes the release without fetching a file again.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "AssinaturasDeTeste.h"
#include "Cripto.h"
#include "Delta.h"
#include "ExecutarPrograma.h"
#include "LayoutDeTeste.h"
#include "Manifesto.h"
#include "TransacaoInstalacao.h"
#include "VerificacaoManifesto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

std::string Conteudo(int versao, const std::string& nome) {
  return "MZ versao " + std::to_string(versao) + " de " + nome + "\n" +
         std::string(static_cast<std::size_t>(300 * versao), static_cast<char>('a' + versao));
}

class TrocaMorta : public ::testing::Test {
 protected:
  void SetUp() override {
    chaves = teste::GerarChaves(layout.base(), "editor");
    opcoes.ambiente = {"ATUALIZADOR_CHAVE_PUBLICA=" + chaves.Publica};
  }

  // Release `versao` of the files of the plan with the DLLs, and its signed manifest.
  std::map<std::string, std::string> Publicar(int versao) {
    return teste::PublicarVersaoAssinada(
        servidor, chaves, versao, [versao](const std::string& n) { return Conteudo(versao, n); });
  }

  teste::ResultadoCli Atualizar(const fs::path& programa, std::vector<std::string> ambiente = {}) {
    teste::OpcoesCli o = opcoes;
    const std::vector<std::string> doLayout = layout.Ambiente();
    o.ambiente.insert(o.ambiente.begin(), doLayout.begin(), doLayout.end());
    o.ambiente.insert(o.ambiente.end(), ambiente.begin(), ambiente.end());
    return teste::ExecutarPrograma(programa, {"atualizar", "--dlls", "--sem-icones"}, o);
  }

  // A run killed with SIGKILL once `quando` holds (asked while it runs); the server's behaviours
  // are cleared afterwards.
  teste::ResultadoCli AtualizarEMatar(const std::function<bool()>& quando) {
    opcoes.sinal = SIGKILL;
    opcoes.quandoSinalizar = quando;
    const auto morta = Atualizar(ATUALIZADOR_CLI);
    opcoes.sinal = 0;
    opcoes.quandoSinalizar = {};
    servidor.Comportamentos("{}");
    return morta;
  }

  // The application's files (not the updater's folder, nor the parameters file) and their bytes.
  std::map<std::string, std::string> Instalados() const {
    std::map<std::string, std::string> r = teste::ArquivosInstalados(instalacao);
    r.erase("Parametros.DAT");
    return r;
  }

  teste::LayoutDeTeste layout{{.dlls = false,
                               .whatsapp = false,
                               .conteudo = {},
                               .validadores = false,
                               .nomeInstalacao = "Sistema"}};
  teste::ServidorHttpTeste& servidor = layout.servidor();
  const fs::path instalacao = layout.instalacao();
  teste::ParDeChaves chaves;
  teste::OpcoesCli opcoes;
};

TEST_F(TrocaMorta, MortaAposCadaPassoAProximaDeixaTudoAntigoOuNovo) {
  std::size_t passos = 0;
  for (std::size_t k = 0;; ++k) {
    SCOPED_TRACE("morta após o passo " + std::to_string(k));
    fs::remove_all(instalacao);
    const auto antigos = Publicar(1);
    ASSERT_EQ(Atualizar(ATUALIZADOR_CLI).codigo, 0);
    ASSERT_EQ(Instalados(), antigos);
    const auto novos = Publicar(2);
    passos = 2 * novos.size() + 2;  // the journal, each file aside and in, done
    const auto morta = Atualizar(ATUALIZADOR_CLI_GANCHO,
                                 {"ATUALIZADOR_TESTE_MATAR_NA_TROCA=" + std::to_string(k)});
    if (k >= passos) {
      // Past the last step: the seam never fired, the run is whole.
      EXPECT_EQ(morta.codigo, 0) << morta.erro;
      EXPECT_EQ(Instalados(), novos);
      break;
    }
    ASSERT_EQ(morta.sinal, SIGKILL) << morta.erro;
    ASSERT_TRUE(fs::exists(instalacao / ".atualizador" / "troca.diario"));
    // gravar takes the directory's lock: the switch is settled first.
    teste::OpcoesCli gravar = opcoes;
    gravar.entrada = "IDEmpresa=1\n";
    const auto g =
        teste::ExecutarCli(layout, {"gravar", (instalacao / "Parametros.DAT").string()}, gravar);
    ASSERT_EQ(g.codigo, 0) << g.erro;
    EXPECT_FALSE(fs::exists(instalacao / ".atualizador" / "troca.diario"));
    // Once the last new file is in place the release counts as whole.
    EXPECT_EQ(Instalados(), k >= passos - 2 ? novos : antigos);
    servidor.LimparLog();
    const auto r = Atualizar(ATUALIZADOR_CLI);
    ASSERT_EQ(r.codigo, 0) << r.erro;
    EXPECT_EQ(Instalados(), novos);
    for (const auto& q : servidor.Requisicoes()) {
      EXPECT_NE(q.caminho.find("manifesto"), std::string::npos) << q.caminho;
    }
  }
  EXPECT_GT(passos, 2u);
}

// Killed with SIGKILL while the files arrive side by side, one of them held by the server:
// nothing was switched (no journal), every file is old. The next run completes the release and
// asks only for the file that had not arrived: the others were staged and checked.
TEST_F(TrocaMorta, MortaDuranteOsDownloadsDeixaTudoAntigo) {
  fs::remove_all(instalacao);
  const auto antigos = Publicar(1);
  ASSERT_EQ(Atualizar(ATUALIZADOR_CLI).codigo, 0);
  ASSERT_EQ(Instalados(), antigos);
  const auto novos = Publicar(2);
  const std::string preso = "//download/amcap.exe";
  servidor.Comportamentos("{\"" + preso + R"(": {"acao": "travar"}})");
  const fs::path preparo = instalacao / ".atualizador" / kPastaPreparo;
  auto preparados = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(preparo, ec)) {
      n += e.path().filename() != kVersaoPreparo;
    }
    return n;
  };
  const auto morta = AtualizarEMatar([&] {
    bool pedido = false;
    for (const auto& q : servidor.Requisicoes()) pedido = pedido || q.caminho == preso;
    return pedido && preparados() + 1 >= novos.size();
  });
  ASSERT_EQ(morta.sinal, SIGKILL) << morta.erro;
  EXPECT_FALSE(fs::exists(instalacao / ".atualizador" / "troca.diario"));
  EXPECT_EQ(Instalados(), antigos);
  servidor.LimparLog();
  const auto r = Atualizar(ATUALIZADOR_CLI);
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(Instalados(), novos);
  std::vector<std::string> pedidos;
  for (const auto& q : servidor.Requisicoes()) {
    if (q.caminho.find("manifesto") == std::string::npos) pedidos.push_back(q.caminho);
  }
  EXPECT_EQ(pedidos, std::vector<std::string>{preso});
}

// Killed with SIGKILL while the executable's delta is being fetched (the server holds it):
// nothing was switched, every file is old (the executable kept aside, as in any run killed
// before its switch); the next run fetches the delta again and builds the executable from it
// (against the kept copy), not asking for the whole file.
TEST_F(TrocaMorta, MortaDuranteUmDeltaDeixaTudoAntigo) {
  fs::remove_all(instalacao);
  const auto antigos = Publicar(1);
  ASSERT_EQ(Atualizar(ATUALIZADOR_CLI).codigo, 0);
  const auto novos = Publicar(2);
  // Release 2's manifest with the executable's delta from release 1 (the form Somas).
  const std::string exe = "download/vadadi/REZERODuzozi.exe";
  const DigestoSha256 base = CalcularSha256(antigos.at("REZERODuzozi.exe"));
  const std::string delta =
      CriarDeltaDeSomas(antigos.at("REZERODuzozi.exe"), novos.at("REZERODuzozi.exe"));
  const std::string caminhoDelta = CaminhoDoDelta(exe, base, FormaDelta::Somas);
  servidor.Publicar(caminhoDelta, delta);
  Manifesto m = LerManifesto(teste::Ler(servidor.raiz() / kArquivoManifesto));
  for (ArquivoManifesto& a : m.Arquivos) {
    if (a.Caminho != exe) continue;
    a.Deltas.push_back({.Base = base,
                        .Sha256 = CalcularSha256(delta),
                        .Tamanho = static_cast<std::int64_t>(delta.size()),
                        .Forma = FormaDelta::Somas});
  }
  teste::PublicarManifestoAssinado(servidor, chaves, EscreverManifesto(m));
  const std::string preso = "//" + caminhoDelta;
  servidor.Comportamentos("{\"" + preso + R"(": {"acao": "travar"}})");
  const auto morta = AtualizarEMatar([&] {
    for (const auto& q : servidor.Requisicoes()) {
      if (q.caminho.ends_with(caminhoDelta)) return true;
    }
    return false;
  });
  ASSERT_EQ(morta.sinal, SIGKILL) << morta.erro;
  EXPECT_FALSE(fs::exists(instalacao / ".atualizador" / "troca.diario"));
  // Every file as it was; the executable, deleted at the run's start as always, kept with its
  // old bytes in the updater's folder, for the next run to put back if that one cannot finish.
  auto instalados = Instalados();
  if (!instalados.contains("REZERODuzozi.exe")) {
    for (const auto& e : fs::directory_iterator(instalacao / ".atualizador")) {
      const std::string nome = e.path().filename().string();
      if (nome.starts_with("REZERODuzozi.exe.") && nome.ends_with(".anterior")) {
        instalados["REZERODuzozi.exe"] = teste::Ler(e.path());
      }
    }
  }
  EXPECT_EQ(instalados, antigos);

  servidor.LimparLog();
  const auto r = Atualizar(ATUALIZADOR_CLI);
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(Instalados(), novos);
  EXPECT_NE(r.erro.find("1 por delta"), std::string::npos) << r.erro;
  bool inteiro = false, porDelta = false;
  for (const auto& q : servidor.Requisicoes()) {
    inteiro = inteiro || q.caminho.ends_with(exe);
    porDelta = porDelta || q.caminho.ends_with(caminhoDelta);
  }
  EXPECT_TRUE(porDelta);
  EXPECT_FALSE(inteiro);
}

}  // namespace
}  // namespace atualizador
