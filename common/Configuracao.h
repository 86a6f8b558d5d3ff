// The deployment settings: where the update server is, the account of the central company
// database, and the HTTP client's limits.
//
// On Windows each setting is taken from Group Policy (the machine's, then the user's), failing
// that from the values the installer was given. Then from its environment variable; failing
// that, from the deployment file (the path in ATUALIZADOR_CONFIG, else "atualizador.conf" beside
// the executable, when that exists); failing that, from the build-time default. No password is
// built in.
// Nothing here formats the password into a message.
//
// Every setting is one row of Configuracoes(): loading, the run's log line, the help texts that
// list settings and the tests all read that table, so a new setting is its member here, its row
// and its line in README.md.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>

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

  bool operator==(const ConexaoCentral&) const = default;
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

  bool operator==(const ConfiguracaoHttp&) const = default;
};

struct Configuracao {
  std::string URLServidor;          // empty when not given
  std::string DiretorioInstalacao;  // the install directory shown at start
  ConexaoCentral Central;
  ConfiguracaoHttp Http;
  // Fetch every file whole, whatever is installed or half-fetched (no conditional requests, no
  // resumed transfers).
  bool AtualizacaoCompleta = false;
  // The memory a file's delta may take to be applied (the earlier version and the new file
  // together): a file whose delta needs more is fetched whole.
  long long DeltaMemoriaMaxima = 512LL << 20;  // bytes
  // The publisher's minisign public keys (base64 lines starting with "RW", separated by
  // blanks). Set: the run installs only files listed in the manifest signed by one of them.
  std::string ChavePublica;
  // Files of a signed run fetched at the same time, over connections kept between them (1: one
  // after another). A run without keys always fetches one file after another.
  long DownloadsSimultaneos = 6;

  // Reads, in this order of precedence, Group Policy (the machine's, then the user's), the
  // installer's values (Windows), the environment and the deployment file, then the build-time
  // defaults. Throws ErroConfiguracao when the file named by ATUALIZADOR_CONFIG cannot be read, a
  // line of the file is not "Chave=Valor" of a known key, a value is malformed, or the policy or
  // the installer's key holds the central password (every user may read those keys).
  // `origens`, when given, receives where each setting came from (OrigemConfiguracao's texts).
  static Configuracao Carregar(std::map<std::string, std::string>* origens = nullptr);
  // The same from explicit sources: `ambiente` stands for the environment, `arquivoPadrao` for
  // the file beside the executable, `politica` for the policy values and `instalador` for the
  // installer's, by the deployment file's keys (an empty value counts as unset).
  static Configuracao Carregar(const std::map<std::string, std::string>& ambiente,
                               const std::optional<std::filesystem::path>& arquivoPadrao,
                               const std::map<std::string, std::string>& politica = {},
                               const std::map<std::string, std::string>& instalador = {},
                               std::map<std::string, std::string>* origens = nullptr);

  // Throw ErroConfiguracao naming the first setting that the command needs and lacks.
  void ExigirServidor() const;
  void ExigirCentral() const;

  bool operator==(const Configuracao&) const = default;
};

// The most files a run fetches at the same time (DownloadsSimultaneos).
inline constexpr long kMaximoDownloadsSimultaneos = 16;

// How a setting's text is read.
enum class TipoConfiguracao {
  Texto,       // as given
  Url,         // as given; it may hold a password, which is never shown
  Logico,      // 1/sim/true or 0/não/false (empty: false)
  Segundos,    // a whole number from 1 to 86400
  Bytes,       // a positive whole number of bytes
  Quantidade,  // a whole number from 1 to kMaximoDownloadsSimultaneos
  Diretorio,   // as given; when not given at all, the platform's install directory
};

// Who needs a setting: the commands that use a group require its required settings.
enum class GrupoConfiguracao { Servidor, Central, Instalacao };

// A field of Configuracao, for writing and for reading.
template <typename T>
struct CampoConfiguracao {
  T& (*em)(Configuracao&);
  const T& (*de)(const Configuracao&);
};
// A secret setting kept in more than one field: it receives the text, or nothing when not
// given, and it tells whether it was given; its text is never read back.
struct SegredoConfiguracao {
  void (*definir)(Configuracao&, const std::optional<std::string>&);
  bool (*definida)(const Configuracao&);
};
using DestinoConfiguracao =
    std::variant<CampoConfiguracao<std::string>, CampoConfiguracao<bool>, CampoConfiguracao<long>,
                 CampoConfiguracao<long long>, SegredoConfiguracao>;

struct DefinicaoConfiguracao {
  const char* chave;     // key in the deployment file, e.g. "URLServidor"
  const char* variavel;  // environment variable, e.g. "ATUALIZADOR_URL_SERVIDOR"
  TipoConfiguracao tipo;
  const char* padrao;  // text of the build-time default; nullptr for none
  DestinoConfiguracao destino;
  GrupoConfiguracao grupo;
  bool obrigatoria;  // its group's commands refuse to run without it
  // Never shown, not in the run's log nor in a message; in the file, taken as it stands up to
  // the line's end, blanks included.
  bool secreta;
  bool noRegistro;  // in the settings line of the run's log
  const char* descricao;
};

// The settings, in the order they are read, checked and shown.
std::span<const DefinicaoConfiguracao> Configuracoes();
// A setting's value as it would be written in the deployment file; "***" for a secret one.
std::string TextoDaConfiguracao(const Configuracao& configuracao, const DefinicaoConfiguracao& d);
// Where a setting came from, as Carregar's `origens` tells it: "política de grupo", "instalador
// (MSI)", "variável ATUALIZADOR_...", "arquivo <caminho>", "padrão" or "não definida".
namespace OrigemConfiguracao {
inline constexpr const char* kPolitica = "política de grupo";
inline constexpr const char* kInstalador = "instalador (MSI)";
inline constexpr const char* kPadrao = "padrão";
inline constexpr const char* kNenhuma = "não definida";
}  // namespace OrigemConfiguracao
// The MSI's public property that writes a setting (its key in capitals; CENTRALDATABASE for
// Database, which Windows Installer keeps for itself); nullptr for a secret, which the installer
// never writes.
const char* PropriedadeDoInstalador(const DefinicaoConfiguracao& d);
// The environment variables of a group, its required ones first, the others in parentheses,
// e.g. "ATUALIZADOR_CENTRAL_HOSTNAME, _DATABASE (e _TLS)".
std::string VariaveisDaConfiguracao(GrupoConfiguracao grupo);

}  // namespace atualizador
