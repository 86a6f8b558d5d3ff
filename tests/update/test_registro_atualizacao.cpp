// The run's log file: what a run writes, the size cap, and no password in it nor in a URL it
// shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ArquivosDeTeste.h"
#include "ClienteHttp.h"
#include "DiretorioTemporario.h"
#include "RegistroAtualizacao.h"
#include "Versao.h"

namespace atualizador {
namespace {

using atualizador::teste::Ler;

using teste::DiretorioTemporario;

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

TEST(RegistroAtualizacao, UmaExecucaoComCadaArquivoESemSenha) {
  DiretorioTemporario dir;
  Configuracao c;
  c.URLServidor = "https://usuario:senha-url@servidor.exemplo/";
  c.Http.Proxy = "http://proxy:senha-proxy@10.0.0.1:3128";
  c.Central.Password = "senha-central";
  RegistroAtualizacao registro(dir.Caminho());
  ResultadoDownload ok;
  ok.Situacao = SituacaoDownload::Inalterado;
  ok.Status = 304;
  ResultadoDownload falha;
  falha.Causa = "corpo vazio";
  falha.Status = 200;

  registro.Inicio(c, "dlls");
  registro.Arquivo("https://servidor.exemplo//download/a.exe", ok, std::chrono::milliseconds(12));
  registro.Arquivo("https://servidor.exemplo//download/b.dll", falha,
                   std::chrono::milliseconds(1500));
  registro.Fim("falha no download");

  const std::string texto = Ler(dir.Caminho() / "atualizador.log");
  EXPECT_EQ(texto.find("senha"), std::string::npos) << texto;
  const auto linhas = Linhas(texto);
  ASSERT_EQ(linhas.size(), 5u) << texto;
  // "AAAA-MM-DD hh:mm:ss " in front of each line.
  for (const auto& l : linhas) EXPECT_EQ(l.substr(4, 1) + l.substr(13, 1) + l.substr(19, 1), "-: ");
  EXPECT_NE(linhas[0].find("início da atualização (dlls)"), std::string::npos);
  // The first line of a run names the program's version.
  EXPECT_NE(linhas[0].find(", atualizador " + VersaoCompleta()), std::string::npos) << linhas[0];
  EXPECT_NE(VersaoCompleta().find(VersaoDoPrograma()), std::string::npos);
  EXPECT_NE(linhas[1].find("URLServidor=https://usuario:***@servidor.exemplo/"), std::string::npos);
  EXPECT_NE(linhas[1].find("HttpProxy=http://proxy:***@10.0.0.1:3128"), std::string::npos);
  EXPECT_EQ(linhas[1].substr(20),
            "configuração: URLServidor=https://usuario:***@servidor.exemplo/ HttpTempoConexao=30 "
            "HttpTempoSemDados=60 HttpVelocidadeMinima=4096 HttpTamanhoMaximo=4294967296 "
            "HttpProxy=http://proxy:***@10.0.0.1:3128 HttpCA= AtualizacaoCompleta=0 "
            "DeltaMemoriaMaxima=536870912 DownloadsSimultaneos=6");
  EXPECT_EQ(linhas[2].substr(20),
            "arquivo https://servidor.exemplo//download/a.exe status=304 "
            "bytes=0 tempo=0.012s inalterado");
  EXPECT_EQ(linhas[3].substr(20),
            "arquivo https://servidor.exemplo//download/b.dll status=200 "
            "bytes=0 tempo=1.500s falhou: corpo vazio");
  EXPECT_EQ(linhas[4].substr(20), "fim da atualização: falha no download");
}

TEST(RegistroAtualizacao, AcimaDoLimiteDescartaAMetadeMaisAntiga) {
  DiretorioTemporario dir;
  const std::int64_t limite = 4000;
  RegistroAtualizacao registro(dir.Caminho(), limite);
  int escritas = 0;
  std::uintmax_t tamanhoAntes = 0;
  // Lines of 20 + 73 bytes and a newline until the cap is passed once.
  for (;;) {
    tamanhoAntes = std::filesystem::exists(registro.Caminho())
                       ? std::filesystem::file_size(registro.Caminho())
                       : 0;
    registro.Linha("linha " + std::to_string(1000 + escritas) + std::string(63, '.'));
    ++escritas;
    if (std::filesystem::file_size(registro.Caminho()) < tamanhoAntes) break;
    ASSERT_LT(escritas, 1000);
  }
  const auto linhas = Linhas(Ler(registro.Caminho()));
  const auto tamanho = std::filesystem::file_size(registro.Caminho());
  EXPECT_LE(tamanho, static_cast<std::uintmax_t>(limite / 2 + 100));
  EXPECT_GE(tamanho, static_cast<std::uintmax_t>(limite / 2 - 100));
  // Whole lines only, the newest kept, in order.
  ASSERT_FALSE(linhas.empty());
  for (const auto& l : linhas) EXPECT_EQ(l.size(), 20u + 73u) << l;
  EXPECT_NE(linhas.back().find(std::to_string(1000 + escritas - 1)), std::string::npos);
  EXPECT_NE(linhas.front().find(std::to_string(1000 + escritas - static_cast<int>(linhas.size()))),
            std::string::npos);
}

// Bytes this process has read through system calls so far (/proc/self/io, "rchar").
std::int64_t BytesLidos() {
  std::ifstream io("/proc/self/io");
  for (std::string linha; std::getline(io, linha);) {
    if (linha.rfind("rchar: ", 0) == 0) return std::stoll(linha.substr(7));
  }
  return -1;
}

// Cutting a large log reads the newer half only: the older one, dropped, is never read.
TEST(RegistroAtualizacao, ReduzirLeSoAMetadeQueFica) {
  DiretorioTemporario dir;
  const std::int64_t limite = 4 << 20;
  RegistroAtualizacao registro(dir.Caminho(), limite);
  const std::string linha = std::string(99, 'a') + "\n";
  std::string conteudo;
  while (static_cast<std::int64_t>(conteudo.size()) < limite) conteudo += linha;
  atualizador::teste::Escrever(registro.Caminho(), conteudo);
  const std::int64_t antes = BytesLidos();
  ASSERT_GE(antes, 0);

  registro.Linha("a que passa do limite");

  const std::int64_t lidos = BytesLidos() - antes;
  const auto tamanho = static_cast<std::int64_t>(conteudo.size());
  EXPECT_LT(lidos, tamanho / 2 + (1 << 20)) << "bytes lidos: " << lidos;
  const std::string reduzido = Ler(registro.Caminho());
  EXPECT_LE(static_cast<std::int64_t>(reduzido.size()), tamanho / 2 + 200);
  EXPECT_NE(reduzido.find("a que passa do limite"), std::string::npos);
  EXPECT_EQ(reduzido.substr(0, linha.size()), linha);  // from a line's start
}

// A link put in the log's place is not written through: the file it points to stays as it was
// and the log is a file of its own again.
TEST(RegistroAtualizacao, LinkNoLugarDoRegistroNaoEEscritoAtraves) {
  DiretorioTemporario dir;
  const auto alvo = dir.Caminho() / "outro arquivo";
  atualizador::teste::Escrever(alvo, "intocado\n");
  RegistroAtualizacao registro(dir.Caminho());
  std::filesystem::create_symlink(alvo, registro.Caminho());

  registro.Linha("uma linha");

  EXPECT_EQ(Ler(alvo), "intocado\n");
  EXPECT_FALSE(std::filesystem::is_symlink(registro.Caminho()));
  EXPECT_NE(Ler(registro.Caminho()).find("uma linha"), std::string::npos);
}

// The log shows the user name and masks the password, whatever it holds.
TEST(UrlSemSenha, MascaraASenhaInteira) {
  struct Caso {
    std::string url;
    std::string mostrada;
    std::string semCredenciais;
  };
  for (const Caso& caso : {
           Caso{"http://servidor/x", "http://servidor/x", "http://servidor/x"},
           Caso{"http://u:s@servidor/x", "http://u:***@servidor/x", "http://servidor/x"},
           Caso{"http://u:p#ss/w?rd@servidor:81/x", "http://u:***@servidor:81/x",
                "http://servidor:81/x"},
           Caso{"https://u:a@b@servidor/", "https://u:***@servidor/", "https://servidor/"},
           Caso{"http://u@servidor/", "http://u@servidor/", "http://servidor/"},
           Caso{"u:pr@xy#1@proxy:3128", "u:***@proxy:3128", "proxy:3128"},
           Caso{"proxy:3128", "proxy:3128", "proxy:3128"},
           Caso{"", "", ""},
       }) {
    EXPECT_EQ(UrlSemSenha(caso.url), caso.mostrada) << caso.url;
    EXPECT_EQ(UrlSemCredenciais(caso.url), caso.semCredenciais) << caso.url;
  }
}

}  // namespace
}  // namespace atualizador
