// The entry point of atualizador-cli on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Comandos.h"
#include "Texto.h"

// Windows hands main's argv over in the ANSI code page; the wide arguments are the whole truth.
// Texts go in and out as UTF-8 bytes, unchanged (no CR added before LF), as on Linux.
int wmain(int argc, wchar_t** argv) {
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
  // The process's start-up (the DLL search restricted, COM) comes first thing in there.
  return atualizador::cli::ExecutarLinhaDeComando(argumentos);
}
