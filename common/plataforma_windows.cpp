#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <system_error>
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
  // The process's own block, not the C runtime's _wenviron: that one stays null in a program
  // entered through main until something calls _wgetenv.
  std::map<std::string, std::string> r;
  wchar_t* bloco = GetEnvironmentStringsW();
  if (bloco == nullptr) return r;
  for (const wchar_t* e = bloco; *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring w(e);
    const std::string item = Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
    // Entries such as "=C:=C:\dir" (the drives' current directories) have no name.
    const auto igual = item.find('=', 1);
    if (igual != std::string::npos && item[0] != '=' && item.rfind(prefixo, 0) == 0) {
      r[item.substr(0, igual)] = item.substr(igual + 1);
    }
  }
  FreeEnvironmentStringsW(bloco);
  return r;
}

std::FILE* CriarArquivoNovo(const std::filesystem::path& caminho) {
  // CREATE_NEW is the exclusive create; the "x" mode of fopen is unknown to the older C runtime
  // that mingw-w64 programs use.
  HANDLE h = CreateFileW(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) _close(fd);
  return f;
}

void SubstituirArquivo(const std::filesystem::path& origem, const std::filesystem::path& destino) {
  // An existing file is replaced keeping its attributes and access rights (the parameters file
  // of a shared install, say); else, or when the system cannot do that, a plain move over it.
  // The attributes are set again afterwards: Wine's ReplaceFileW does not carry them over.
  const DWORD atributos = GetFileAttributesW(destino.c_str());
  const bool existe =
      atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!(existe && ReplaceFileW(destino.c_str(), origem.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) &&
      !MoveFileExW(origem.c_str(), destino.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD erro = GetLastError();
    throw std::filesystem::filesystem_error(
        "não foi possível pôr o arquivo no lugar", origem, destino,
        std::error_code(static_cast<int>(erro), std::system_category()));
  }
  if (existe) SetFileAttributesW(destino.c_str(), atributos);
}

bool SincronizarArquivo(const std::filesystem::path& arquivo) {
  HANDLE h = CreateFileW(arquivo.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace atualizador
