// The HTTP client's contract (ClienteHttp.h) and the policy above it (PoliticaHttp.h), one source
// for both platforms against servidor_http.py on loopback: built into test_cliente_http on Linux
// (libcurl, the server started here) and into test_cliente_http_windows run under Wine
// (WinHTTP, the server started on the Linux side by wine-teste --com-servidor-http). The server
// sends validators (--validadores) in both.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ClienteHttp.h"
#include "LimitesHttp.h"
#include "PoliticaHttp.h"
#include "ProxyDeTeste.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>

#include "ServidorHttpExterno.h"
#else
#include "LayoutDeTeste.h"
#include "ServidorHttpTeste.h"
#endif

namespace atualizador {
namespace {

using teste::RequisicaoHttp;
#ifdef _WIN32
using Servidor = teste::ServidorHttpExterno;
#else
using Servidor = teste::ServidorHttpTeste;
#endif

// One server for the whole program.
class AmbienteContrato : public ::testing::Environment {
 public:
  void SetUp() override {
#ifdef _WIN32
    servidor = std::make_unique<Servidor>();
#else
    teste::DefinirSemProxy();
    Servidor::Opcoes opcoes;
    opcoes.validadores = true;
    servidor = std::make_unique<Servidor>(opcoes);
#endif
    InicializarHttp();
  }
  void TearDown() override {
    proxyAberto.reset();
    proxyComSenha.reset();
    proxyNtlm.reset();
    servidor.reset();
  }
  static inline std::unique_ptr<Servidor> servidor;
  // tinyproxy, open and with Basic authentication, and squid with NTLM (ProxyDeTeste.h);
  // started when first needed.
  static inline std::unique_ptr<teste::ProxyDeTeste> proxyAberto;
  static inline std::unique_ptr<teste::ProxyDeTeste> proxyComSenha;
  static inline std::unique_ptr<teste::ProxyDeTeste> proxyNtlm;
};

const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteContrato);

// Keeps what arrives; refuses, throws or cancels at the step asked for.
class Receptor : public ReceptorHttp {
 public:
  bool Resposta(const RespostaHttp& r) override {
    resposta = r;
    ++respostas;
    return !recusarResposta;
  }
  bool Corpo(const char* dados, std::size_t n) override {
    if (lancarNoCorpo) throw std::runtime_error("falha do receptor");
    corpo.append(dados, n);
    ++blocos;
    return !recusarCorpo;
  }
  bool Continuar(std::int64_t recebidos) override {
    ++continuacoes;
    ultimoRecebidos = recebidos;
    if (cancelarNaContinuacao > 0 && continuacoes >= cancelarNaContinuacao) cancelar->store(true);
    if (cancelarSe && cancelarSe()) cancelar->store(true);
    return true;
  }

  RespostaHttp resposta;
  int respostas = 0;
  std::string corpo;
  int blocos = 0;
  int continuacoes = 0;
  std::int64_t ultimoRecebidos = -1;
  bool recusarResposta = false;
  bool recusarCorpo = false;
  bool lancarNoCorpo = false;
  int cancelarNaContinuacao = 0;
  std::function<bool()> cancelarSe;  // asked at each Continuar
  std::atomic<bool>* cancelar = nullptr;
};

std::string Aleatorio(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class ContratoHttp : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    ASSERT_TRUE(servidor().Existe()) << "rode com wine-teste --com-servidor-http";
#endif
    servidor().Comportamentos("{}");
    servidor().LimparLog();
    http.TempoConexao = 5;
    http.TempoSemDados = 10;
  }

  static Servidor& servidor() {
    return *AmbienteContrato::servidor;
  }

  // The URL of `caminho`, the path exactly as the server sees it.
  static std::string Url(const std::string& caminho) {
    return servidor().Url() + caminho.substr(1);
  }

  FimTransferencia Transferir(const std::string& caminho, Receptor& receptor,
                              PedidoHttp pedido = {}) {
    pedido.Url = Url(caminho);
    return TransferirHttp(http, pedido, receptor);
  }

  FimTransferencia Buscar(const std::string& caminho, Receptor& receptor,
                          RegrasBusca regras = {.TamanhoMaximo = 1 << 30}, PedidoHttp pedido = {}) {
    pedido.Url = Url(caminho);
    return BuscarHttp(http, pedido, receptor, regras);
  }

  // The requests logged for `caminho`, in order.
  static std::vector<RequisicaoHttp> Requisicoes(const std::string& caminho) {
    std::vector<RequisicaoHttp> r;
    for (const auto& q : servidor().Requisicoes()) {
      if (q.caminho == caminho) r.push_back(q);
    }
    return r;
  }

  ConfiguracaoHttp http;
};

// ---- The client: one request, its answer moved as it came. ----

TEST_F(ContratoHttp, EntregaARespostaEOCorpoInteiros) {
  const std::string conteudo = Aleatorio(3 * 1024 * 1024 + 11);
  servidor().Publicar("download/grande.bin", conteudo);
  Receptor r;
  EXPECT_EQ(Transferir("/download/grande.bin", r), FimTransferencia::Completa);
  EXPECT_EQ(r.respostas, 1);
  EXPECT_EQ(r.resposta.Status, 200);
  EXPECT_EQ(r.resposta.TipoConteudo, "application/octet-stream");
  EXPECT_EQ(r.resposta.TamanhoConteudo, static_cast<std::int64_t>(conteudo.size()));
  EXPECT_NE(r.resposta.ETag, "");
  EXPECT_NE(r.resposta.UltimaModificacao, "");
  EXPECT_TRUE(r.corpo == conteudo);
  EXPECT_GE(r.continuacoes, 1);
  EXPECT_EQ(r.ultimoRecebidos, static_cast<std::int64_t>(conteudo.size()));
}

TEST_F(ContratoHttp, EnviaOsCabecalhosPedidosNumaConexaoPorArquivo) {
  servidor().Publicar("cab/a", "abcdefghij");
  PedidoHttp pedido;
  pedido.SeModificadoDesde = "Sun, 06 Nov 1994 08:49:37 GMT";
  pedido.InicioFaixa = 5;
  pedido.SeFaixa = "\"etag-1\"";
  Receptor r1, r2;
  ASSERT_EQ(Transferir("//cab/a", r1, pedido), FimTransferencia::Completa);
  ASSERT_EQ(Transferir("//cab/a", r2), FimTransferencia::Completa);
  const auto q = Requisicoes("//cab/a");
  ASSERT_EQ(q.size(), 2u);
  for (const auto& requisicao : q) {
    EXPECT_EQ(requisicao.linha, "GET //cab/a HTTP/1.1");
    EXPECT_EQ(requisicao.Cabecalho("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(requisicao.Cabecalho("Accept"), "text/html, */*");
    EXPECT_EQ(requisicao.Cabecalho("Authorization"), "");
  }
  EXPECT_EQ(q[0].Cabecalho("If-Modified-Since"), pedido.SeModificadoDesde);
  EXPECT_EQ(q[0].Cabecalho("Range"), "bytes=5-");
  EXPECT_EQ(q[0].Cabecalho("If-Range"), "\"etag-1\"");
  EXPECT_EQ(q[1].Cabecalho("Range"), "");
  EXPECT_EQ(q[1].Cabecalho("If-Modified-Since"), "");
  EXPECT_NE(q[0].conexao, q[1].conexao);
}

// A redirect is an answer like any other: its status, its Location, and no second request.
TEST_F(ContratoHttp, RedirecionamentoEARespostaNaoSeguida) {
  servidor().Publicar("redir/fim", "chegou");
  servidor().Comportamentos(
      R"({"/redir/um": {"acao": "redirecionar", "para": "/redir/fim", "codigo": 301}})");
  Receptor r;
  EXPECT_EQ(Transferir("/redir/um", r), FimTransferencia::Completa);
  EXPECT_EQ(r.respostas, 1);
  EXPECT_EQ(r.resposta.Status, 301);
  EXPECT_EQ(r.resposta.Localizacao, "/redir/fim");
  EXPECT_EQ(r.corpo, "");
  EXPECT_EQ(servidor().Requisicoes().size(), 1u);
}

// Every failure of the exchange is an ErroHttp of its kind, the same kind on both platforms. (A
// server that stops answering is the policy's case: ServidorQueParaDeResponder.)
TEST_F(ContratoHttp, FalhasDaTrocaSaoErroHttp) {
  struct Caso {
    const char* descricao;
    std::string url;
    FalhaHttp falha;
  };
  const Caso casos[] = {
      {"porta fechada", "http://127.0.0.1:1/x", FalhaHttp::Conexao},
      {"protocolo não suportado", "ftp://127.0.0.1/x", FalhaHttp::UrlInvalida},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    Receptor r;
    PedidoHttp pedido;
    pedido.Url = c.url;
    try {
      TransferirHttp(http, pedido, r);
      ADD_FAILURE() << "sem erro";
    } catch (const ErroHttp& e) {
      EXPECT_EQ(e.Falha(), c.falha) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(CausaFalhaHttp(c.falha), 0), 0u) << e.what();
    }
    EXPECT_EQ(r.respostas, 0);
  }
}

// A stalled server: the receptor still hears from the transfer, and the cancel flag ends it
// long before the no-data time-out would.
TEST_F(ContratoHttp, CancelarInterrompeUmaTransferenciaParada) {
  servidor().Publicar("parado", "x");
  servidor().Comportamentos(R"({"/parado": {"acao": "travar"}})");
  http.TempoSemDados = 600;
  std::atomic<bool> cancelar{false};
  Receptor r;
  r.cancelar = &cancelar;
  r.cancelarNaContinuacao = 2;
  PedidoHttp pedido;
  pedido.Cancelar = &cancelar;
  EXPECT_EQ(Transferir("/parado", r, pedido), FimTransferencia::Interrompida);
  EXPECT_GE(r.continuacoes, 2);
  EXPECT_EQ(r.ultimoRecebidos, 0);
  EXPECT_EQ(r.respostas, 0);
}

TEST_F(ContratoHttp, ORecusoDoReceptorParaATransferencia) {
  servidor().Publicar("recusa.bin", Aleatorio(2 * 1024 * 1024));
  Receptor naResposta;
  naResposta.recusarResposta = true;
  EXPECT_EQ(Transferir("/recusa.bin", naResposta), FimTransferencia::Interrompida);
  EXPECT_EQ(naResposta.respostas, 1);
  EXPECT_EQ(naResposta.blocos, 0);
  EXPECT_EQ(naResposta.corpo, "");

  Receptor noCorpo;
  noCorpo.recusarCorpo = true;
  EXPECT_EQ(Transferir("/recusa.bin", noCorpo), FimTransferencia::Interrompida);
  EXPECT_EQ(noCorpo.blocos, 1);

  // An exception of the receptor reaches the caller as it was, with the transfer let go.
  Receptor lancando;
  lancando.lancarNoCorpo = true;
  EXPECT_THROW(
      {
        try {
          Transferir("/recusa.bin", lancando);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "falha do receptor");
          throw;
        }
      },
      std::runtime_error);
}

// How the body ends is reported, for the caller to judge: a length, chunks, or neither (the
// body ends with the connection, and a cut one looks whole).
TEST_F(ContratoHttp, RelataComoOCorpoTermina) {
  const std::string conteudo = Aleatorio(30000);
  servidor().Publicar("fim/fragmentado", conteudo);
  servidor().Publicar("fim/sem-tamanho", conteudo);
  servidor().Comportamentos(
      R"({"/fim/fragmentado": {"acao": "fragmentado"},
          "/fim/sem-tamanho": {"acao": "sem_tamanho"}})");
  Receptor fragmentado, semTamanho;
  ASSERT_EQ(Transferir("/fim/fragmentado", fragmentado), FimTransferencia::Completa);
  ASSERT_EQ(Transferir("/fim/sem-tamanho", semTamanho), FimTransferencia::Completa);
  EXPECT_EQ(fragmentado.resposta.CodificacaoTransferencia, "chunked");
  EXPECT_EQ(fragmentado.resposta.TamanhoConteudo, -1);
  EXPECT_TRUE(fragmentado.corpo == conteudo);
  EXPECT_EQ(semTamanho.resposta.CodificacaoTransferencia, "");
  EXPECT_EQ(semTamanho.resposta.TamanhoConteudo, -1);
  EXPECT_TRUE(semTamanho.corpo == conteudo);
}

// The error texts never show the password of a URL, whatever it holds.
TEST_F(ContratoHttp, ErrosNaoMostramASenha) {
  for (const std::string url :
       {"ftp://usuario:p#ss/w?rd@127.0.0.1/x", "gopher://usuario:segredo@127.0.0.1/x"}) {
    Receptor r;
    PedidoHttp pedido;
    pedido.Url = url;
    try {
      TransferirHttp(http, pedido, r);
      ADD_FAILURE() << "sem erro";
    } catch (const ErroHttp& e) {
      const std::string texto = e.what();
      EXPECT_NE(texto.find("usuario:***@"), std::string::npos) << texto;
      for (const char* senha : {"p#ss", "w?rd", "segredo"}) {
        EXPECT_EQ(texto.find(senha), std::string::npos) << texto;
      }
    }
  }
}

// A transfer let go while its body is still arriving, then the next ones at once: each gets
// its own body whole. (On Windows the helper of an abandoned transfer never calls WinHTTP with a
// handle that was closed, whose value the next transfer may have been given.)
TEST_F(ContratoHttp, TransferenciaLargadaNaoTocaAProxima) {
  const std::string grande = Aleatorio(4 * 1024 * 1024);
  servidor().Publicar("largada/grande", grande);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    servidor().Publicar("largada/" + std::to_string(i), "corpo " + std::to_string(i));
    Receptor largada;
    largada.recusarCorpo = true;
    ASSERT_EQ(Transferir("/largada/grande", largada), FimTransferencia::Interrompida);
    Receptor seguinte;
    ASSERT_EQ(Transferir("/largada/" + std::to_string(i), seguinte), FimTransferencia::Completa);
    EXPECT_EQ(seguinte.corpo, "corpo " + std::to_string(i));
  }
}

// With ReusarConexao a thread's requests to one server go over one connection, each on the one
// the last left open, and threads side by side hold one each; a request abandoned before its
// body's end leaves none to reuse. (WinHTTP under Wine pools idle connections for the whole
// process, not per session, so which thread's connection a request takes is not asserted.)
TEST_F(ContratoHttp, ConexaoMantidaEntrePedidos) {
  servidor().Publicar("mantida/a", "primeiro");
  servidor().Publicar("mantida/grande", Aleatorio(4 * 1024 * 1024));
  PedidoHttp reusar;
  reusar.ReusarConexao = true;
  Receptor r[4];
  r[2].recusarCorpo = true;
  EXPECT_EQ(Transferir("/mantida/a", r[0], reusar), FimTransferencia::Completa);
  EXPECT_EQ(Transferir("/mantida/a", r[1], reusar), FimTransferencia::Completa);
  EXPECT_EQ(Transferir("/mantida/grande", r[2], reusar), FimTransferencia::Interrompida);
  EXPECT_EQ(Transferir("/mantida/a", r[3], reusar), FimTransferencia::Completa);
  for (int i : {0, 1, 3}) EXPECT_EQ(r[i].corpo, "primeiro") << i;
  auto q = servidor().Requisicoes();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[1].conexao, q[0].conexao);
  EXPECT_EQ(q[2].conexao, q[0].conexao);
  EXPECT_NE(q[3].conexao, q[2].conexao);  // not the abandoned one's

  // Two threads, five requests each, side by side: two connections at most between them.
  servidor().LimparLog();
  constexpr int kPorThread = 5;
  std::atomic<int> completas{0};
  const auto pedir = [&] {
    for (int i = 0; i < kPorThread; ++i) {
      Receptor receptor;
      PedidoHttp pedido = reusar;
      pedido.Url = Url("/mantida/a");
      if (TransferirHttp(http, pedido, receptor) == FimTransferencia::Completa &&
          receptor.corpo == "primeiro") {
        ++completas;
      }
    }
  };
  std::thread uma(pedir), outra(pedir);
  uma.join();
  outra.join();
  EXPECT_EQ(completas.load(), 2 * kPorThread);
  q = servidor().Requisicoes();
  ASSERT_EQ(q.size(), 2u * kPorThread);
  std::set<int> conexoes;
  for (const auto& requisicao : q) conexoes.insert(requisicao.conexao);
  EXPECT_LE(conexoes.size(), 2u);
}

// ---- The policy: every fetch of the update run. ----

// Redirects: up to 10, http and https only, none leaving https when asked; the receptor sees
// only the final answer.
TEST_F(ContratoHttp, SegueRedirecionamentosDentroDosLimites) {
  servidor().Publicar("redir/fim", "chegou");
  std::string tabela = "{";
  for (int i = 1; i <= 11; ++i) {
    tabela += "\"/redir/" + std::to_string(i) + "\": {\"acao\": \"redirecionar\", \"para\": \"" +
              (i == 1 ? std::string("/redir/fim") : "/redir/" + std::to_string(i - 1)) + "\"},";
  }
  tabela += R"("/redir/ftp": {"acao": "redirecionar", "para": "ftp://127.0.0.1/x"},)";
  tabela += R"("/redir/porta": {"acao": "redirecionar", "para": "http://127.0.0.1:0/x"},)";
  tabela += R"("/redir/rel": {"acao": "redirecionar", "para": "fim", "codigo": 301},)";
  tabela += R"("/redir/303": {"acao": "redirecionar", "para": "fim", "codigo": 303},)";
  tabela += R"("/redir/307": {"acao": "redirecionar", "para": "fim", "codigo": 307},)";
  tabela += R"("/redir/308": {"acao": "redirecionar", "para": "fim", "codigo": 308},)";
  tabela += R"("/redir/sem-destino": {"acao": "status", "codigo": 302, "corpo": "aqui"},)";
  tabela += R"("/redir/404": {"acao": "status", "codigo": 404}})";
  servidor().Comportamentos(tabela);

  struct Caso {
    const char* caminho;
    bool somenteHttps;
    std::optional<FalhaHttp> falha;
    int status;
    std::size_t requisicoes;
  };
  const Caso casos[] = {
      {"/redir/10", false, std::nullopt, 200, 11},  // ten redirects
      {"/redir/11", false, FalhaHttp::RedirecionamentosDemais, 0, 11},
      {"/redir/ftp", false, FalhaHttp::RedirecionamentoRecusado, 0, 1},
      {"/redir/porta", false, FalhaHttp::RedirecionamentoRecusado, 0, 1},  // no such port
      {"/redir/rel", false, std::nullopt, 200, 2},                         // relative Location
      {"/redir/303", false, std::nullopt, 200, 2},
      {"/redir/307", false, std::nullopt, 200, 2},
      {"/redir/308", false, std::nullopt, 200, 2},
      // to http:// when only https may follow
      {"/redir/1", true, FalhaHttp::RedirecionamentoRecusado, 0, 1},
      {"/redir/404", false, std::nullopt, 404, 1},          // any final status is delivered
      {"/redir/sem-destino", false, std::nullopt, 302, 1},  // nowhere to go: the answer
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    servidor().LimparLog();
    Receptor r;
    RegrasBusca regras{.TamanhoMaximo = 1 << 20, .SomenteHttps = c.somenteHttps};
    if (c.falha) {
      try {
        Buscar(c.caminho, r, regras);
        ADD_FAILURE() << "sem erro";
      } catch (const ErroHttp& e) {
        EXPECT_EQ(e.Falha(), *c.falha) << e.what();
      }
      EXPECT_EQ(r.respostas, 0);
    } else {
      EXPECT_EQ(Buscar(c.caminho, r, regras), FimTransferencia::Completa);
      EXPECT_EQ(r.respostas, 1);
      EXPECT_EQ(r.resposta.Status, c.status);
      if (c.status == 200) {
        EXPECT_EQ(r.corpo, "chegou");
      }
    }
    EXPECT_EQ(servidor().Requisicoes().size(), c.requisicoes);
  }
}

// Only the final answer's headers reach the receptor, none of the redirect's.
TEST_F(ContratoHttp, EntregaOsCabecalhosDaRespostaFinal) {
  servidor().Publicar("download/final.bin", "corpo final");
  servidor().Comportamentos(R"({"/download/redir.bin": {"acao": "status", "codigo": 302,
      "corpo": "", "cabecalhos": {"Location": "/download/final.bin",
                                  "ETag": "\"do-redirecionamento\"",
                                  "Content-Range": "bytes 0-0/1",
                                  "Last-Modified": "Mon, 01 Jan 2001 00:00:00 GMT"}}})");
  Receptor receptor;

  EXPECT_EQ(Buscar("/download/redir.bin", receptor), FimTransferencia::Completa);

  EXPECT_EQ(receptor.respostas, 1);
  EXPECT_EQ(receptor.resposta.Status, 200);
  EXPECT_EQ(receptor.resposta.TamanhoConteudo, 11);
  EXPECT_EQ(receptor.resposta.TipoConteudo, "application/octet-stream");
  EXPECT_NE(receptor.resposta.ETag, "");
  EXPECT_NE(receptor.resposta.ETag, "\"do-redirecionamento\"");
  EXPECT_NE(receptor.resposta.UltimaModificacao, "Mon, 01 Jan 2001 00:00:00 GMT");
  EXPECT_EQ(receptor.resposta.FaixaConteudo, "");
  EXPECT_EQ(receptor.resposta.Localizacao, "");
  EXPECT_EQ(receptor.corpo, "corpo final");
}

// The user name and password of the URL go along to the same origin (however the Location names
// it), never to another server: "localhost" is the same test server under another name.
TEST_F(ContratoHttp, CredenciaisSoSeguemParaAMesmaOrigem) {
  const std::string porta = std::to_string(servidor().porta());
  servidor().Publicar("cred/alvo", "alvo");
  servidor().Comportamentos(R"({"/cred/relativa": {"acao": "redirecionar", "para": "alvo"},
      "/cred/absoluta": {"acao": "redirecionar", "para": "http://127.0.0.1:)" +
                            porta + R"(/cred/alvo"},
      "/cred/outra": {"acao": "redirecionar", "para": "http://localhost:)" +
                            porta + R"(/cred/alvo"}})");
  const std::string basica = "Basic dXN1YXJpbzpzZSNuaGE=";  // usuario:se#nha
  struct Caso {
    const char* caminho;
    std::string segunda;  // Authorization of the redirected request
  };
  for (const Caso& c :
       {Caso{"/cred/relativa", basica}, Caso{"/cred/absoluta", basica}, Caso{"/cred/outra", ""}}) {
    SCOPED_TRACE(c.caminho);
    servidor().LimparLog();
    PedidoHttp pedido;
    pedido.Url = "http://usuario:se%23nha@127.0.0.1:" + porta + c.caminho;
    Receptor r;
    ASSERT_EQ(BuscarHttp(http, pedido, r, RegrasBusca{.TamanhoMaximo = 1 << 20}),
              FimTransferencia::Completa);
    EXPECT_EQ(r.corpo, "alvo");
    const auto q = servidor().Requisicoes();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].Cabecalho("Authorization"), basica);
    EXPECT_EQ(q[1].caminho, "/cred/alvo");
    EXPECT_EQ(q[1].Cabecalho("Authorization"), c.segunda);
  }
}

// A server that reads the request and never answers fails the fetch after TempoSemDados seconds,
// whether or not the library's own time-out holds.
TEST_F(ContratoHttp, ServidorQueParaDeResponder) {
  servidor().Publicar("falha/travado", "x");
  servidor().Comportamentos(R"({"/falha/travado": {"acao": "travar"}})");
  http.TempoSemDados = 1;
  Receptor r;
  try {
    Buscar("/falha/travado", r);
    ADD_FAILURE() << "sem erro";
  } catch (const ErroHttp& e) {
    EXPECT_EQ(e.Falha(), FalhaHttp::SemDados) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(CausaFalhaHttp(FalhaHttp::SemDados), 0), 0u) << e.what();
  }
  EXPECT_EQ(r.respostas, 0);
}

// A body that ends before its Content-Length is a broken connection, whichever client saw it.
TEST_F(ContratoHttp, CorpoCurtoEConexaoInterrompida) {
  const std::string conteudo = Aleatorio(100000);
  servidor().Publicar("falha/cortado", conteudo);
  servidor().Comportamentos(R"({"/falha/cortado": {"acao": "cortar", "bytes": 1000}})");
  Receptor r;
  try {
    Buscar("/falha/cortado", r);
    ADD_FAILURE() << "sem erro";
  } catch (const ErroHttp& e) {
    EXPECT_EQ(e.Falha(), FalhaHttp::Interrompida) << e.what();
  }
  EXPECT_EQ(r.resposta.TamanhoConteudo, 100000);
  EXPECT_TRUE(r.corpo == conteudo.substr(0, 1000));
}

// A server that drips a few bytes a second never goes TempoSemDados without a byte, yet fails
// the fetch once a whole window averaged less than VelocidadeMinima.
TEST_F(ContratoHttp, GotejamentoFalhaPeloRitmo) {
  servidor().Publicar("gotejado", Aleatorio(4000));
  servidor().Comportamentos(R"({"/gotejado": {"acao": "lento", "bytes_por_segundo": 2}})");
  http.TempoSemDados = 2;
  Receptor r;
  try {
    Buscar("/gotejado", r);
    ADD_FAILURE() << "sem erro";
  } catch (const ErroHttp& e) {
    EXPECT_EQ(e.Falha(), FalhaHttp::LentaDemais);
    EXPECT_STREQ(e.what(), "transferência lenta demais (menos de 4096 bytes/s em 2 s)");
  }
  EXPECT_EQ(r.respostas, 1);
  EXPECT_GT(r.corpo.size(), 0u);
  EXPECT_LT(r.corpo.size(), 4000u);
}

// A body over the size limit stops at the limit: announced (as a length, or as the whole of a
// range), or counted as it arrives; the byte that would pass it is never handed on.
TEST_F(ContratoHttp, TamanhoMaximo) {
  servidor().Comportamentos(R"({"/sem-fim": {"acao": "sem_fim"},
      "/anunciado": {"acao": "sem_fim", "anunciar": 5000000000},
      "/faixa": {"acao": "status", "codigo": 206, "corpo": "0123456789",
                 "cabecalhos": {"Content-Range": "bytes 0-9/5000000000"}}})");
  struct Caso {
    const char* caminho;
    bool algumByte;
  };
  for (const Caso& c : {Caso{"/sem-fim", true}, Caso{"/anunciado", false}, Caso{"/faixa", false}}) {
    SCOPED_TRACE(c.caminho);
    Receptor r;
    try {
      Buscar(c.caminho, r, RegrasBusca{.TamanhoMaximo = 1 << 20});
      ADD_FAILURE() << "sem erro";
    } catch (const ErroHttp& e) {
      EXPECT_EQ(e.Falha(), FalhaHttp::GrandeDemais);
      EXPECT_STREQ(e.what(), "arquivo maior que o limite de 1048576 bytes");
    }
    EXPECT_EQ(r.respostas, 1);
    EXPECT_LE(r.corpo.size(), 1u << 20);
    EXPECT_EQ(!r.corpo.empty(), c.algumByte);
  }
}

// Cancelling is seen after a redirect as within one answer: here while the redirected request
// waits for its answer.
TEST_F(ContratoHttp, CancelarInterrompeABusca) {
  servidor().Publicar("parado", "x");
  servidor().Comportamentos(R"({"/vai": {"acao": "redirecionar", "para": "/parado"},
                                "/parado": {"acao": "travar"}})");
  http.TempoSemDados = 600;
  std::atomic<bool> cancelar{false};
  Receptor r;
  r.cancelar = &cancelar;
  r.cancelarSe = [] { return Requisicoes("/parado").size() == 1; };
  PedidoHttp pedido;
  pedido.Cancelar = &cancelar;
  EXPECT_EQ(Buscar("/vai", r, RegrasBusca{.TamanhoMaximo = 1 << 20}, pedido),
            FimTransferencia::Interrompida);
  EXPECT_TRUE(cancelar.load());
  EXPECT_EQ(r.respostas, 0);
  EXPECT_EQ(Requisicoes("/vai").size(), 1u);
  EXPECT_EQ(Requisicoes("/parado").size(), 1u);
}

// --- Authentication -------------------------------------------------------------------------

const teste::ProxyDeTeste& Proxy(teste::ProxyDeTeste::Autenticacao autenticacao) {
  using Autenticacao = teste::ProxyDeTeste::Autenticacao;
  auto& proxy = autenticacao == Autenticacao::Basic  ? AmbienteContrato::proxyComSenha
                : autenticacao == Autenticacao::Ntlm ? AmbienteContrato::proxyNtlm
                                                     : AmbienteContrato::proxyAberto;
  if (!proxy) proxy = std::make_unique<teste::ProxyDeTeste>(autenticacao);
  return *proxy;
}

// While it lives, a request to loopback goes through HttpProxy (libcurl honours no_proxy, which
// the tests set for loopback, even for a proxy given to it).
struct LoopbackPeloProxy {
  LoopbackPeloProxy() {
#ifndef _WIN32
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
#endif
  }
  ~LoopbackPeloProxy() {
#ifndef _WIN32
    teste::DefinirSemProxy();
#endif
  }
  LoopbackPeloProxy(const LoopbackPeloProxy&) = delete;
  LoopbackPeloProxy& operator=(const LoopbackPeloProxy&) = delete;
};

// The update server's own Basic authentication: the user name and password of the URL
// (percent-encoded there, any character) go to it; a wrong password, none at all and a scheme
// the client does not offer a server each have their cause; no failure shows the password.
TEST_F(ContratoHttp, SenhaDoServidor) {
  servidor().Publicar("privado/a.bin", "conteudo privado");
  const std::string endereco = servidor().Url().substr(7);  // "127.0.0.1:P/"
  struct Caso {
    std::string credenciais;  // as written in the URL, with their '@'
    std::string comportamento;
    std::optional<FalhaHttp> falha;
  };
  const std::string senha =
      R"({"/privado/a.bin": {"acao": "senha", "usuario": "joão", "senha": "p@ss:w/rd é"}})";
  const std::string ntlm = R"({"/privado/a.bin": {"acao": "status", "codigo": 401, "cabecalhos": )"
                           R"({"WWW-Authenticate": "NTLM"}}})";
  const Caso casos[] = {
      {"jo%C3%A3o:p%40ss%3Aw%2Frd%20%C3%A9@", senha, std::nullopt},
      {"jo%C3%A3o:errada-1@", senha, FalhaHttp::ServidorRecusouCredenciais},
      {"", senha, FalhaHttp::ServidorPedeCredenciais},
      {"jo%C3%A3o:errada-2@", ntlm, FalhaHttp::MetodoNaoOferecido},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.credenciais + " " + c.comportamento);
    servidor().Comportamentos(c.comportamento);
    Receptor r;
    PedidoHttp pedido;
    pedido.Url = "http://" + c.credenciais + endereco + "privado/a.bin";
    try {
      EXPECT_EQ(BuscarHttp(http, pedido, r, {.TamanhoMaximo = 1 << 20}),
                FimTransferencia::Completa);
      EXPECT_FALSE(c.falha.has_value()) << "sem erro";
      EXPECT_EQ(r.corpo, "conteudo privado");
    } catch (const ErroHttp& e) {
      ASSERT_TRUE(c.falha.has_value()) << e.what();
      EXPECT_EQ(e.Falha(), *c.falha) << e.what();
      const std::string texto = e.what();
      for (const char* segredo : {"errada", "p@ss", "p%40ss"}) {
        EXPECT_EQ(texto.find(segredo), std::string::npos) << texto;
      }
    }
  }
}

// A proxy's challenge as the client meets it, the test server standing for the proxy (it serves
// a request in absolute form for its own address): a scheme the client offers no proxy, and
// Basic without a user name and password given.
TEST_F(ContratoHttp, DesafioDoProxySemCredenciaisUteis) {
  const LoopbackPeloProxy loopback;
  servidor().Publicar("x.bin", "x");
  http.Proxy = "http://" + servidor().Url().substr(7, servidor().Url().size() - 8);
  struct Caso {
    std::string desafio;
    FalhaHttp falha;
    std::string trecho;
  };
  const Caso casos[] = {
      {"Bearer realm=\"corporativo\"", FalhaHttp::MetodoNaoOferecido, "o proxy pede Bearer"},
      {"Basic realm=\"proxy\"", FalhaHttp::ProxyPedeCredenciais, "HttpProxy"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.desafio);
    std::string json;  // the challenge as a JSON string
    for (char ch : c.desafio) json += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    servidor().Comportamentos(R"({"*": {"acao": "status", "codigo": 407, "cabecalhos": )"
                              R"({"Proxy-Authenticate": ")" +
                              json + R"("}}})");
    Receptor r;
    try {
      Buscar("/x.bin", r);
      ADD_FAILURE() << "sem erro";
    } catch (const ErroHttp& e) {
      EXPECT_EQ(e.Falha(), c.falha) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << e.what();
    }
    EXPECT_EQ(r.respostas, 0);  // the 407 never reaches the caller as an answer
  }
}

// A real proxy (tinyproxy): open, it carries the request; with Basic authentication, the user
// name and password of HttpProxy get through it, a wrong password and none at all are refused,
// each with its cause, and no failure shows the password.
TEST_F(ContratoHttp, ProxyComSenha) {
  using teste::kSenhaProxy;
  using teste::kUsuarioProxy;
  using Autenticacao = teste::ProxyDeTeste::Autenticacao;
  const auto& aberto = Proxy(Autenticacao::Nenhuma);
  const auto& comSenha = Proxy(Autenticacao::Basic);
  ASSERT_TRUE(aberto.Existe() && comSenha.Existe()) << "rode com wine-teste --com-servidor-http";
  servidor().Publicar("pelo-proxy.bin", Aleatorio(70000));
  struct Caso {
    const teste::ProxyDeTeste* proxy;
    std::string proxyUrl;
    std::optional<FalhaHttp> falha;
  };
  const Caso casos[] = {
      {&aberto, aberto.Url(), std::nullopt},
      {&comSenha, comSenha.Url(kUsuarioProxy, kSenhaProxy), std::nullopt},
      {&comSenha, comSenha.Url(kUsuarioProxy, "senha-errada"), FalhaHttp::ProxyRecusouCredenciais},
      {&comSenha, comSenha.Url(), FalhaHttp::ProxyPedeCredenciais},
  };
  const LoopbackPeloProxy loopback;
  for (const Caso& c : casos) {
    SCOPED_TRACE(UrlComSenhaMascarada(c.proxyUrl));
    http.Proxy = c.proxyUrl;
    const std::size_t logAntes = c.proxy->Log().size();
    Receptor r;
    try {
      EXPECT_EQ(Buscar("/pelo-proxy.bin", r), FimTransferencia::Completa);
      EXPECT_FALSE(c.falha.has_value()) << "sem erro";
      EXPECT_TRUE(r.corpo == Aleatorio(70000))
          << r.corpo.size() << " bytes: " << r.corpo.substr(0, 200);
      // tinyproxy forwarded it.
      EXPECT_NE(c.proxy->Log().substr(logAntes).find("GET " + Url("/pelo-proxy.bin")),
                std::string::npos);
    } catch (const ErroHttp& e) {
      ASSERT_TRUE(c.falha.has_value()) << e.what();
      EXPECT_EQ(e.Falha(), *c.falha) << e.what();
      const std::string texto = e.what();
      for (const char* segredo : {kSenhaProxy, "senha-errada"}) {
        EXPECT_EQ(texto.find(segredo), std::string::npos) << texto;
      }
      EXPECT_TRUE(servidor().Requisicoes().empty());  // nothing got past the proxy
    }
    servidor().LimparLog();
  }
}

// Whether this Windows program runs under Wine.
bool EmWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A proxy that asks for NTLM (squid, whose helper takes any user name and password): the user
// name and password of HttpProxy go through the whole handshake, after the Basic that the
// request carried at first was refused (libcurl), or at once (WinHTTP).
//
// Under Wine the handshake stops half-way: Wine's NTLM is Samba's ntlm_auth, which sends the
// negotiation with the user name given but refuses squid's fake challenge
// (NT_STATUS_INVALID_PARAMETER), so no answer to it is sent and the proxy's refusal is the
// result. There the test checks that far: the challenge was asked for and sent, and the failure
// is named.
TEST_F(ContratoHttp, ProxyNtlmComSenha) {
  const auto& ntlm = Proxy(teste::ProxyDeTeste::Autenticacao::Ntlm);
  ASSERT_TRUE(ntlm.Existe()) << "rode com wine-teste --com-proxies";
  servidor().Publicar("pelo-squid.bin", Aleatorio(30000));
  const LoopbackPeloProxy loopback;
  http.Proxy = ntlm.Url("DOMINIO%5Cfulano", "qualquer-senha");
  const std::size_t logAntes = ntlm.Log().size();
  Receptor r;
  std::optional<FalhaHttp> falha;
  try {
    EXPECT_EQ(Buscar("/pelo-squid.bin", r), FimTransferencia::Completa);
  } catch (const ErroHttp& e) {
    falha = e.Falha();
    EXPECT_EQ(std::string(e.what()).find("qualquer-senha"), std::string::npos) << e.what();
  }
  const std::string log = ntlm.Log().substr(logAntes);
  auto vezes = [&log](const std::string& trecho) {
    std::size_t n = 0;
    for (auto p = log.find(trecho); p != std::string::npos; p = log.find(trecho, p + 1)) ++n;
    return n;
  };
  if (EmWine()) {
    EXPECT_EQ(falha, FalhaHttp::ProxyRecusouCredenciais);
    EXPECT_GE(vezes("TCP_DENIED/407 "), 2u) << log;  // no credentials, then the negotiation
    EXPECT_EQ(vezes("TCP_MISS/200 "), 0u) << log;
    return;
  }
  EXPECT_FALSE(falha.has_value());
  EXPECT_TRUE(r.corpo == Aleatorio(30000)) << r.corpo.size() << " bytes";
  EXPECT_EQ(vezes("TCP_MISS/200 "), 1u) << log;
  EXPECT_NE(log.find("fulano"), std::string::npos) << log;  // the user squid's helper saw
}

#ifdef _WIN32
// The proxy every program of the machine uses, as `netsh winhttp set proxy` sets it (the
// WinHttpSettings value in the registry): with no HttpProxy, the request goes through it.
TEST_F(ContratoHttp, ProxyPadraoDoWinHttp) {
  const auto& aberto = Proxy(teste::ProxyDeTeste::Autenticacao::Nenhuma);
  ASSERT_TRUE(aberto.Existe()) << "rode com wine-teste --com-servidor-http";
  std::wstring nome(aberto.Endereco().begin(), aberto.Endereco().end());
  WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, nome.data(), nullptr};
  ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&info)) << GetLastError();
  struct Restaurar {
    ~Restaurar() {
      WINHTTP_PROXY_INFO direto{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
      WinHttpSetDefaultProxyConfiguration(&direto);
    }
  } restaurar;
  HKEY chave = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                          L"Settings\\Connections",
                          0, KEY_READ | KEY_WOW64_64KEY, &chave),
            ERROR_SUCCESS);
  DWORD tamanho = 0;
  EXPECT_EQ(RegQueryValueExW(chave, L"WinHttpSettings", nullptr, nullptr, nullptr, &tamanho),
            ERROR_SUCCESS);
  RegCloseKey(chave);
  EXPECT_GT(tamanho, 0u);

  servidor().Publicar("pelo-padrao.bin", "pelo proxy do sistema");
  http.Proxy.clear();
  const std::size_t logAntes = aberto.Log().size();
  Receptor r;
  EXPECT_EQ(Buscar("/pelo-padrao.bin", r), FimTransferencia::Completa);
  EXPECT_EQ(r.corpo, "pelo proxy do sistema");
  EXPECT_NE(aberto.Log().substr(logAntes).find("GET " + Url("/pelo-padrao.bin")), std::string::npos)
      << aberto.Log().substr(logAntes);
}

// A proxy that asks for NTLM or Negotiate with no user name and password given is answered with
// the logged-on user's own credentials (WinHTTP's automatic logon), never a prompt: the request
// goes again, once. The test server stands for the proxy and refuses whatever comes, so the
// failure names the refusal. (Under Wine, with no domain logon to take them from, the second
// request carries no Proxy-Authorization: Wine's NTLM gets no default credentials.)
TEST_F(ContratoHttp, ProxyNtlmSemSenhaUsaOLogonDoUsuario) {
  servidor().Publicar("x.bin", "x");
  http.Proxy = "http://" + servidor().Url().substr(7, servidor().Url().size() - 8);
  servidor().Comportamentos(R"({"*": {"acao": "status", "codigo": 407, "cabecalhos": )"
                            R"({"Proxy-Authenticate": "NTLM"}}})");
  Receptor r;
  try {
    Buscar("/x.bin", r);
    ADD_FAILURE() << "sem erro";
  } catch (const ErroHttp& e) {
    EXPECT_EQ(e.Falha(), FalhaHttp::ProxyRecusouCredenciais) << e.what();
  }
  const auto q = servidor().Requisicoes();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].Cabecalho("Proxy-Authorization"), "");
  const std::string segundo = q[1].Cabecalho("Proxy-Authorization");
  EXPECT_TRUE(segundo.empty() || segundo.rfind("NTLM ", 0) == 0) << segundo;
}

// A server asked directly (named "localhost", which HttpProxy's "<local>" sends around the
// proxy) that answers 407 as if it were the proxy gets neither HttpProxy's user name and
// password nor the user's automatic logon, whatever scheme it asks for: the request goes once.
TEST_F(ContratoHttp, DesafioDeProxyDeUmServidorDiretoNaoLevaCredenciais) {
  servidor().Publicar("x.bin", "x");
  // Never reached: the request does not go through it.
  http.Proxy = "http://fulano:senha-do-proxy@127.0.0.1:9/";
  PedidoHttp pedido;
  pedido.Url = "http://localhost:" + servidor().Url().substr(17) + "x.bin";
  for (const char* desafio : {"Basic realm=\"proxy\"", "NTLM", "Negotiate"}) {
    SCOPED_TRACE(desafio);
    servidor().LimparLog();
    std::string json;
    for (const char* c = desafio; *c != '\0'; ++c) json += *c == '"' ? "\\\"" : std::string(1, *c);
    servidor().Comportamentos(R"({"*": {"acao": "status", "codigo": 407, "cabecalhos": )"
                              R"({"Proxy-Authenticate": ")" +
                              json + R"("}}})");
    Receptor r;
    try {
      BuscarHttp(http, pedido, r, {.TamanhoMaximo = 1 << 20});
    } catch (const ErroHttp& e) {
      EXPECT_EQ(std::string(e.what()).find("senha-do-proxy"), std::string::npos) << e.what();
    }
    const auto q = servidor().Requisicoes();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].Cabecalho("Proxy-Authorization"), "");
    EXPECT_EQ(q[0].Cabecalho("Authorization"), "");
  }
}
#endif

}  // namespace
}  // namespace atualizador
