// One file from the server to its place, against servidor_http.py on loopback. The HTTP client
// and the policy under it have their own cases (contrato_cliente_http.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ArquivosDeTeste.h"
#include "ClienteHttp.h"
#include "Download.h"
#include "GanchosDaExecucao.h"
#include "LayoutDeTeste.h"
#include "RegistroAtualizacao.h"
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

// One server with validators for the whole program.
class AmbienteDownload : public ::testing::Environment {
 public:
  void SetUp() override {
    teste::DefinirSemProxy();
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

  ResultadoDownload Baixar(const std::string& nome, bool completo = false,
                           const GanchosDaExecucao* ganchos = nullptr) {
    PedidoDownload pedido;
    pedido.Url = servidor().Url() + "/download/" + nome;
    pedido.Destino = dir.Caminho() / nome;
    pedido.Apoio = Apoio(nome);
    pedido.Completo = completo;
    return BaixarArquivo(http, pedido, cancelar, nullptr, ganchos);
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

// The seams a run hands down reach the fetch: what moves the exchange (here one that answers
// by itself, the server never asked) and the flush before the file takes its place.
FimTransferencia TransferenciaPropria(const ConfiguracaoHttp&, const PedidoHttp&,
                                      ReceptorHttp& receptor) {
  static const std::string kCorpo = "MZ da transferência própria";
  RespostaHttp r;
  r.Status = 200;
  r.TamanhoConteudo = static_cast<std::int64_t>(kCorpo.size());
  if (!receptor.Resposta(r) || !receptor.Corpo(kCorpo.data(), kCorpo.size()) ||
      !receptor.Continuar(r.TamanhoConteudo)) {
    return FimTransferencia::Interrompida;
  }
  return FimTransferencia::Completa;
}
bool FlushRecusado(ArquivoAberto&) {
  return false;
}

TEST_F(Download, GanchosDaExecucaoChegamAoDownload) {
  Escrever(dir.Caminho() / "a.exe", "MZ antigo");
  struct Caso {
    const char* nome;
    GanchosDaExecucao ganchos;
    const char* causa;        // empty: fetched
    const char* instalado;    // the file afterwards
    std::size_t requisicoes;  // reaching the server
  };
  const Caso casos[] = {
      {"flush",
       {.sincronizar = &FlushRecusado},
       "não foi possível gravar o arquivo no disco",
       "MZ antigo",
       1},
      {"transferência",
       {.transferir = &TransferenciaPropria},
       "",
       "MZ da transferência própria",
       0},
  };
  servidor().Publicar("download/a.exe", "MZ do servidor");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor().LimparLog();
    const ResultadoDownload r = Baixar("a.exe", true, &c.ganchos);
    EXPECT_EQ(r.Causa, c.causa);
    EXPECT_EQ(Ler(dir.Caminho() / "a.exe"), c.instalado);
    EXPECT_EQ(servidor().Requisicoes().size(), c.requisicoes);
  }
}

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
                               "não é um executável"},
                      // Without a length or chunks, a cut executable looks whole.
                      CasoRuim{"ExeSemTamanho", "REZERODuzozi.exe", R"({"acao": "sem_tamanho"})",
                               200, "o servidor não informou o tamanho do arquivo"},
                      CasoRuim{"DllSemTamanho", "libmysql.DLL", R"({"acao": "sem_tamanho"})", 200,
                               "o servidor não informou o tamanho do arquivo"},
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
                      CasoRuim{"NaoModificadoSemPergunta", "dbxdrivers.ini",
                               R"({"acao": "status", "codigo": 304})", 304, "resposta HTTP 304"},
                      CasoRuim{"Status404", "dbxdrivers.ini",
                               R"({"acao": "status", "codigo": 404})", 404, "resposta HTTP 404"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Good answers put the body in place, whatever was installed: an empty text file is a file
// (only an executable must start with "MZ"), and a body without a length is trusted for a file
// that is not an executable, or when it comes in chunks (whose end is marked).
struct CasoBom {
  const char* nome;
  std::string arquivo;
  std::string comportamento;
  std::string publicado;  // the file on the server; the body the behaviour does not replace
  std::string esperado;   // the installed file afterwards
};

class DownloadBom : public Download, public ::testing::WithParamInterface<CasoBom> {};

TEST_P(DownloadBom, InstalaOCorpo) {
  const CasoBom& caso = GetParam();
  Escrever(dir.Caminho() / caso.arquivo, "versao instalada");
  servidor().Publicar("download/" + caso.arquivo, caso.publicado);
  Comportamento(caso.arquivo, caso.comportamento);

  const ResultadoDownload r = Baixar(caso.arquivo);

  EXPECT_EQ(r.Situacao, SituacaoDownload::Baixado) << r.Causa;
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(Ler(dir.Caminho() / caso.arquivo), caso.esperado);
}

const std::string kExecutavelFragmentado = Executavel(70000, 9);

INSTANTIATE_TEST_SUITE_P(
    Respostas, DownloadBom,
    ::testing::Values(CasoBom{"IniVazio", "dbxdrivers.ini",
                              R"({"acao": "status", "codigo": 200, "corpo": ""})", "a=1", ""},
                      CasoBom{"TxtVazio", "Resiurces.txt",
                              R"({"acao": "status", "codigo": 200, "corpo": ""})", "texto", ""},
                      CasoBom{"IniSemTamanho", "dbxdrivers.ini", R"({"acao": "sem_tamanho"})",
                              "a=1\nb=2\n", "a=1\nb=2\n"},
                      CasoBom{"ExeFragmentado", "REZERODuzozi.exe", R"({"acao": "fragmentado"})",
                              kExecutavelFragmentado, kExecutavelFragmentado}),
    [](const auto& info) { return std::string(info.param.nome); });

// A part file is continued only by the answer of the file it came from. It holds the first
// 40000 bytes of the file on the server (or all of it) and its note names a validator; the
// server's answer to the range decides between continuing, counting the part as whole, and
// starting over with a plain GET.
struct CasoRetomada {
  const char* nome;
  std::string validador;      // recorded for the part file
  std::string comportamento;  // for requests with a range only
  bool parteInteira;          // the part file already holds the whole file
  bool parteSemMz;            // the part file does not start like an executable
  SituacaoDownload situacao;
  int requisicoes;  // 2: the range, then the plain GET that starts over
  std::string causa;
};

class DownloadRetomada : public Download, public ::testing::WithParamInterface<CasoRetomada> {};

TEST_P(DownloadRetomada, SoContinuaOMesmoArquivo) {
  const CasoRetomada& caso = GetParam();
  const std::string noServidor = Executavel(100000, 10);
  std::string parte = caso.parteInteira ? noServidor : noServidor.substr(0, 40000);
  // Another file that shares the first bytes would be spliced unseen: mark the part's own bytes.
  if (!caso.parteInteira) parte.replace(2, 6, "PARTE!");
  if (caso.parteSemMz) parte.replace(0, 2, "ZM");
  servidor().Publicar("download/retomado.exe", noServidor);
  Escrever(dir.Caminho() / "retomado.exe", "MZ instalado");
  Escrever(dir.Caminho() / ".retomado.exe.parcial", parte);
  Escrever(dir.Caminho() / ".retomado.exe.parcial.retomar",
           servidor().Url() + "/download/retomado.exe\n" + caso.validador + "\n");
  std::string comportamento = caso.comportamento;
  comportamento.insert(comportamento.rfind('}'), R"(, "so_com_faixa": true)");
  Comportamento("retomado.exe", comportamento);

  const ResultadoDownload r = Baixar("retomado.exe");

  EXPECT_EQ(r.Situacao, caso.situacao) << r.Causa;
  EXPECT_EQ(r.Causa, caso.causa);
  const auto requisicoes = servidor().Requisicoes();
  ASSERT_EQ(requisicoes.size(), static_cast<std::size_t>(caso.requisicoes));
  if (caso.requisicoes == 2) {
    EXPECT_EQ(requisicoes[0].Cabecalho("Range"), "bytes=" + std::to_string(parte.size()) + "-");
    EXPECT_EQ(requisicoes[1].Cabecalho("Range"), "");
    EXPECT_EQ(requisicoes[1].Cabecalho("If-Range"), "");
  }
  if (caso.situacao == SituacaoDownload::Falhou) {
    EXPECT_EQ(Ler(dir.Caminho() / "retomado.exe"), "MZ instalado");
  } else {
    EXPECT_EQ(Ler(dir.Caminho() / "retomado.exe"), caso.situacao == SituacaoDownload::Retomado
                                                       ? parte + noServidor.substr(parte.size())
                                                       : noServidor);
  }
  for (const auto& nome : dir.Nomes()) EXPECT_EQ(nome.find(".parcial"), std::string::npos) << nome;
}

const std::string kData = "Sun, 06 Nov 1994 08:49:37 GMT";

INSTANTIATE_TEST_SUITE_P(
    Validadores, DownloadRetomada,
    ::testing::Values(
        CasoRetomada{"MesmaETag", "\"v1\"", R"({"acao": "ignorar_if_range", "etag": "\"v1\""})",
                     false, false, SituacaoDownload::Retomado, 1, ""},
        // A server that ignores If-Range and sends the rest of another file.
        CasoRetomada{"OutraETag", "\"v1\"", R"({"acao": "ignorar_if_range", "etag": "\"v2\""})",
                     false, false, SituacaoDownload::Baixado, 2, ""},
        CasoRetomada{"FaixaErrada", "\"v1\"",
                     R"({"acao": "status", "codigo": 206, "corpo": "MZ tudo",
                         "cabecalhos": {"Content-Range": "bytes 0-6/7", "ETag": "\"v1\""}})",
                     false, false, SituacaoDownload::Baixado, 2, ""},
        CasoRetomada{"SemETag", "\"v1\"", R"({"acao": "ignorar_if_range"})", false, false,
                     SituacaoDownload::Baixado, 2, ""},
        CasoRetomada{"ETagFracaNaResposta", "\"v1\"",
                     R"({"acao": "ignorar_if_range", "etag": "W/\"v1\""})", false, false,
                     SituacaoDownload::Baixado, 2, ""},
        // A weak validator cannot name a part file: it is not even asked for.
        CasoRetomada{"ETagFracaAnotada", "W/\"v1\"",
                     R"({"acao": "ignorar_if_range", "etag": "W/\"v1\""})", false, false,
                     SituacaoDownload::Baixado, 1, ""},
        CasoRetomada{"MesmaData", kData,
                     R"({"acao": "ignorar_if_range", "ultima": ")" + kData + "\"}", false, false,
                     SituacaoDownload::Retomado, 1, ""},
        CasoRetomada{"OutraData", kData,
                     R"({"acao": "ignorar_if_range", "ultima": "Mon, 07 Nov 1994 08:49:37 GMT"})",
                     false, false, SituacaoDownload::Baixado, 2, ""},
        // An absurd date validates nothing either.
        CasoRetomada{"DataAbsurdaAnotada", "Fri, 31 Dec 9999 23:59:59 GMT",
                     R"({"acao": "ignorar_if_range",
                         "ultima": "Fri, 31 Dec 9999 23:59:59 GMT"})",
                     false, false, SituacaoDownload::Baixado, 1, ""},
        // 416 with the part's own length: nothing was missing; its body is not the file's.
        CasoRetomada{"Faixa416Completa", "\"v1\"",
                     R"({"acao": "status", "codigo": 416,
                         "cabecalhos": {"Content-Range": "bytes */100000"}})",
                     true, false, SituacaoDownload::Retomado, 1, ""},
        CasoRetomada{"Faixa416OutroTamanho", "\"v1\"",
                     R"({"acao": "status", "codigo": 416,
                         "cabecalhos": {"Content-Range": "bytes */99999"}})",
                     true, false, SituacaoDownload::Baixado, 2, ""},
        CasoRetomada{"Faixa416OutraETag", "\"v1\"",
                     R"({"acao": "status", "codigo": 416,
                         "cabecalhos": {"Content-Range": "bytes */100000", "ETag": "\"v2\""}})",
                     true, false, SituacaoDownload::Baixado, 2, ""},
        // Whole, then checked like any file: an executable must still start with "MZ".
        CasoRetomada{"Faixa416NaoExecutavel", "\"v1\"",
                     R"({"acao": "status", "codigo": 416,
                         "cabecalhos": {"Content-Range": "bytes */40000"}})",
                     false, true, SituacaoDownload::Falhou, 1, "não é um executável"},
        CasoRetomada{"SemTamanhoNemFragmentos", "\"v1\"", R"({"acao": "sem_tamanho"})", false,
                     false, SituacaoDownload::Falhou, 1,
                     "o servidor não informou o tamanho do arquivo"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Only a Last-Modified that a clock could have written is a validator. Another (year 9999,
// before 1970) leaves no note and the file is asked for whole next time; it is never converted
// into a file time, where it would not fit.
TEST_F(Download, SoUmaDataPlausivelValida) {
  struct Caso {
    std::string data;
    bool valida;
  };
  for (const Caso& caso :
       {Caso{"Sun, 06 Nov 1994 08:49:37 GMT", true}, Caso{"Fri, 31 Dec 9999 23:59:59 GMT", false},
        Caso{"Sat, 01 Jan 2201 00:00:00 GMT", false}, Caso{"Wed, 31 Dec 1969 23:59:59 GMT", false},
        Caso{"Sun, 06 Nov 99999999 08:49:37 GMT", false},
        Caso{"Sun, -6 Nov 1994 -8:-49:-37 GMT", false}}) {
    SCOPED_TRACE(caso.data);
    Comportamento("datado.ini", R"({"acao": "status", "codigo": 200, "corpo": "a=1",
                                    "cabecalhos": {"Last-Modified": ")" +
                                    caso.data + "\"}}");
    ASSERT_EQ(Baixar("datado.ini").Situacao, SituacaoDownload::Baixado);
    servidor().LimparLog();
    EXPECT_EQ(Baixar("datado.ini").Situacao, SituacaoDownload::Baixado);
    EXPECT_EQ(UnicaRequisicao().Cabecalho("If-Modified-Since"), caso.valida ? caso.data : "");
    const std::vector<std::string> nomes =
        caso.valida ? std::vector<std::string>{".datado.ini.baixado", "datado.ini"}
                    : std::vector<std::string>{"datado.ini"};
    EXPECT_EQ(dir.Nomes(), nomes);
    fs::remove(dir.Caminho() / ".datado.ini.baixado");
  }
}

// Everything that a fetch leaves in the directory, the log of the run included.
std::string TudoQueFicou(const fs::path& dir) {
  std::string tudo;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) tudo += e.path().filename().string() + "\n" + Ler(e.path()) + "\n";
  }
  return tudo;
}

// The passwords of the server's URL and of the proxy reach no file: not the part file's note,
// not the installed file's, not the log, not a failure's cause. They hold '#', '/', '?' and
// '@', encoded as a URL must carry them and raw as a deployment may write them. The test server
// stands for the proxy as well.
TEST_F(Download, NenhumaSenhaFicaEmArquivo) {
  const std::string porta = std::to_string(servidor().porta());
  const std::string enderecoServidor = "127.0.0.1:" + porta;
  http.Proxy = "http://proxy:pr%40xy%23segredo@" + enderecoServidor;
  Configuracao c;
  c.URLServidor = "http://usuario:p#ss/w?rd@" + enderecoServidor + "/";
  c.Http.Proxy = "proxy:pr@xy#segredo@" + enderecoServidor;
  const std::vector<std::string> senhas = {"p#ss",  "p%23ss", "w?rd",    "w%3Frd",
                                           "pr@xy", "pr%40",  "segredo", "%23"};
#ifndef _WIN32
  // Loopback goes through the proxy for once.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  struct Restaurar {
    ~Restaurar() { teste::DefinirSemProxy(); }
  } restaurar;
#endif
  const std::string executavel = Executavel(200000, 11);
  servidor().Publicar("download/secreto.exe", executavel);
  Comportamento("secreto.exe", R"({"acao": "cortar", "bytes": 50000})");
  PedidoDownload pedido;
  pedido.Url = "http://usuario:p%23ss%2Fw%3Frd@" + enderecoServidor + "//download/secreto.exe";
  pedido.Destino = dir.Caminho() / "secreto.exe";
  pedido.Apoio = Apoio("secreto.exe");
  RegistroAtualizacao registro(dir.Caminho());
  registro.Inicio(c, "dlls");

  ResultadoDownload r = BaixarArquivo(http, pedido, cancelar, nullptr);
  registro.Arquivo(pedido.Url, r, std::chrono::milliseconds(1));
  EXPECT_EQ(r.Situacao, SituacaoDownload::Falhou);
  EXPECT_TRUE(fs::exists(dir.Caminho() / ".secreto.exe.parcial.retomar"));
  const std::string notaDaParte = TudoQueFicou(dir.Caminho());
  servidor().Comportamentos("{}");
  r = BaixarArquivo(http, pedido, cancelar, nullptr);
  registro.Arquivo(pedido.Url, r, std::chrono::milliseconds(1));
  EXPECT_EQ(r.Situacao, SituacaoDownload::Retomado) << r.Causa;
  EXPECT_EQ(Ler(pedido.Destino), executavel);
  EXPECT_TRUE(fs::exists(dir.Caminho() / ".secreto.exe.baixado"));
  // The credentials were in use: through the proxy, with both passwords.
  for (const RequisicaoHttp& q : servidor().Requisicoes()) {
    EXPECT_EQ(q.linha.rfind("GET http://", 0), 0u) << q.linha;
    EXPECT_NE(q.Cabecalho("Authorization"), "");
    EXPECT_NE(q.Cabecalho("Proxy-Authorization"), "");
  }
  // The raw form, which the client may refuse: its cause is logged.
  PedidoDownload cru;
  cru.Url = c.URLServidor + "/download/secreto.exe";
  cru.Destino = dir.Caminho() / "cru.exe";
  cru.Apoio = Apoio("cru.exe");
  r = BaixarArquivo(http, cru, cancelar, nullptr);
  registro.Arquivo(cru.Url, r, std::chrono::milliseconds(1));

  const std::string tudo = notaDaParte + TudoQueFicou(dir.Caminho());
  EXPECT_NE(tudo.find("URLServidor="), std::string::npos);
  for (const std::string& senha : senhas) {
    EXPECT_EQ(tudo.find(senha), std::string::npos) << senha << " em:\n" << tudo;
  }
}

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

// The client alone, to learn the ETag the server gives a file (the client's own cases are in
// contrato_cliente_http.cpp).
class Receptor : public ReceptorHttp {
 public:
  bool Resposta(const RespostaHttp& r) override {
    resposta = r;
    return true;
  }
  bool Corpo(const char*, std::size_t) override { return true; }
  bool Continuar(std::int64_t) override { return true; }

  RespostaHttp resposta;
};

// The real server's answer to a range past the end of a part file that holds the whole file:
// 416 with the file's length, and the part file is put in place without a byte more.
TEST_F(Download, ParteJaInteiraEInstaladaCom416) {
  const std::string conteudo = Executavel(50000, 12);
  servidor().Publicar("download/inteira.dll", conteudo);
  PedidoHttp consulta;
  consulta.Url = servidor().Url() + "/download/inteira.dll";
  Receptor receptor;
  ASSERT_EQ(TransferirHttp(http, consulta, receptor), FimTransferencia::Completa);
  ASSERT_NE(receptor.resposta.ETag, "");
  Escrever(dir.Caminho() / ".inteira.dll.parcial", conteudo);
  Escrever(dir.Caminho() / ".inteira.dll.parcial.retomar",
           consulta.Url + "\n" + receptor.resposta.ETag + "\n");
  servidor().LimparLog();

  const ResultadoDownload r = Baixar("inteira.dll");

  EXPECT_EQ(r.Situacao, SituacaoDownload::Retomado) << r.Causa;
  EXPECT_EQ(r.Status, 416);
  EXPECT_EQ(r.Bytes, 0);
  EXPECT_EQ(UnicaRequisicao().Cabecalho("Range"), "bytes=50000-");
  EXPECT_EQ(Ler(dir.Caminho() / "inteira.dll"), conteudo);
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"inteira.dll"});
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
