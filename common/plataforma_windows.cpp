#include <windows.h>

#include <cstdlib>
#include <vector>

#include "ArquivoTemporario.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

char SeparadorDiretorio() {
  return '\\';
}

std::string DiretorioPadrao() {
  return "C:\\ZELMOR Vadadi";
}

std::filesystem::path DiretorioDoExecutavel() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
}

std::map<std::string, std::string> VariaveisDoAmbiente(const std::string& prefixo) {
  std::map<std::string, std::string> r;
  for (wchar_t** e = _wenviron; e != nullptr && *e != nullptr; ++e) {
    const std::wstring w(*e);
    const std::string item = Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
    const auto igual = item.find('=');
    if (igual != std::string::npos && igual > 0 && item.rfind(prefixo, 0) == 0) {
      r[item.substr(0, igual)] = item.substr(igual + 1);
    }
  }
  return r;
}

bool SincronizarArquivo(const std::filesystem::path& arquivo) {
  HANDLE h = CreateFileW(arquivo.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return ok;
}

void IniciarGravacaoNoDisco(std::FILE*, std::int64_t, std::int64_t) {}

}  // namespace atualizador
