/*
 * Gives the updater its POSIX side of the platform calls: paths, environment, cancellation by
 * signal, file locks, file attributes, name lookup and wiping of secrets. Calls with no
 * counterpart here answer with an empty map, false or nothing done. Files inside a folder are
 * reached relative to the descriptor of an open PastaSemLigacao, not by a path built again. The
 * only state shared between functions is the pointer to the cancellation flag, which the signal
 * handler reads.
 */
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "PastaSemLigacao.h"
#include "Plataforma.h"

extern char** environ;

namespace atualizador {

char SeparadorDiretorio() {
  return '/';
}

// A non-empty WINEPREFIX wins over HOME. Slashes at the end are dropped before joining:
// "/home/a/wine//" gives a path starting "/home/a/wine/drive_c/". With neither variable set, the
// prefix is "/.wine".
std::string DiretorioPadrao() {
  std::string prefixo;
  if (const char* wp = std::getenv("WINEPREFIX"); wp != nullptr && *wp != '\0') {
    prefixo = wp;
  } else {
    const char* home = std::getenv("HOME");
    prefixo = std::string(home != nullptr ? home : "") + "/.wine";
  }
  while (prefixo.size() > 1 && prefixo.back() == '/') prefixo.pop_back();
  return prefixo + "/drive_c/ZELMOR Vadadi";
}

bool IniciarApartamentoCom() {
  return false;
}

void EncerrarApartamentoCom() {}

// Empty where /proc cannot be read, so the caller must handle an empty path.
std::filesystem::path DiretorioDoExecutavel() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

// The keys keep `prefixo`. Each entry is split at its first '=', so a value may hold more of them:
// with prefix "APP_", "APP_X=a=b" gives "APP_X" the value "a=b".
std::map<std::string, std::string> VariaveisDoAmbiente(const std::string& prefixo) {
  std::map<std::string, std::string> r;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string item(*e);
    const auto igual = item.find('=');
    if (igual != std::string::npos && item.rfind(prefixo, 0) == 0) {
      r[item.substr(0, igual)] = item.substr(igual + 1);
    }
  }
  return r;
}

std::map<std::string, std::string> ValoresDaPolitica() {
  return {};
}

std::map<std::string, std::string> ValoresDaPoliticaDaMaquina() {
  return {};
}

std::map<std::string, std::string> ValoresDoInstalador() {
  return {};
}

bool RegistrarEvento(TipoEvento, const std::string&) {
  return false;
}

namespace {
// Points at the caller's flag, not a copy: the flag must outlive every signal that may still
// arrive.
std::atomic<bool>* gCancelar = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void AoSinal(int) {
  if (gCancelar != nullptr) gCancelar->store(true);
}
}  // namespace

void InstalarCancelamento(std::atomic<bool>& cancelar) {
  // Set before the handlers go in, so that the first signal already finds the flag.
  gCancelar = &cancelar;
  struct sigaction acao {};
  acao.sa_handler = AoSinal;
  sigemptyset(&acao.sa_mask);
  // Interrupted calls that can be restarted carry on, so a cancellation is noticed only where the
  // flag is read.
  acao.sa_flags = SA_RESTART;
  for (int sinal : {SIGINT, SIGTERM, SIGHUP}) sigaction(sinal, &acao, nullptr);
  struct sigaction ignorar {};
  ignorar.sa_handler = SIG_IGN;
  sigemptyset(&ignorar.sa_mask);
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
  sigaction(SIGPIPE, &ignorar, nullptr);
}

std::FILE* AbrirArquivo(const std::filesystem::path& caminho, const char* modo) {
  return std::fopen(caminho.c_str(), modo);
}

bool EhLigacao(const std::filesystem::path& caminho) {
  struct stat st {};
  return ::lstat(caminho.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void OcultarDiretorio(const std::filesystem::path&) {}

TravaDeArquivo::Situacao TravaDeArquivo::Travar(const std::filesystem::path& arquivo) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(arquivo.parent_path(), ec);
  if (!pasta) return Situacao::Falhou;
  return Travar(pasta, arquivo.filename());
}

TravaDeArquivo::Situacao TravaDeArquivo::Travar(const PastaSemLigacao& pasta,
                                                const std::filesystem::path& nome) {
  // The earlier lock goes first: flock ties it to the open file description, so locking the same
  // file again through a new open would find our own lock in the way.
  Soltar();
  const int fd = ::openat(static_cast<int>(pasta.Alca()), nome.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Situacao::Falhou;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Situacao::Falhou;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Read before close, which may change errno.
    const bool ocupada = errno == EWOULDBLOCK;
    ::close(fd);
    return ocupada ? Situacao::Ocupada : Situacao::Falhou;
  }
  alca_ = fd;
  return Situacao::Obtida;
}

void TravaDeArquivo::Soltar() noexcept {
  if (alca_ >= 0) ::close(static_cast<int>(alca_));  // closing the descriptor drops the lock
  alca_ = -1;
}

void SinalizarFimDaExecucao() {}

bool EhTerminal(std::FILE* arquivo) {
  return isatty(fileno(arquivo)) != 0;
}

// Gives the new file the mode of `modelo` and, when running as root, its owner and group. The mask
// keeps the permission and set-id bits without the file type: 0100644 becomes 0644.
bool DarAtributosDoModelo(const PastaSemLigacao& pasta, const std::filesystem::path& modelo,
                          ArquivoAberto& novo, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::fstatat(static_cast<int>(pasta.Alca()), modelo.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return true;  // no old file: the new one stays its owner's alone
  }
  const int fd = static_cast<int>(novo.Alca());
  // Owner first: a change of owner may clear the set-id bits that the mode then restores.
  if ((::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) ||
      ::fchmod(fd, st.st_mode & 07777) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  return true;
}

bool PrepararSubstituicao(const PastaSemLigacao&, const std::filesystem::path&, ArquivoAberto&,
                          std::error_code& ec) {
  ec.clear();
  return true;
}

ArquivoAberto AbrirDispositivoEscrita(const PastaSemLigacao& pasta,
                                      const std::filesystem::path& nome, std::error_code& ec) {
  ec.clear();
  // O_NONBLOCK: a FIFO opens at once (or fails without a reader) instead of waiting, and is
  // then refused like anything else that is not a character device.
  const int fd = ::openat(static_cast<int>(pasta.Alca()), nome.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP is a link refused by O_NOFOLLOW, ENXIO a FIFO nobody reads: both are reported like any
    // other file that is not a character device.
    if (errno == ELOOP || errno == ENXIO) {
      ec = std::make_error_code(std::errc::not_supported);
    } else {
      ec.assign(errno, std::generic_category());
    }
    return {};
  }
  // Takes the descriptor over, which is why the returns below do not close it.
  ArquivoAberto arquivo(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec.assign(errno, std::generic_category());
    return {};
  }
  if (!S_ISCHR(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_supported);
    return {};
  }
  // Only the open had to be non-blocking; with the flag left on, a write to a busy device could
  // fail with EAGAIN instead of waiting.
  const int estado = ::fcntl(fd, F_GETFL);
  if (estado >= 0) ::fcntl(fd, F_SETFL, estado & ~O_NONBLOCK);
  return arquivo;
}

bool PodeSubstituirArquivo(const std::filesystem::path& arquivo) {
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Root passes access() whatever the mode, so the write bits decide instead: 0444 is refused,
  // 0644 accepted.
  if (::getuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return ::access(arquivo.c_str(), W_OK) == 0;  // the real user's right
}

// Keeps the process's memory, secrets included, out of core files; on Linux, being non-dumpable
// also stops other unprivileged processes from attaching to it.
void ProtegerMemoriaDoProcesso() {
  const rlimit zero{0, 0};
  ::setrlimit(RLIMIT_CORE, &zero);
#ifdef __linux__
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// Tells only whether `host` resolves within `limite`; the addresses are discarded. getaddrinfo
// takes no time limit, so it runs in a detached thread and the wait is what gets limited. After a
// timeout the thread still finishes by itself. `erro` is written only on failure.
bool ResolverNome(const std::string& host, std::chrono::seconds limite, std::string& erro) {
  struct Consulta {
    std::mutex mutex;
    std::condition_variable pronta;
    bool terminada = false;
    int codigo = 0;
  };
  const auto consulta = std::make_shared<Consulta>();
  // Shared with the thread, which may outlive this call.
  std::thread([consulta, host] {
    addrinfo dicas{};
    dicas.ai_socktype = SOCK_STREAM;
    addrinfo* resultado = nullptr;
    const int codigo = ::getaddrinfo(host.c_str(), nullptr, &dicas, &resultado);
    if (resultado != nullptr) ::freeaddrinfo(resultado);
    const std::lock_guard trava(consulta->mutex);
    consulta->codigo = codigo;
    consulta->terminada = true;
    consulta->pronta.notify_all();
  }).detach();
  std::unique_lock trava(consulta->mutex);
  // The predicate covers a thread that finished before the wait began, as well as spurious
  // wakeups.
  if (!consulta->pronta.wait_for(trava, limite, [&] { return consulta->terminada; })) {
    erro = "sem resposta do servidor de nomes em " + std::to_string(limite.count()) + " s";
    return false;
  }
  if (consulta->codigo != 0) {
    erro = ::gai_strerror(consulta->codigo);
    return false;
  }
  return true;
}

// explicit_bzero because the compiler may drop a plain memset of memory that is not read again.
void ApagarSegredo(std::string& texto) noexcept {
  texto.resize(texto.capacity());  // the bytes past the end too: no reallocation up to capacity
  ::explicit_bzero(texto.data(), texto.size());
  texto.clear();
}

void ApagarSegredo(std::u16string& texto) noexcept {
  // As above, but the size passed on is in bytes: a capacity of 10 units clears 20 bytes.
  texto.resize(texto.capacity());
  ::explicit_bzero(texto.data(), texto.size() * sizeof(char16_t));
  texto.clear();
}

// Starts writing the range's dirty pages without waiting for them, and ignores failure: a hint
// that spreads out the disk work, no guarantee that the data is stored. On Linux a `tamanho` of 0
// means up to the end of the file.
void IniciarGravacaoNoDisco(std::intptr_t arquivo, std::int64_t inicio, std::int64_t tamanho) {
#ifdef __linux__
  ::sync_file_range(static_cast<int>(arquivo), inicio, tamanho, SYNC_FILE_RANGE_WRITE);
#else
  (void)arquivo;
  (void)inicio;
  (void)tamanho;
#endif
}

}  // namespace atualizador
