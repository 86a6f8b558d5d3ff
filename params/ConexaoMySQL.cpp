#include "ConexaoMySQL.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "ArquivoTemporario.h"
#include "PastaSemLigacao.h"
#include "Plataforma.h"
#include "Texto.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace atualizador {

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr unsigned kTempoConexao = 15;  // seconds to establish the connection
constexpr unsigned kTempoLeitura = 60;  // seconds for the server's answer

// Methods that prove the password without sending it, and those that send it as typed: the
// latter would hand it to anyone answering on HostName unless TLS has verified the server.
const char* const kAutenticacaoSegura =
    "mysql_native_password,caching_sha2_password,client_ed25519";
const char* const kAutenticacaoComTls =
    "mysql_native_password,caching_sha2_password,client_ed25519,mysql_clear_password,dialog";

struct Endereco {
  std::string host;
  unsigned porta = 3306;
};

// "host", "host:port", "[v6]" or "[v6]:port".
Endereco SepararHost(const std::string& valor) {
  Endereco e;
  e.host = valor;
  std::optional<std::string> porta;
  if (!valor.empty() && valor[0] == '[') {
    const auto fecha = valor.find(']');
    if (fecha == std::string::npos) {
      throw ErroBancoDados("HostName inválido: \"" + valor + "\".");
    }
    e.host = valor.substr(1, fecha - 1);
    if (fecha + 1 < valor.size()) {
      if (valor[fecha + 1] != ':') throw ErroBancoDados("HostName inválido: \"" + valor + "\".");
      porta = valor.substr(fecha + 2);
    }
  } else if (const auto dp = valor.find(':');
             dp != std::string::npos && valor.find(':', dp + 1) == std::string::npos) {
    e.host = valor.substr(0, dp);
    porta = valor.substr(dp + 1);
  }
  if (porta) {
    unsigned long n = 0;
    bool ok = !porta->empty() && porta->size() <= 5;
    for (const char c : *porta) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!ok || n == 0 || n > 65535) {
      throw ErroBancoDados("Porta inválida em HostName: \"" + valor + "\".");
    }
    e.porta = static_cast<unsigned>(n);
  }
  if (e.host.empty()) throw ErroBancoDados("HostName vazio nos parâmetros de conexão.");
  return e;
}

bool ConexaoPerdida(unsigned erro) {
  return erro == CR_SERVER_GONE_ERROR || erro == CR_SERVER_LOST || erro == ER_CONNECTION_KILLED;
}

// A path as Connector/C's fopen takes it: in the system's ANSI code page on Windows. Empty when
// the path has a character that code page cannot hold.
std::string CaminhoParaBiblioteca(const fs::path& caminho) {
#ifdef _WIN32
  const std::wstring largo = caminho.wstring();
  if (largo.empty()) return {};
  BOOL perdido = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.data(),
                                    static_cast<int>(largo.size()), nullptr, 0, nullptr, &perdido);
  if (n <= 0 || perdido) return {};
  std::string estreito(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.data(), static_cast<int>(largo.size()),
                      estreito.data(), n, nullptr, &perdido);
  return perdido ? std::string() : estreito;
#else
  return caminho.string();
#endif
}

// What Connector/C reads from the file of MYSQL_SERVER_PUBLIC_KEY, read the way it reads it
// (text mode, the whole size in one piece); nullopt where it would find nothing and then ask
// the server for its key.
std::optional<std::string> LerComoABiblioteca(const std::string& caminho) {
  std::FILE* f = std::fopen(caminho.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::optional<std::string> conteudo;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long tamanho = std::ftell(f);
    std::rewind(f);
    if (tamanho > 0) {
      std::string dados(static_cast<size_t>(tamanho), '\0');
      if (std::fread(dados.data(), dados.size(), 1, f) == 1) conteudo = std::move(dados);
    }
  }
  std::fclose(f);
  return conteudo;
}

constexpr char kSemChave[] = "sem chave\n";

// The file handed to Connector/C as the server's public key for caching_sha2_password's full
// authentication without TLS. Connector/C reads it only after the server has answered the
// password's scramble with "perform full authentication" and, when it cannot read the file,
// asks the server for a key and encrypts the password with whatever comes back. So it always
// gets a file of ours that it can read: a copy of the deployment's key (the server's own), or a
// text that is no key, on which the authentication stops before the password is sent. The copy
// lies in the temporary directory, created exclusively and readable by its owner only, and is
// removed when the connection has been made or has failed.
class ArquivoChave {
 public:
  explicit ArquivoChave(const ConexaoCentral& conta) {
    std::string conteudo = kSemChave;
    if (!conta.ChavePublica.empty()) conteudo = LerChaveDaImplantacao(conta.ChavePublica);
    std::error_code ec;
    const fs::path temporaria = fs::temp_directory_path(ec);
    if (!ec) pasta_ = PastaSemLigacao::Abrir(temporaria, ec);
    // Created exclusively in the temporary directory and written through that very handle: a
    // link put at the name meanwhile gets none of it.
    ArquivoAberto arquivo;
    std::random_device aleatorio;
    for (int tentativa = 0; tentativa < 8 && pasta_ && !arquivo; ++tentativa) {
      const fs::path nome = ".atualizador-chave-" + std::to_string(aleatorio()) + ".pem";
      arquivo = pasta_.Criar(nome, ec);
      if (arquivo) {
        nome_ = nome;
        caminho_ = temporaria / nome;
        AposCriarExclusivo(caminho_);
      } else if (ec != std::errc::file_exists) {
        break;
      }
    }
    bool escrito = false;
    if (arquivo) {
      escrito = arquivo.Escrever(conteudo);
      escrito = arquivo.Fechar() && escrito;
      biblioteca_ = CaminhoParaBiblioteca(caminho_);
    }
    // Connector/C reads it by name: what it would read there must be what was written.
    if (!escrito || biblioteca_.empty() || LerComoABiblioteca(biblioteca_) != conteudo) {
      const std::string nome = caminho_.empty() ? ec.message() : caminho_.string();
      Remover();
      throw ErroBancoDados(
          "Conexão ao banco central não iniciada: não consegui preparar o arquivo da chave "
          "pública do servidor no diretório temporário (" +
          nome + ").");
    }
  }
  ~ArquivoChave() { Remover(); }
  ArquivoChave(const ArquivoChave&) = delete;
  ArquivoChave& operator=(const ArquivoChave&) = delete;

  // The path as Connector/C takes it.
  const std::string& Caminho() const { return biblioteca_; }

 private:
  PastaSemLigacao pasta_;  // the temporary directory
  fs::path nome_;          // of the file in it
  fs::path caminho_;
  std::string biblioteca_;

  // The name goes (a link put there itself, never what it points to).
  void Remover() noexcept {
    if (!nome_.empty()) pasta_.Remover(nome_);
    nome_.clear();
  }

  // The deployment's PEM file, checked before any connection; CRs dropped, as Windows reads
  // the copy in text mode, where CR LF would make it come short and count as unreadable.
  static std::string LerChaveDaImplantacao(const std::string& arquivo) {
    std::string dados;
    std::FILE* f = AbrirArquivo(CaminhoDeUtf8(arquivo), "rb");
    bool lido = f != nullptr;
    for (char bloco[4096]; lido;) {
      const size_t n = std::fread(bloco, 1, sizeof bloco, f);
      dados.append(bloco, n);
      if (n < sizeof bloco) lido = std::ferror(f) == 0;
      if (n < sizeof bloco || dados.size() > 65536) break;
    }
    if (f != nullptr) std::fclose(f);
    if (!lido) {
      throw ErroBancoDados(
          "Não consigo ler a chave pública do banco central (CentralChavePublica): \"" + arquivo +
          "\".");
    }
    std::erase(dados, '\r');
    if (dados.find("-----BEGIN PUBLIC KEY-----") == std::string::npos || dados.size() > 65536) {
      throw ErroBancoDados("A chave pública do banco central (CentralChavePublica) em \"" +
                           arquivo +
                           "\" não é uma chave pública RSA em PEM (-----BEGIN PUBLIC KEY-----).");
    }
    return dados;
  }
};

// One option for a new handle, with its name for the message when Connector/C refuses it.
struct Opcao {
  mysql_option codigo;
  const void* valor;
  const char* nome;
};

// Applies the account's settings to a fresh handle. Each option must be accepted: a refused one
// (an older client library, or one that does not know it) would leave the password or the
// channel unguarded, so the connection is refused before a byte is sent. `chave`: the path of
// the server's public key for Connector/C (without TLS).
void Configurar(MYSQL* m, const ConexaoCentral& conta_, const std::string& chave,
                const ConexaoMySQL::FuncaoOpcao& funcaoOpcao_, const std::string& onde) {
  static const unsigned protocolo = MYSQL_PROTOCOL_TCP;
  static const unsigned semArquivosLocais = 0;  // Connector/C reads an unsigned int here
  static const my_bool sim = 1;
  std::vector<Opcao> opcoes = {
      {MYSQL_OPT_PROTOCOL, &protocolo, "MYSQL_OPT_PROTOCOL (TCP)"},
      {MYSQL_OPT_CONNECT_TIMEOUT, &kTempoConexao, "MYSQL_OPT_CONNECT_TIMEOUT"},
      {MYSQL_OPT_READ_TIMEOUT, &kTempoLeitura, "MYSQL_OPT_READ_TIMEOUT"},
      {MYSQL_OPT_WRITE_TIMEOUT, &kTempoLeitura, "MYSQL_OPT_WRITE_TIMEOUT"},
      {MYSQL_SET_CHARSET_NAME, "utf8mb4", "MYSQL_SET_CHARSET_NAME (utf8mb4)"},
      {MYSQL_OPT_LOCAL_INFILE, &semArquivosLocais,
       "MYSQL_OPT_LOCAL_INFILE (sem LOAD DATA LOCAL INFILE)"},
  };
  if (conta_.Tls) {
    opcoes.push_back({MYSQL_OPT_SSL_ENFORCE, &sim, "MYSQL_OPT_SSL_ENFORCE (TLS obrigatório)"});
    opcoes.push_back({MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &sim,
                      "MYSQL_OPT_SSL_VERIFY_SERVER_CERT (verificação do certificado)"});
    if (!conta_.TlsCa.empty()) {
      opcoes.push_back({MYSQL_OPT_SSL_CA, conta_.TlsCa.c_str(), "MYSQL_OPT_SSL_CA (CentralCA)"});
    }
  } else {
    opcoes.push_back({MYSQL_SERVER_PUBLIC_KEY, chave.c_str(),
                      "MYSQL_SERVER_PUBLIC_KEY (chave pública do servidor)"});
  }
  opcoes.push_back({MARIADB_OPT_RESTRICTED_AUTH,
                    conta_.Tls ? kAutenticacaoComTls : kAutenticacaoSegura,
                    "MARIADB_OPT_RESTRICTED_AUTH (métodos de autenticação permitidos)"});
  for (const Opcao& o : opcoes) {
    const int r =
        funcaoOpcao_ ? funcaoOpcao_(m, o.codigo, o.valor) : mysql_optionsv(m, o.codigo, o.valor);
    if (r != 0) {
      throw ErroBancoDados("Conexão ao banco central recusada " + onde +
                           ": a biblioteca cliente do MySQL não aceitou a opção " + o.nome +
                           ", que protege a senha ou a conexão. A senha não foi enviada.");
    }
  }
}

// The key's path, once the authentication is over: Connector/C 3.3 frees its copy of it neither
// in mysql_close nor when a failed connection drops the options, but clearing the option does
// (the connection keeps its options with CLIENT_REMEMBER_OPTIONS).
void LiberarCaminhoDaChave(MYSQL* m, bool dado) {
  if (dado) mysql_optionsv(m, MYSQL_SERVER_PUBLIC_KEY, nullptr);
}

}  // namespace

struct ConexaoMySQL::Nativa {
  MYSQL* mysql = nullptr;
  Relogio::time_point ultimoUso;
};

struct ConsultaMySQL::Resultado {
  MYSQL_RES* res = nullptr;
  MYSQL_ROW linha = nullptr;
  unsigned long* tamanhos = nullptr;
};

ConexaoMySQL::ConexaoMySQL(ConexaoCentral conta)
    : conta_(std::move(conta)), nativa_(std::make_unique<Nativa>()) {}

ConexaoMySQL::~ConexaoMySQL() {
  Desconectar();
  ApagarSegredo(conta_.Password);
}

void ConexaoMySQL::Desconectar() {
  if (nativa_->mysql != nullptr) {
    mysql_close(nativa_->mysql);
    nativa_->mysql = nullptr;
  }
}

bool ConexaoMySQL::Conectada() const {
  return nativa_->mysql != nullptr;
}

unsigned long ConexaoMySQL::IdConexao() const {
  return nativa_->mysql != nullptr ? mysql_thread_id(nativa_->mysql) : 0;
}

void ConexaoMySQL::Conectar() {
  if (nativa_->mysql != nullptr) {
    // A recent connection is used as it is; a query that finds it dropped by the server makes
    // it anew. An idle one is not tried: through a link that a firewall dropped silently, the
    // attempt would block for the whole read time-out.
    if (Relogio::now() - nativa_->ultimoUso <= std::chrono::seconds(conta_.TempoOcioso)) return;
    Desconectar();
  }
  const Endereco e = SepararHost(conta_.HostName);
  // The database client's connect time-out does not cover the name's lookup.
  if (std::string erro; !ResolverNome(e.host, std::chrono::seconds(kTempoConexao), erro)) {
    throw ErroBancoDados("Não consegui conectar ao banco central (" + e.host + ":" +
                         std::to_string(e.porta) + "): o nome não foi resolvido (" + erro + ").");
  }

  const std::string onde = "(" + e.host + ":" + std::to_string(e.porta) + ")";
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) throw ErroBancoDados("Sem memória para a conexão com o banco central.");
  std::optional<ArquivoChave> chave;
  try {
    if (!conta_.Tls) chave.emplace(conta_);
    Configurar(m, conta_, chave ? chave->Caminho() : std::string(), funcaoOpcao_, onde);
  } catch (...) {
    LiberarCaminhoDaChave(m, chave.has_value());
    mysql_close(m);
    throw;
  }
  if (mysql_real_connect(m, e.host.c_str(), conta_.User_Name.c_str(), conta_.Password.c_str(),
                         conta_.Database.empty() ? nullptr : conta_.Database.c_str(), e.porta,
                         nullptr, CLIENT_REMEMBER_OPTIONS) == nullptr) {
    LiberarCaminhoDaChave(m, chave.has_value());
    const unsigned codigo = mysql_errno(m);
    const std::string erro = mysql_error(m);
    mysql_close(m);
    if (codigo == CR_PLUGIN_NOT_ALLOWED) {
      throw ErroBancoDados(
          "Conexão ao banco central recusada " + onde +
          ": o servidor pediu um método de autenticação que enviaria a senha sem proteção. "
          "A senha não foi enviada. Use TLS com verificação do certificado (CentralTLS=1 e "
          "CentralCA) ou uma conta com mysql_native_password, caching_sha2_password ou ed25519. "
          "(" +
          erro + ")");
    }
    // The one way caching_sha2_password fails without a message of its own: the key file
    // given above holds no usable key.
    if (codigo == CR_UNKNOWN_ERROR && chave) {
      if (conta_.ChavePublica.empty()) {
        throw ErroBancoDados(
            "Conexão ao banco central recusada " + onde +
            ": o servidor pediu a autenticação completa do caching_sha2_password, que sem TLS "
            "entregaria a senha cifrada com uma chave pública enviada pelo próprio servidor (um "
            "impostor a decifraria). A senha não foi enviada. Use TLS com verificação do "
            "certificado (CentralTLS=1 e CentralCA) ou informe a chave pública do servidor "
            "(CentralChavePublica).");
      }
      throw ErroBancoDados("Conexão ao banco central recusada " + onde +
                           ": a chave pública de CentralChavePublica (\"" + conta_.ChavePublica +
                           "\") não pôde ser usada na autenticação caching_sha2_password. A "
                           "senha não foi enviada.");
    }
    throw ErroBancoDados("Não consegui conectar ao banco central " + onde + ": " + erro);
  }
  LiberarCaminhoDaChave(m, chave.has_value());
  nativa_->mysql = m;
  nativa_->ultimoUso = Relogio::now();
}

ConsultaMySQL::ConsultaMySQL(ConexaoMySQL& conexao)
    : conexao_(conexao), resultado_(std::make_unique<Resultado>()) {}

ConsultaMySQL::~ConsultaMySQL() {
  Fechar();
}

void ConsultaMySQL::Fechar() {
  if (resultado_->res != nullptr) {
    // The rows hold the company database's password: overwritten before they are freed.
    const unsigned n = mysql_num_fields(resultado_->res);
    mysql_data_seek(resultado_->res, 0);
    while (MYSQL_ROW linha = mysql_fetch_row(resultado_->res)) {
      const unsigned long* tamanhos = mysql_fetch_lengths(resultado_->res);
      for (unsigned i = 0; i < n; ++i) {
        volatile char* p = linha[i];  // volatile: the stores are kept though freed next
        for (unsigned long j = 0; p != nullptr && j < tamanhos[i]; ++j) p[j] = 0;
      }
    }
    mysql_free_result(resultado_->res);
    resultado_->res = nullptr;
  }
  resultado_->linha = nullptr;
  resultado_->tamanhos = nullptr;
}

bool ConsultaMySQL::Eof() const {
  return resultado_->linha == nullptr;
}

void ConsultaMySQL::Abrir() {
  Fechar();
  for (int tentativa = 0;; ++tentativa) {
    if (!conexao_.Conectada()) conexao_.Conectar();
    MYSQL* m = conexao_.nativa_->mysql;
    if (mysql_real_query(m, sql_.data(), sql_.size()) == 0) {
      conexao_.nativa_->ultimoUso = Relogio::now();
      resultado_->res = mysql_store_result(m);
      if (resultado_->res == nullptr) {
        const std::string erro = mysql_field_count(m) == 0
                                     ? std::string("o comando não devolveu linhas")
                                     : std::string(mysql_error(m));
        throw ErroBancoDados("Erro na consulta ao banco central: " + erro);
      }
      resultado_->linha = mysql_fetch_row(resultado_->res);
      resultado_->tamanhos =
          resultado_->linha != nullptr ? mysql_fetch_lengths(resultado_->res) : nullptr;
      return;
    }
    const unsigned erro = mysql_errno(m);
    const std::string texto = mysql_error(m);
    if (ConexaoPerdida(erro)) {
      conexao_.Desconectar();
      if (tentativa == 0) continue;  // a reading statement may run again
    }
    throw ErroBancoDados("Erro na consulta ao banco central: " + texto);
  }
}

std::string ConsultaMySQL::Campo(const std::string& nome) const {
  if (resultado_->res == nullptr || resultado_->linha == nullptr) {
    throw ErroBancoDados("Consulta sem linha atual ao ler a coluna " + nome + ".");
  }
  const unsigned n = mysql_num_fields(resultado_->res);
  const MYSQL_FIELD* campos = mysql_fetch_fields(resultado_->res);
  for (unsigned i = 0; i < n; ++i) {
    if (nome == campos[i].name) {
      return resultado_->linha[i] != nullptr
                 ? std::string(resultado_->linha[i], resultado_->tamanhos[i])
                 : std::string();
    }
  }
  throw ErroBancoDados("Coluna " + nome + " não encontrada no resultado da consulta.");
}

}  // namespace atualizador
