// The deployment settings: where the update server is, the account of the central company
// database, and the HTTP client's limits.
//
// Each setting is taken from its environment variable; failing that, from the deployment file
// (the path in ATUALIZADOR_CONFIG, else "atualizador.conf" beside the executable, when that
// exists); failing that, from the build-time default. No password is built in.
// Nothing here formats the password into a message.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace atualizador {

// A setting that is missing or malformed. The Portuguese message names the setting and where it
// may be given; it never holds a password.
class ErroConfiguracao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ConexaoCentral {
  std::string HostName;  // "host" or "host:port"
  std::string Database;
  std::string User_Name;
  std::string Password;
  bool PasswordDefinida = false;  // an empty password counts when it was given explicitly
  bool Tls = false;               // TLS with verification of the server's certificate
  std::string TlsCa;              // CA file for that verification; empty: the system's store
  // PEM file of the server's RSA public key, for caching_sha2_password's full authentication
  // without TLS; empty: that authentication is refused (only its fast form is used).
  std::string ChavePublica;
  // Seconds a kept connection may lie unused. A firewall or NAT may have dropped it silently
  // meanwhile, and a request through a dead link waits for the whole read time-out, so an older
  // one is replaced by a new connection instead of being tried. 0: a new one for every use.
  long TempoOcioso = 90;
};

struct ConfiguracaoHttp {
  long TempoConexao = 30;   // seconds to establish a connection
  long TempoSemDados = 60;  // seconds without a byte received before a transfer is abandoned
  std::string Proxy;        // empty: the standard proxy environment variables, if any
  std::string Ca;           // CA file for https:// servers; empty: the system's store
  // A transfer slower than this on average over TempoSemDados seconds is abandoned, so a server
  // that drips a few bytes a second cannot hold the run.
  long long VelocidadeMinima = 4096;  // bytes per second
  // A file larger than this is refused before the disk fills (announced size or bytes received).
  long long TamanhoMaximo = 4LL << 30;  // bytes
};

struct Configuracao {
  std::string URLServidor;          // empty when not given
  std::string DiretorioInstalacao;  // the install directory shown at start
  ConexaoCentral Central;
  ConfiguracaoHttp Http;
  // Fetch every file whole, whatever is installed or half-fetched (no conditional requests, no
  // resumed transfers).
  bool AtualizacaoCompleta = false;

  // Reads the environment and the deployment file. Throws ErroConfiguracao when the file named
  // by ATUALIZADOR_CONFIG cannot be read, a line of the file is not "Chave=Valor" of a known
  // key, or a value is malformed.
  static Configuracao Carregar();
  // The same from explicit sources: `ambiente` stands for the environment, `arquivoPadrao` for
  // the file beside the executable.
  static Configuracao Carregar(const std::map<std::string, std::string>& ambiente,
                               const std::optional<std::filesystem::path>& arquivoPadrao);

  // Throw ErroConfiguracao naming the first setting that the command needs and lacks.
  void ExigirServidor() const;
  void ExigirCentral() const;
};

}  // namespace atualizador
