#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "ArquivoTemporario.h"
#include "Plataforma.h"

extern char** environ;

namespace atualizador {

char SeparadorDiretorio() {
  return '/';
}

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

std::filesystem::path DiretorioDoExecutavel() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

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

bool SincronizarArquivo(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SincronizarDiretorio(const std::filesystem::path& diretorio) {
  const int fd = ::open(diretorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

namespace {
std::atomic<bool>* gCancelar = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void AoSinal(int) {
  if (gCancelar != nullptr) gCancelar->store(true);
}
}  // namespace

void InstalarCancelamento(std::atomic<bool>& cancelar) {
  gCancelar = &cancelar;
  struct sigaction acao {};
  acao.sa_handler = AoSinal;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  for (int sinal : {SIGINT, SIGTERM, SIGHUP}) sigaction(sinal, &acao, nullptr);
  struct sigaction ignorar {};
  ignorar.sa_handler = SIG_IGN;
  sigemptyset(&ignorar.sa_mask);
  sigaction(SIGPIPE, &ignorar, nullptr);
}

bool EhTerminal(std::FILE* arquivo) {
  return isatty(fileno(arquivo)) != 0;
}

}  // namespace atualizador
