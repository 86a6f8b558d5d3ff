// The desktop program of Windows, on the system's own windows: the main window of the update run
// and the parameters command.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "InicioDoProcesso.h"
#include "LacoDeMensagens.h"
#include "Principal.h"
#include "Win32.h"

namespace {

// The first command-line argument, from the Unicode command line.
std::optional<std::string> PrimeiroArgumento() {
  int n = 0;
  LPWSTR* argumentos = CommandLineToArgvW(GetCommandLineW(), &n);
  std::optional<std::string> primeiro;
  if (argumentos != nullptr && n > 1) primeiro = atualizador::win::U8(argumentos[1]);
  if (argumentos != nullptr) LocalFree(argumentos);
  return primeiro;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace atualizador;
  using namespace atualizador::win;
  const InicioDoProcesso inicio;  // before anything loads a DLL by name
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controles);

  int codigo = 0;
  {
    TForm1 Form1({}, PrimeiroArgumento());  // FormCreate runs as it is created
    if (Form1.Janela() == nullptr) return 1;
    Form1.Mostrar();
    MSG mensagem;
    while (!SaidaPedida(codigo)) {
      const BOOL r = GetMessageW(&mensagem, nullptr, 0, 0);
      if (r == 0) {
        codigo = static_cast<int>(mensagem.wParam);
        break;
      }
      if (r < 0) break;
      DespacharMensagem(mensagem);
    }
  }  // the main window goes with all its controls
  return codigo;
}
