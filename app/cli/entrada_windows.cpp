// The entry point of atualizador-cli on Windows.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Comandos.h"
#include "Plataforma.h"
#include "Texto.h"

namespace {

// The update run writes the desktop shortcuts through the shell's COM objects, which need an
// apartment on this thread.
class ApartamentoCom {
 public:
  ApartamentoCom() : iniciado_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ApartamentoCom() {
    if (iniciado_) CoUninitialize();
  }
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;

 private:
  bool iniciado_;
};

}  // namespace

// Windows hands main's argv over in the ANSI code page; the wide arguments are the whole truth.
// Texts go in and out as UTF-8 bytes, unchanged (no CR added before LF), as on Linux.
int wmain(int argc, wchar_t** argv) {
  atualizador::RestringirBuscaDeBibliotecas();
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> argumentos;
  for (int i = 0; i < argc; ++i) {
    const std::wstring w(argv[i]);
    argumentos.push_back(atualizador::Utf16ParaUtf8(std::u16string(w.begin(), w.end())));
  }
  const ApartamentoCom apartamento;
  return atualizador::cli::ExecutarLinhaDeComando(argumentos);
}
