#include <fcntl.h>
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

std::FILE* CriarArquivoNovo(const std::filesystem::path& caminho) {
  return std::fopen(caminho.c_str(), "wbx");
}

void SubstituirArquivo(const std::filesystem::path& origem, const std::filesystem::path& destino) {
  std::filesystem::rename(origem, destino);
}

bool SincronizarArquivo(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace atualizador
