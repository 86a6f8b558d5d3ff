// One file from the server to its place, and the HTTP client under it, against servidor_http.py
// on loopback. Only std::filesystem and std::thread here: the same tests run against WinHTTP.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ArquivosDeTeste.h"
#include "ClienteHttp.h"
#include "Download.h"
#include "ServidorHttpTeste.h"

namespace atualizador {
namespace {

using atualizador::teste::Escrever;
using atualizador::teste::Ler;

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using teste::RequisicaoHttp;
using teste::ServidorHttpTeste;

// An executable's worth of bytes that no two calls share.
std::string Executavel(std::size_t tamanho, unsigned semente) {
  std::mt19937 gen(semente);
  std::string s(tamanho, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  s[0] = 'M';
  s[1] = 'Z';
  return s;
}

void SemProxy() {
#ifndef _WIN32
  // Loopback never goes through a proxy of the surrounding environment.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
#endif
}

// One server with validators for the whole program.
class AmbienteDownload : public ::testing::Environment {
 public:
  void SetUp() override {
    SemProxy();
    InicializarHttp();
    ServidorHttpTeste::Opcoes opcoes;
    opcoes.validadores = true;
    servidor = std::make_unique<ServidorHttpTeste>(opcoes);
  }
  void TearDown() override { servidor.reset(); }
  static inline std::unique_ptr<ServidorHttpTeste> servidor;
};

const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteDownload);

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor().Comportamentos("{}");
    servidor().LimparLog();
    http.TempoConexao = 2;
    http.TempoSemDados = 2;
  }

  static ServidorHttpTeste& servidor() { return *AmbienteDownload::servidor; }

  // The download's own files beside the target (".NAME.parcial", ...), where these tests look.
  fs::path Apoio(const std::string& nome) const { return dir.Caminho() / ("." + nome); }

  ResultadoDownload Baixar(const std::string& nome, bool completo = false) {
    PedidoDownload pedido;
    pedido.Url = servidor().Url() + "/download/" + nome;
    pedido.Destino = dir.Caminho() / nome;
    pedido.Apoio = Apoio(nome);
    pedido.Completo = completo;
    return BaixarArquivo(http, pedido, cancelar, nullptr);
  }

  // The one request of the last fetch.
  RequisicaoHttp UnicaRequisicao() const {
    const auto r = servidor().Requisicoes();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? RequisicaoHttp{} : r.back();
  }

  void Comportamento(const std::string& nome, const std::string& json) const {
    servidor().Comportamentos(R"({"//download/)" + nome + R"(": )" + json + "}");
  }

  DiretorioTemporario dir;
  ConfiguracaoHttp http;
  std::atomic<bool> cancelar{false};
};

// Bad answers never replace the installed file, and leave nothing beside it.
struct CasoRuim {
  const char* nome;
  std::string arquivo;
  std::string comportamento;
  int status;
  std::string causa;
};

class DownloadRuim : public Download, public ::testing::WithParamInterface<CasoRuim> {};

TEST_P(DownloadRuim, FalhaComACausaEOInstaladoIntacto) {
  const CasoRuim& caso = GetParam();
  const std::string instalado = "MZ versao instalada";
  Escrever(dir.Caminho() / caso.arquivo, instalado);
  servidor().Publicar("download/" + caso.arquivo, "MZ versao nova");
  Comportamento(caso.arquivo, caso.comportamento);

  const ResultadoDownload r = Baixar(caso.arquivo);

  EXPECT_EQ(r.Situacao, SituacaoDownload::Falhou);
  EXPECT_EQ(r.Status, caso.status);
  EXPECT_EQ(r.Causa, caso.causa);
  EXPECT_EQ(Ler(dir.Caminho() / caso.arquivo), instalado);
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{caso.arquivo});
}

INSTANTIATE_TEST_SUITE_P(
    Respostas, DownloadRuim,
    ::testing::Values(CasoRuim{"Vazio200", "REZERODuzozi.exe",
                               R"({"acao": "status", "codigo": 200, "corpo": ""})", 200,
                               "corpo vazio"},
                      CasoRuim{"Status204", "REZERODuzozi.exe",
                               R"({"acao": "status", "codigo": 204})", 204, "resposta HTTP 204"},
                      CasoRuim{"Faixa206NaoPedida", "REZERODuzozi.exe",
                               R"({"acao": "status", "codigo": 206, "corpo": "MZ parte",
                     "cabecalhos": {"Content-Range": "bytes 0-7/100"}})",
                               206, "resposta HTTP 206"},
                      CasoRuim{"PaginaHtml", "REZERODuzozi.exe",
                               R"({"acao": "status", "codigo": 200, "corpo": "<html>portal</html>",
                     "tipo": "text/html"})",
                               200, "não é um executável"},
                      CasoRuim{"DllSemAssinatura", "libmysql.DLL",
                               R"({"acao": "status", "codigo": 200, "corpo": "ZM invertido"})", 200,
                               "não é um executável"},
                      CasoRuim{"VazioNaoExecutavel", "dbxdrivers.ini",
                               R"({"acao": "status", "codigo": 200, "corpo": ""})", 200,
                               "corpo vazio"},
                      CasoRuim{"NaoModificadoSemPergunta", "dbxdrivers.ini",
                               R"({"acao": "status", "codigo": 304})", 304, "resposta HTTP 304"},
                      CasoRuim{"Status404", "dbxdrivers.ini",
                               R"({"acao": "status", "codigo": 404})", 404, "resposta HTTP 404"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Download, GotejamentoLentoFalhaNoPeriodoSemDados) {
  servidor().Publicar("download/gotejado.dll", Executavel(4000, 1));
  Comportamento("gotejado.dll", R"({"acao": "lento", "bytes_por_segundo": 2})");
  const auto inicio = std::chrono::steady_clock::now();

  const ResultadoDownload r = Baixar("gotejado.dll");

  EXPECT_EQ(r.Situacao, SituacaoDownload::Falhou);
  EXPECT_EQ(r.Causa, "transferência lenta demais (menos de 4096 bytes/s em 2 s)");
  EXPECT_GT(r.Bytes, 0);
  // A generous margin over the 2 s period: the old rule (1 byte/s) never ended at all.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(dir.Caminho() / "gotejado.dll"));
}

// A body over the size limit stops at the limit: announced, or counted as it arrives.
struct CasoGrande {
  const char* nome;
  std::string comportamento;
  bool algumByte;  // whether any of the body is received before the refusal
};

class DownloadGrande : public Download, public ::testing::WithParamInterface<CasoGrande> {};

TEST_P(DownloadGrande, ParaNoLimiteSemEncherODisco) {
  http.TamanhoMaximo = 1 << 20;
  Comportamento("enorme.bin", GetParam().comportamento);

  const ResultadoDownload r = Baixar("enorme.bin");

  EXPECT_EQ(r.Situacao, SituacaoDownload::Falhou);
  EXPECT_EQ(r.Causa, "arquivo maior que o limite de 1048576 bytes");
  EXPECT_LE(r.Bytes, http.TamanhoMaximo);
  EXPECT_EQ(r.Bytes > 0, GetParam().algumByte);
  EXPECT_TRUE(dir.Nomes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Limites, DownloadGrande,
    ::testing::Values(CasoGrande{"SemFim", R"({"acao": "sem_fim"})", true},
                      CasoGrande{"Anunciado", R"({"acao": "sem_fim", "anunciar": 5000000000})",
                                 false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Download, CancelarEVistoEmMenosDeAlgunsSegundos) {
  Escrever(dir.Caminho() / "lento.exe", "MZ antigo");
  servidor().Publicar("download/lento.exe", Executavel(100000, 2));
  Comportamento("lento.exe", R"({"acao": "lento", "bytes_por_segundo": 20000})");
  ResultadoDownload r;
  std::thread trabalhador([&] { r = Baixar("lento.exe"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto pedido = std::chrono::steady_clock::now();
  cancelar = true;
  trabalhador.join();

  EXPECT_LT(std::chrono::steady_clock::now() - pedido, std::chrono::seconds(10));
  EXPECT_EQ(r.Situacao, SituacaoDownload::Cancelado);
  EXPECT_EQ(r.Causa, "cancelado");
  EXPECT_EQ(Ler(dir.Caminho() / "lento.exe"), "MZ antigo");
  // The part file stays for the next run: its answer had a validator.
  EXPECT_EQ(dir.Nomes(), (std::vector<std::string>{".lento.exe.parcial",
                                                   ".lento.exe.parcial.retomar", "lento.exe"}));
}

// First fetch whole, then 304 while nothing changed; a change on either side fetches in full.
TEST_F(Download, PedidoCondicional) {
  const fs::path noServidor = servidor().raiz() / "download" / "cond.dll";
  const fs::path local = dir.Caminho() / "cond.dll";
  const std::string v1 = Executavel(5000, 3);
  servidor().Publicar("download/cond.dll", v1);
  fs::last_write_time(noServidor, fs::file_time_type::clock::now() - std::chrono::hours(1));

  ResultadoDownload r = Baixar("cond.dll");
  ASSERT_EQ(r.Situacao, SituacaoDownload::Baixado) << r.Causa;
  EXPECT_EQ(UnicaRequisicao().Cabecalho("If-Modified-Since"), "");
  EXPECT_EQ(Ler(local), v1);
  // The installed file carries the server's time.
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(local)),
            std::chrono::floor<std::chrono::seconds>(fs::last_write_time(noServidor)));

  servidor().LimparLog();
  r = Baixar("cond.dll");
  EXPECT_EQ(r.Situacao, SituacaoDownload::Inalterado);
  EXPECT_EQ(r.Status, 304);
  EXPECT_EQ(r.Bytes, 0);
  EXPECT_NE(UnicaRequisicao().Cabecalho("If-Modified-Since"), "");
  EXPECT_EQ(Ler(local), v1);

  // The installed copy elsewhere for the moment (the executable's backup): still asked for
  // only if changed, and the answer puts nothing in place.
  const fs::path copia = dir.Caminho() / ".cond.dll.copia";
  fs::create_hard_link(local, copia);
  fs::remove(local);
  PedidoDownload pedido;
  pedido.Url = servidor().Url() + "/download/cond.dll";
  pedido.Destino = local;
  pedido.Instalado = copia;
  pedido.Apoio = Apoio("cond.dll");
  EXPECT_EQ(BaixarArquivo(http, pedido, cancelar, nullptr).Situacao, SituacaoDownload::Inalterado);
  EXPECT_FALSE(fs::exists(local));
  fs::rename(copia, local);

  // Touched on the server: fetched again.
  fs::last_write_time(noServidor, fs::file_time_type::clock::now());
  servidor().LimparLog();
  r = Baixar("cond.dll");
  EXPECT_EQ(r.Situacao, SituacaoDownload::Baixado);
  EXPECT_EQ(r.Bytes, 5000);

  // Changed locally: asked for without conditions, fetched in full.
  Escrever(local, "MZ mexido");
  servidor().LimparLog();
  r = Baixar("cond.dll");
  EXPECT_EQ(r.Situacao, SituacaoDownload::Baixado);
  EXPECT_EQ(UnicaRequisicao().Cabecalho("If-Modified-Since"), "");
  EXPECT_EQ(Ler(local), v1);

  // A full run asks for everything without conditions.
  servidor().LimparLog();
  r = Baixar("cond.dll", true);
  EXPECT_EQ(r.Situacao, SituacaoDownload::Baixado);
  EXPECT_EQ(r.Bytes, 5000);
  EXPECT_EQ(UnicaRequisicao().Cabecalho("If-Modified-Since"), "");
  EXPECT_EQ(dir.Nomes(), (std::vector<std::string>{".cond.dll.baixado", "cond.dll"}));
}

TEST_F(Download, SemLastModifiedSemprePorInteiro) {
  Comportamento("sem-data.ini", R"({"acao": "status", "codigo": 200, "corpo": "a=1"})");
  ASSERT_EQ(Baixar("sem-data.ini").Situacao, SituacaoDownload::Baixado);
  servidor().LimparLog();
  ASSERT_EQ(Baixar("sem-data.ini").Situacao, SituacaoDownload::Baixado);
  EXPECT_EQ(UnicaRequisicao().Cabecalho("If-Modified-Since"), "");
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"sem-data.ini"});
}

// A transfer cut mid-body resumes with Range and If-Range; a changed validator starts over.
TEST_F(Download, RetomaUmaTransferenciaCortada) {
  const fs::path noServidor = servidor().raiz() / "download" / "grande.exe";
  const fs::path local = dir.Caminho() / "grande.exe";
  const std::string v1 = Executavel(300000, 4);
  servidor().Publicar("download/grande.exe", v1);
  fs::last_write_time(noServidor, fs::file_time_type::clock::now() - std::chrono::hours(2));
  Comportamento("grande.exe", R"({"acao": "cortar", "bytes": 120000})");

  ResultadoDownload r = Baixar("grande.exe");
  EXPECT_EQ(r.Situacao, SituacaoDownload::Falhou);
  EXPECT_EQ(r.Bytes, 120000);
  EXPECT_FALSE(fs::exists(local));

  servidor().Comportamentos("{}");
  servidor().LimparLog();
  r = Baixar("grande.exe");
  EXPECT_EQ(r.Situacao, SituacaoDownload::Retomado) << r.Causa;
  EXPECT_EQ(r.Status, 206);
  EXPECT_EQ(r.Bytes, 300000 - 120000);
  const RequisicaoHttp q = UnicaRequisicao();
  EXPECT_EQ(q.Cabecalho("Range"), "bytes=120000-");
  EXPECT_NE(q.Cabecalho("If-Range"), "");
  EXPECT_EQ(Ler(local), v1);
  EXPECT_EQ(dir.Nomes(), (std::vector<std::string>{".grande.exe.baixado", "grande.exe"}));

  // Cut again, then the server's copy changes: the range is refused and the file starts over.
  const std::string v2 = Executavel(250000, 5);
  Comportamento("grande.exe", R"({"acao": "cortar", "bytes": 100000})");
  fs::last_write_time(noServidor, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(Baixar("grande.exe", true).Situacao, SituacaoDownload::Falhou);
  servidor().Publicar("download/grande.exe", v2);
  servidor().Comportamentos("{}");
  servidor().LimparLog();
  r = Baixar("grande.exe");
  EXPECT_EQ(r.Situacao, SituacaoDownload::Baixado) << r.Causa;
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(UnicaRequisicao().Cabecalho("Range"), "bytes=100000-");
  EXPECT_EQ(Ler(local), v2);
  EXPECT_EQ(dir.Nomes(), (std::vector<std::string>{".grande.exe.baixado", "grande.exe"}));
}

TEST_F(Download, RetomadaComFaixaErradaFalhaEDescartaAParte) {
  Escrever(dir.Caminho() / ".parte.exe.parcial", "MZ come");
  Escrever(dir.Caminho() / ".parte.exe.parcial.retomar",
           servidor().Url() + "/download/parte.exe\n\"v1\"\n");
  Comportamento("parte.exe", R"({"acao": "status", "codigo": 206, "corpo": "MZ tudo",
                                 "cabecalhos": {"Content-Range": "bytes 0-6/7"}})");

  const ResultadoDownload r = Baixar("parte.exe");

  EXPECT_EQ(r.Causa, "resposta HTTP 206 fora da faixa pedida");
  EXPECT_EQ(UnicaRequisicao().Cabecalho("Range"), "bytes=7-");
  EXPECT_EQ(UnicaRequisicao().Cabecalho("If-Range"), "\"v1\"");
  EXPECT_TRUE(dir.Nomes().empty());
}

TEST_F(Download, DiretorioInexistenteNaoFazPedido) {
  PedidoDownload pedido;
  pedido.Url = servidor().Url() + "/download/x.ini";
  pedido.Destino = dir.Caminho() / "falta" / "x.ini";
  const ResultadoDownload r = BaixarArquivo(http, pedido, cancelar, nullptr);
  EXPECT_EQ(r.Causa, "o arquivo local não pôde ser criado");
  EXPECT_TRUE(servidor().Requisicoes().empty());
}

TEST_F(Download, NomeTomadoPorUmDiretorioFalhaSemRestos) {
  servidor().Publicar("download/ocupado.ini", "a=1");
  fs::create_directories(dir.Caminho() / "ocupado.ini" / "dentro");

  const ResultadoDownload r = Baixar("ocupado.ini");

  EXPECT_EQ(r.Situacao, SituacaoDownload::Falhou);
  EXPECT_EQ(r.Causa, "não foi possível substituir o arquivo instalado");
  EXPECT_TRUE(fs::is_directory(dir.Caminho() / "ocupado.ini" / "dentro"));
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"ocupado.ini"});
}

TEST(LimparParciais, RemoveSoOQueNaoPodeSerRetomado) {
  DiretorioTemporario dir;
  const fs::path d = dir.Caminho();
  for (const char* nome : {".a.exe.parcial", ".b.dll.parcial", ".c.pak.parcial",
                           ".e.exe.0123456789ab.parcial", "f.dll", ".f.dll.baixado"}) {
    Escrever(d / nome, "MZ");
  }
  Escrever(d / ".a.exe.parcial.retomar", "http://x/a.exe\n\"1\"\n");
  Escrever(d / ".c.pak.parcial.retomar", "http://x/c.pak\n\"1\"\n");
  Escrever(d / ".d.ini.parcial.retomar", "http://x/d.ini\n\"1\"\n");
  fs::last_write_time(d / ".c.pak.parcial",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 4));

  LimparParciais(d);

  EXPECT_EQ(dir.Nomes(), (std::vector<std::string>{".a.exe.parcial", ".a.exe.parcial.retomar",
                                                   ".f.dll.baixado", "f.dll"}));
  for (const auto& nome : dir.Nomes()) EXPECT_EQ(ArquivoDoDownload(nome), nome != "f.dll") << nome;
  EXPECT_FALSE(ArquivoDoDownload("parcial"));
}

// The client alone: the final answer's headers, refusals and exceptions of the receptor.
class Receptor : public ReceptorHttp {
 public:
  bool Resposta(const RespostaHttp& r) override {
    ++respostas;
    resposta = r;
    return aceitar;
  }
  bool Corpo(const char* dados, std::size_t n) override {
    if (lancar) throw std::runtime_error("falha do receptor");
    corpo.append(dados, n);
    return true;
  }
  bool Continuar(std::int64_t) override { return true; }

  int respostas = 0;
  RespostaHttp resposta;
  std::string corpo;
  bool aceitar = true;
  bool lancar = false;
};

TEST_F(Download, ClienteEntregaOsCabecalhosDaRespostaFinal) {
  servidor().Publicar("download/final.bin", "corpo final");
  Comportamento("redir.bin", R"({"acao": "status", "codigo": 302, "corpo": "",
                                 "cabecalhos": {"Location": "/download/final.bin",
                                                "ETag": "\"do-redirecionamento\"",
                                                "Content-Range": "bytes 0-0/1",
                                                "Last-Modified": "Mon, 01 Jan 2001 00:00:00 GMT"}})");
  PedidoHttp pedido;
  pedido.Url = servidor().Url() + "/download/redir.bin";
  Receptor receptor;

  EXPECT_EQ(TransferirHttp(http, pedido, receptor), FimTransferencia::Completa);

  EXPECT_EQ(receptor.respostas, 1);
  EXPECT_EQ(receptor.resposta.Status, 200);
  EXPECT_EQ(receptor.resposta.TamanhoConteudo, 11);
  EXPECT_EQ(receptor.resposta.TipoConteudo, "application/octet-stream");
  EXPECT_NE(receptor.resposta.ETag, "");
  EXPECT_NE(receptor.resposta.ETag, "\"do-redirecionamento\"");
  EXPECT_NE(receptor.resposta.UltimaModificacao, "Mon, 01 Jan 2001 00:00:00 GMT");
  EXPECT_EQ(receptor.resposta.FaixaConteudo, "");
  EXPECT_EQ(receptor.corpo, "corpo final");
}

TEST_F(Download, ClienteParaQuandoOReceptorRecusaOuLanca) {
  servidor().Publicar("download/recusa.bin", "conteudo");
  PedidoHttp pedido;
  pedido.Url = servidor().Url() + "/download/recusa.bin";

  Receptor recusa;
  recusa.aceitar = false;
  EXPECT_EQ(TransferirHttp(http, pedido, recusa), FimTransferencia::Interrompida);
  EXPECT_EQ(recusa.corpo, "");

  Receptor lanca;
  lanca.lancar = true;
  EXPECT_THROW(
      {
        try {
          TransferirHttp(http, pedido, lanca);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "falha do receptor");
          throw;
        }
      },
      std::runtime_error);
}

// An https base never follows a redirect to plain http; https to https is followed.
TEST(DownloadHttps, RedirecionamentoSoPorHttps) {
  DiretorioTemporario certificados;
  ASSERT_TRUE(teste::GerarCertificados(certificados.Caminho()));
  ServidorHttpTeste::Opcoes opcoes;
  opcoes.cert = certificados.Caminho() / "servidor.pem";
  opcoes.key = certificados.Caminho() / "servidor.key";
  ServidorHttpTeste seguro(opcoes);
  ServidorHttpTeste& comum = *AmbienteDownload::servidor;
  comum.Comportamentos("{}");
  comum.Publicar("download/alvo.exe", "MZ por http");
  seguro.Publicar("download/alvo.exe", "MZ por https");
  seguro.Comportamentos(R"({"//download/para-http.exe": {"acao": "redirecionar", "para": ")" +
                        comum.Url() + R"(download/alvo.exe"},
                          "//download/para-https.exe": {"acao": "redirecionar", "para": ")" +
                        seguro.Url() + R"(download/alvo.exe"}})");
  ConfiguracaoHttp http;
  http.TempoConexao = 2;
  http.Ca = (certificados.Caminho() / "ca.pem").string();
  DiretorioTemporario dir;
  const std::atomic<bool> cancelar{false};

  struct Caso {
    std::string nome;
    SituacaoDownload situacao;
  };
  for (const Caso& caso : {Caso{"para-http.exe", SituacaoDownload::Falhou},
                           Caso{"para-https.exe", SituacaoDownload::Baixado}}) {
    comum.LimparLog();
    PedidoDownload pedido;
    pedido.Url = seguro.Url() + "/download/" + caso.nome;
    pedido.Destino = dir.Caminho() / caso.nome;
    pedido.Apoio = dir.Caminho() / ("." + caso.nome);
    const ResultadoDownload r = BaixarArquivo(http, pedido, cancelar, nullptr);
    EXPECT_EQ(r.Situacao, caso.situacao) << caso.nome << ": " << r.Causa;
    EXPECT_TRUE(comum.Requisicoes().empty()) << caso.nome;
  }
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"para-https.exe"});
  EXPECT_EQ(Ler(dir.Caminho() / "para-https.exe"), "MZ por https");
}

}  // namespace
}  // namespace atualizador
