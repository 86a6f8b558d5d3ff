// The WinHTTP client against the test HTTP server, which wine-teste --com-servidor-http starts on
// the Linux side: its root, behaviour table and request log are files in a directory that this
// program reaches through Wine's Z: drive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ClienteHttp.h"
#include "Texto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

std::string Ambiente(const char* nome) {
  const auto v = std::getenv(nome);
  return v != nullptr ? v : "";
}

class ServidorExterno {
 public:
  ServidorExterno()
      : url_(Ambiente("ATUALIZADOR_TESTE_HTTP_URL")),
        dir_(CaminhoDeUtf8(Ambiente("ATUALIZADOR_TESTE_HTTP_DIR"))) {}

  bool Existe() const { return !url_.empty() && fs::is_directory(dir_); }
  const std::string& Url() const { return url_; }

  void Publicar(const std::string& relativo, const std::string& conteudo) const {
    const fs::path p = dir_ / "raiz" / CaminhoDeUtf8(relativo);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << conteudo;
  }
  void Comportamentos(const std::string& json) const {
    const fs::path temporario = dir_ / "controle.json.novo";
    std::ofstream(temporario, std::ios::binary) << json;
    fs::rename(temporario, dir_ / "controle.json");
  }
  // The log lines of the requests for `caminho` (as sent), in order.
  std::vector<std::string> Requisicoes(const std::string& caminho) const {
    std::ifstream in(dir_ / "log", std::ios::binary);
    std::vector<std::string> r;
    for (std::string linha; std::getline(in, linha);) {
      if (linha.find("\"caminho\": \"" + caminho + "\"") != std::string::npos) r.push_back(linha);
    }
    return r;
  }

 private:
  std::string url_;
  fs::path dir_;
};

// The value of a header in a log line (names as the client sent them); empty when absent.
std::string Cabecalho(const std::string& linha, const std::string& nome) {
  const std::string chave = "[\"" + nome + "\", \"";
  const auto i = linha.find(chave);
  if (i == std::string::npos) return {};
  const auto inicio = i + chave.size();
  return linha.substr(inicio, linha.find("\"]", inicio) - inicio);
}

int Conexao(const std::string& linha) {
  return std::atoi(linha.c_str() + linha.find("\"conexao\": ") + 11);
}

// Keeps what arrives; refuses at the step asked for.
class Receptor : public ReceptorHttp {
 public:
  bool Resposta(const RespostaHttp& r) override {
    resposta = r;
    ++respostas;
    return !recusarResposta;
  }
  bool Corpo(const char* dados, std::size_t n) override {
    if (lancarNoCorpo) throw std::runtime_error("disco cheio");
    corpo.append(dados, n);
    ++blocos;
    return !recusarCorpo;
  }
  bool Continuar(std::int64_t recebidos) override {
    ++continuacoes;
    ultimoRecebidos = recebidos;
    if (cancelarNaContinuacao > 0 && continuacoes >= cancelarNaContinuacao) cancelar->store(true);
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
  std::atomic<bool>* cancelar = nullptr;
};

class ClienteHttpWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(servidor.Existe()) << "rode com wine-teste --com-servidor-http";
    servidor.Comportamentos("{}");
  }

  FimTransferencia Transferir(const std::string& caminho, Receptor& receptor,
                              PedidoHttp pedido = {}) {
    pedido.Url = servidor.Url() + caminho.substr(1);  // the path exactly as the server sees it
    return TransferirHttp(http, pedido, receptor);
  }

  ServidorExterno servidor;
  ConfiguracaoHttp http;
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

TEST_F(ClienteHttpWindows, EntregaARespostaEOCorpoInteiros) {
  const std::string conteudo = Aleatorio(3 * 1024 * 1024 + 11);
  servidor.Publicar("download/grande.bin", conteudo);
  Receptor r;
  EXPECT_EQ(Transferir("/download/grande.bin", r), FimTransferencia::Completa);
  EXPECT_EQ(r.respostas, 1);
  EXPECT_EQ(r.resposta.Status, 200);
  EXPECT_EQ(r.resposta.TipoConteudo, "application/octet-stream");
  EXPECT_EQ(r.resposta.TamanhoConteudo, static_cast<std::int64_t>(conteudo.size()));
  EXPECT_TRUE(r.corpo == conteudo);
  EXPECT_GE(r.continuacoes, 1);
  EXPECT_EQ(r.ultimoRecebidos, static_cast<std::int64_t>(conteudo.size()));
}

TEST_F(ClienteHttpWindows, EnviaOsCabecalhosPedidosNumaConexaoPorArquivo) {
  servidor.Publicar("cab/a", "abcdefghij");
  PedidoHttp pedido;
  pedido.SeModificadoDesde = "Sun, 06 Nov 1994 08:49:37 GMT";
  pedido.InicioFaixa = 5;
  pedido.SeFaixa = "\"etag-1\"";
  Receptor r1, r2;
  ASSERT_EQ(Transferir("//cab/a", r1, pedido), FimTransferencia::Completa);
  ASSERT_EQ(Transferir("//cab/a", r2), FimTransferencia::Completa);
  const auto q = servidor.Requisicoes("//cab/a");
  ASSERT_EQ(q.size(), 2u);
  for (const auto& linha : q) {
    EXPECT_NE(linha.find("\"linha\": \"GET //cab/a HTTP/1.1\""), std::string::npos) << linha;
    EXPECT_EQ(Cabecalho(linha, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(Cabecalho(linha, "Accept"), "text/html, */*");
  }
  EXPECT_EQ(Cabecalho(q[0], "If-Modified-Since"), pedido.SeModificadoDesde);
  EXPECT_EQ(Cabecalho(q[0], "Range"), "bytes=5-");
  EXPECT_EQ(Cabecalho(q[0], "If-Range"), "\\\"etag-1\\\"");  // as JSON escapes it
  EXPECT_EQ(Cabecalho(q[1], "Range"), "");
  EXPECT_EQ(Cabecalho(q[1], "If-Modified-Since"), "");
  EXPECT_NE(Conexao(q[0]), Conexao(q[1]));
}

// Redirects as libcurl takes them: up to 10, http and https only, none leaving https when
// asked; the receptor sees only the final answer.
TEST_F(ClienteHttpWindows, SegueRedirecionamentosDentroDosLimites) {
  servidor.Publicar("redir/fim", "chegou");
  std::string tabela = "{";
  for (int i = 1; i <= 11; ++i) {
    tabela += "\"/redir/" + std::to_string(i) + "\": {\"acao\": \"redirecionar\", \"para\": \"" +
              (i == 1 ? std::string("/redir/fim") : "/redir/" + std::to_string(i - 1)) + "\"},";
  }
  tabela += "\"/redir/ftp\": {\"acao\": \"redirecionar\", \"para\": \"ftp://127.0.0.1/x\"},";
  tabela += "\"/redir/rel\": {\"acao\": \"redirecionar\", \"para\": \"fim\", \"codigo\": 301},";
  tabela += "\"/redir/404\": {\"acao\": \"status\", \"codigo\": 404}}";
  servidor.Comportamentos(tabela);

  struct Caso {
    const char* caminho;
    bool somenteHttps;
    bool erro;
    int status;
  };
  const Caso casos[] = {
      {"/redir/10", false, false, 200},                                      // ten redirects
      {"/redir/11", false, true, 0},                                         // eleven
      {"/redir/ftp", false, true, 0},    {"/redir/rel", false, false, 200},  // relative Location
      {"/redir/1", true, true, 0},        // to http:// when only https may follow
      {"/redir/404", false, false, 404},  // any final status is delivered
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    Receptor r;
    PedidoHttp pedido;
    pedido.SomenteHttps = c.somenteHttps;
    if (c.erro) {
      EXPECT_THROW(Transferir(c.caminho, r, pedido), ErroHttp);
      EXPECT_EQ(r.respostas, 0);
    } else {
      EXPECT_EQ(Transferir(c.caminho, r, pedido), FimTransferencia::Completa);
      EXPECT_EQ(r.respostas, 1);
      EXPECT_EQ(r.resposta.Status, c.status);
      if (c.status == 200) {
        EXPECT_EQ(r.corpo, "chegou");
      }
    }
  }
}

TEST_F(ClienteHttpWindows, FalhasDaTrocaSaoErroHttp) {
  servidor.Publicar("falha/cortado", Aleatorio(100000));
  servidor.Publicar("falha/travado", "x");
  servidor.Comportamentos(
      "{\"/falha/cortado\": {\"acao\": \"cortar\", \"bytes\": 1000},"
      " \"/falha/travado\": {\"acao\": \"travar\"}}");
  http.TempoSemDados = 1;
  struct Caso {
    const char* descricao;
    std::string url;
  };
  const Caso casos[] = {
      {"conexão cortada antes do fim", servidor.Url() + "falha/cortado"},
      {"servidor que para de responder", servidor.Url() + "falha/travado"},
      {"porta fechada", "http://127.0.0.1:1/x"},
      {"protocolo não suportado", "ftp://127.0.0.1/x"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    Receptor r;
    PedidoHttp pedido;
    pedido.Url = c.url;
    EXPECT_THROW(TransferirHttp(http, pedido, r), ErroHttp);
  }
}

// A stalled server: the receptor still hears from the transfer, and the cancel flag ends it
// long before the no-data time-out would.
TEST_F(ClienteHttpWindows, CancelarInterrompeUmaTransferenciaParada) {
  servidor.Publicar("parado", "x");
  servidor.Comportamentos("{\"/parado\": {\"acao\": \"travar\"}}");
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

TEST_F(ClienteHttpWindows, ORecusoDoReceptorParaATransferencia) {
  servidor.Publicar("recusa.bin", Aleatorio(2 * 1024 * 1024));
  Receptor naResposta;
  naResposta.recusarResposta = true;
  EXPECT_EQ(Transferir("/recusa.bin", naResposta), FimTransferencia::Interrompida);
  EXPECT_EQ(naResposta.respostas, 1);
  EXPECT_EQ(naResposta.blocos, 0);

  Receptor noCorpo;
  noCorpo.recusarCorpo = true;
  EXPECT_EQ(Transferir("/recusa.bin", noCorpo), FimTransferencia::Interrompida);
  EXPECT_EQ(noCorpo.blocos, 1);

  // An exception of the receptor reaches the caller, with the transfer let go.
  Receptor lancando;
  lancando.lancarNoCorpo = true;
  EXPECT_THROW(Transferir("/recusa.bin", lancando), std::runtime_error);
}

// How the body ends is reported, for the caller to judge: a length, chunks, or neither (the
// body ends with the connection, and a cut one looks whole).
TEST_F(ClienteHttpWindows, RelataComoOCorpoTermina) {
  const std::string conteudo = Aleatorio(30000);
  servidor.Publicar("fim/fragmentado", conteudo);
  servidor.Publicar("fim/sem-tamanho", conteudo);
  servidor.Comportamentos(
      "{\"/fim/fragmentado\": {\"acao\": \"fragmentado\"},"
      " \"/fim/sem-tamanho\": {\"acao\": \"sem_tamanho\"}}");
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
TEST_F(ClienteHttpWindows, ErrosNaoMostramASenha) {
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

// A transfer let go while its helper is still reading, then the next ones at once: each gets
// its own body whole. The helper of an abandoned transfer never calls WinHTTP with a handle that
// was closed, whose value the next transfer may have been given.
TEST_F(ClienteHttpWindows, TransferenciaLargadaNaoTocaAProxima) {
  const std::string grande = Aleatorio(4 * 1024 * 1024);
  servidor.Publicar("largada/grande", grande);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    servidor.Publicar("largada/" + std::to_string(i), "corpo " + std::to_string(i));
    Receptor largada;
    largada.recusarCorpo = true;
    ASSERT_EQ(Transferir("/largada/grande", largada), FimTransferencia::Interrompida);
    Receptor seguinte;
    ASSERT_EQ(Transferir("/largada/" + std::to_string(i), seguinte), FimTransferencia::Completa);
    EXPECT_EQ(seguinte.corpo, "corpo " + std::to_string(i));
  }
}

}  // namespace
}  // namespace atualizador
