// Drives atualizador.exe as a person would, through window messages only: starts it, finds its
// windows and controls by class and text, reads their texts, states, sizes, focus and tab order,
// presses buttons and check boxes, answers its message boxes, and reports what it saw as JSON
// lines on standard output. The checks are made by janelas_windows.py against the test HTTP
// server and the files.
//
//   condutor_janelas --layout   the layout and texts of the windows (Janelas.h) it was built
//                               with, as one JSON line, for the checks to compare against
//   condutor_janelas PROGRAMA.exe [--argumento A] [--inicio] [--diretorio TEXTO] [--dlls]
//                    [--whatsapp] [--sem-icones] [--downloads | --parametros] [--aninhar]
//                    [--fechar-aguarde] [--fim-de-sessao] [--nao] [--fechar] [--capturas DIR]
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Janelas.h"

namespace {

namespace janelas = atualizador::janelas;

// What the command line asked for: an empty text means the option was not given. When both
// `downloads` and `parametros` are set, only the first is acted on, since wmain tests them in that
// order.
struct Opcoes {
  std::wstring programa, argumento, diretorio, capturas;
  bool inicio = false, dlls = false, whatsapp = false, semIcones = false, downloads = false,
       parametros = false, aninhar = false, fecharAguarde = false, fimDeSessao = false, nao = false,
       fechar = false;
};

// Converts in two calls, the first only to measure. The length is passed explicitly, so no
// terminator is counted: L"ã" is one unit in and two bytes out. Empty text returns early because
// the conversion rejects a length of zero.
std::string U8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// The length -1 makes the count include the terminator, hence the n - 1: "Sim" gives n = 4 and a
// string of 3. The second call writes its zero over the string's own terminator. Empty text (n =
// 1) and a failed conversion (n = 0) both give an empty string.
std::wstring Larga(const char* u8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, u8, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, u8, -1, w.data(), n);
  return w;
}

std::string JsonU8(const std::string& u8) {
  std::string s = "\"";
  for (unsigned char c : u8) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

std::string Json(const std::wstring& w) {
  return JsonU8(U8(w));
}

// Also turns style-bit tests and BOOLs into JSON, since anything nonzero converts to true. It
// returns a plain pointer, so the expression it is added to must already hold a std::string.
const char* B(bool v) {
  return v ? "true" : "false";
}

// Flushed at each line so that a reader on a pipe gets the event when it happens and not when the
// buffer fills.
void Linha(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Waits for the thread that owns the window to answer. Text beyond 2047 characters is cut, and a
// window that no longer exists gives an empty string, which callers in the polling loop must tell
// from a real text.
std::wstring Texto(HWND h) {
  wchar_t b[2048];
  // WM_GETTEXT reads another process's controls (GetWindowText does not, for them).
  const LRESULT n = SendMessageW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(b));
  return std::wstring(b, static_cast<std::size_t>(n));
}

std::wstring Classe(HWND h) {
  wchar_t b[128] = {};
  // The buffer starts zeroed, so a handle that is no longer valid yields an empty class name.
  GetClassNameW(h, b, 128);
  return b;
}

// How long the program must stay without a wait window, a box or a change after the action
// before it counts as idle.
constexpr DWORD kQuieto = 1500;

// Both are set by wmain, and the order matters: `processoId` before the first search for a window,
// because Enumerar filters by it, and `threadId` before the first Estado, because Foco reads it.
DWORD processoId = 0;
DWORD threadId = 0;

// Carries the class sought into the enumeration callback and the matching windows out of it,
// through the LPARAM.
struct Busca {
  std::wstring classe;
  std::vector<HWND> achadas;
};

// Keeps only visible windows of the driven process, so another program's message box is never
// reported or answered. It returns TRUE even after a match, because all the matches are wanted.
BOOL CALLBACK Enumerar(HWND h, LPARAM l) {
  auto* b = reinterpret_cast<Busca*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == processoId && IsWindowVisible(h) && Classe(h) == b->classe) b->achadas.push_back(h);
  return TRUE;
}

std::vector<HWND> Janelas(const wchar_t* classe) {
  Busca b{classe, {}};
  EnumWindows(Enumerar, reinterpret_cast<LPARAM>(&b));
  return b.achadas;
}

HWND Primeira(const wchar_t* classe) {
  const auto v = Janelas(classe);
  return v.empty() ? nullptr : v.front();
}

BOOL CALLBACK Filhos(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

// The enumeration descends into children of children, so controls inside panels are listed along
// with those placed directly on the window.
std::vector<HWND> Controles(HWND janela) {
  std::vector<HWND> v;
  EnumChildWindows(janela, Filhos, reinterpret_cast<LPARAM>(&v));
  return v;
}

// The class is compared without regard to case, the text exactly. Null when nothing matches; the
// first match wins when several do.
HWND PorTexto(HWND janela, const std::wstring& classe, const std::wstring& texto) {
  for (HWND h : Controles(janela)) {
    if (lstrcmpiW(Classe(h).c_str(), classe.c_str()) == 0 && Texto(h) == texto) return h;
  }
  return nullptr;
}

HWND PorClasse(HWND janela, const std::wstring& classe) {
  for (HWND h : Controles(janela)) {
    if (lstrcmpiW(Classe(h).c_str(), classe.c_str()) == 0) return h;
  }
  return nullptr;
}

// GetFocus would tell only of this process's own thread, so the focus is asked of the program's
// window thread. The call fails unless `cbSize` is filled in first.
HWND Foco() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(threadId, &info)) return nullptr;
  return info.hwndFocus;
}

std::string Descrever(HWND h) {
  // Unquoted, so that the absence of a control is a JSON null and not a text.
  if (h == nullptr) return "null";
  return "{\"classe\":" + Json(Classe(h)) + ",\"texto\":" + Json(Texto(h)) +
         ",\"id\":" + std::to_string(GetDlgCtrlID(h)) + "}";
}

void Esperar(int ms) {
  Sleep(static_cast<DWORD>(ms));
}

// The window's state: caption, client size, frame, every control with its place in its parent.
std::string Estado(HWND janela) {
  RECT c;
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  GetClientRect(janela, &c);
  const LONG_PTR estilo = GetWindowLongPtrW(janela, GWL_STYLE);
  const LONG_PTR estendido = GetWindowLongPtrW(janela, GWL_EXSTYLE);
  HWND dono = GetWindow(janela, GW_OWNER);
  std::string s = "{\"classe\":" + Json(Classe(janela)) + ",\"titulo\":" + Json(Texto(janela)) +
                  ",\"largura\":" + std::to_string(c.right) +
                  ",\"altura\":" + std::to_string(c.bottom) +
                  ",\"menu_sistema\":" + B(estilo & WS_SYSMENU) +
                  ",\"minimizar\":" + B(estilo & WS_MINIMIZEBOX) +
                  ",\"maximizar\":" + B(estilo & WS_MAXIMIZEBOX) +
                  ",\"redimensionavel\":" + B(estilo & WS_THICKFRAME) +
                  ",\"moldura_dialogo\":" + B(estendido & WS_EX_DLGMODALFRAME) +
                  ",\"no_topo\":" + B(estendido & WS_EX_TOPMOST) +
                  ",\"dono\":" + (dono ? Json(Classe(dono)) : std::string("null")) +
                  ",\"foco\":" + Descrever(Foco()) + ",\"controles\":[";
  bool primeiro = true;
  for (HWND h : Controles(janela)) {
    HWND pai = GetParent(h);
    RECT r;
    GetWindowRect(h, &r);
    // Moves both corners from screen to parent coordinates in one call, treating the RECT as two
    // points. With the parent's client area at 100,200 on the screen, a control at 110,230 is
    // reported at 10,30.
    MapWindowPoints(HWND_DESKTOP, pai, reinterpret_cast<POINT*>(&r), 2);
    const LONG_PTR e = GetWindowLongPtrW(h, GWL_STYLE);
    const std::wstring classe = Classe(h);
    std::string marcado = "null";
    // The button kind is a number in the low style bits, not a set of flags, so it is masked and
    // compared whole: BS_AUTOCHECKBOX is 3 and would share bits with BS_DEFPUSHBUTTON, which is 1.
    // Controls of other kinds keep `null`.
    if (lstrcmpiW(classe.c_str(), L"Button") == 0 && (e & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
      marcado = B(SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
    // A parent of 0 stands for the window itself; otherwise it is the id of the containing
    // control. The owner-draw test also checks the class, because the same low bits mean something
    // else in other controls.
    s += std::string(primeiro ? "" : ",") + "{\"classe\":" + Json(classe) +
         ",\"id\":" + std::to_string(GetDlgCtrlID(h)) + ",\"texto\":" + Json(Texto(h)) +
         ",\"pai\":" + std::to_string(pai == janela ? 0 : GetDlgCtrlID(pai)) + ",\"r\":[" +
         std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) +
         "],\"habilitado\":" + B(IsWindowEnabled(h)) + ",\"marcado\":" + marcado +
         ",\"dono_desenha\":" +
         B((e & BS_TYPEMASK) == BS_OWNERDRAW && lstrcmpiW(classe.c_str(), L"Button") == 0) +
         ",\"tab\":" + B(e & WS_TABSTOP) + "}";
    primeiro = false;
  }
  return s + "]}";
}

// Whether `a` lies above `b` in the system's z-order.
bool Acima(HWND a, HWND b) {
  // Walks from the topmost window down, so whichever of the two is met first is the higher one. If
  // neither is met, the answer is false.
  for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h == a) return true;
    if (h == b) return false;
  }
  return false;
}

// A 24-bit BMP of the window's client area as the screen shows it (the frame and the title bar
// under Wine are the X window manager's, not the program's).
void Capturar(HWND janela, const std::wstring& arquivo) {
  RECT r;
  GetClientRect(janela, &r);
  // The pixels are copied from the screen and not from the window, so the client area is located
  // in screen coordinates, and whatever covers it appears in the picture.
  MapWindowPoints(janela, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC tela = GetDC(nullptr);
  HDC memoria = CreateCompatibleDC(tela);
  BITMAPINFO info{};
  // A positive height makes the rows run bottom-up, the order a BMP file uses, so the bits can be
  // written out as they are.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(tela, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ antigo = SelectObject(memoria, bmp);
  BitBlt(memoria, 0, 0, w, h, tela, r.left, r.top, SRCCOPY);
  // GDI may hold drawing calls in a batch; the copy must be finished before `bits` is read
  // directly.
  GdiFlush();
  // BMP rows are padded to a multiple of four bytes: a width of 101 takes 303 bytes, rounded up to
  // 304.
  const DWORD linha = static_cast<DWORD>((w * 3 + 3) & ~3);
  BITMAPFILEHEADER cab{0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  cab.bfSize = cab.bfOffBits + linha * static_cast<DWORD>(h);
  FILE* f = _wfopen(arquivo.c_str(), L"wb");
  if (f != nullptr) {
    std::fwrite(&cab, sizeof cab, 1, f);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
    std::fwrite(bits, 1, linha * static_cast<std::size_t>(h), f);
    std::fclose(f);
  }
  // The bitmap has to be out of the memory DC before it can be deleted.
  SelectObject(memoria, antigo);
  DeleteObject(bmp);
  DeleteDC(memoria);
  ReleaseDC(nullptr, tela);
}

// Posted, not sent: a click whose handler opens a modal box would not return until the box closed,
// and this program is the one that has to answer it.
void Clicar(HWND controle) {
  PostMessageW(controle, BM_CLICK, 0, 0);
}

// The constants of Janelas.h, named as there without the leading k.
std::string Campo(const char* nome, int v) {
  // The overloads let one macro serve numbers, texts and rectangles. Each result starts with a
  // comma, so it can only follow a first field.
  return std::string(",\"") + nome + "\":" + std::to_string(v);
}

std::string Campo(const char* nome, const char* texto) {
  return std::string(",\"") + nome + "\":" + JsonU8(texto);
}

std::string Campo(const char* nome, const janelas::Retangulo& r) {
  return std::string(",\"") + nome + "\":[" + std::to_string(r.esquerda) + "," +
         std::to_string(r.topo) + "," + std::to_string(r.largura) + "," + std::to_string(r.altura) +
         "]";
}

// One name gives both the JSON key and the constant: CAMPO(Panel1) becomes Campo("Panel1",
// janelas::kPanel1).
#define CAMPO(nome) Campo(#nome, janelas::k##nome)

void Layout() {
  Linha("{\"evento\":\"layout\"" + CAMPO(TituloPrincipal) + CAMPO(LarguraPrincipal) +
        CAMPO(AlturaPrincipal) + CAMPO(TextoLabel1) + CAMPO(TextoLabel2) + CAMPO(TextoCheckBox1) +
        CAMPO(TextoCheckBox2) + CAMPO(TextoCheckBox3) + CAMPO(TextoDownloads) + CAMPO(TextoFechar) +
        CAMPO(TextoCriarParametros) + CAMPO(Panel1) + CAMPO(Panel2) + CAMPO(Label1) +
        CAMPO(EditPath) + CAMPO(Label2) + CAMPO(CheckBox1) + CAMPO(CheckBox2) + CAMPO(CheckBox3) +
        CAMPO(CriarParametros) + CAMPO(Downloads) + CAMPO(Fechar) + CAMPO(TituloAguarde) +
        CAMPO(TextoAguarde) + CAMPO(LarguraAguarde) + CAMPO(AlturaAguarde) + CAMPO(ProgressBar1) +
        CAMPO(AlturaLinhaAndamento) + "}");
}

#undef CAMPO

// On a match that takes a value, moves the caller's index onto that value so the loop steps past
// it. A value missing at the end of the line returns false, and the option then falls through to
// the unknown-option error.
bool Opcao(int& i, int argc, wchar_t** argv, const wchar_t* nome, std::wstring* valor) {
  if (lstrcmpW(argv[i], nome) != 0) return false;
  if (valor != nullptr) {
    if (i + 1 >= argc) return false;
    *valor = argv[++i];
  }
  return true;
}

}  // namespace

// Returns 2 for wrong usage and 1 when the program or its main window does not appear. Otherwise
// it returns 0, whatever was observed: the verdict is left to the reader of the lines.
int wmain(int argc, wchar_t** argv) {
  // Coordinates as the program has them, not scaled down for a DPI-unaware reader.
  SetProcessDPIAware();
  Opcoes o;
  if (argc < 2) {
    std::fprintf(stderr, "uso: condutor_janelas --layout | PROGRAMA.exe [opções]\n");
    return 2;
  }
  if (lstrcmpW(argv[1], L"--layout") == 0) {
    Layout();
    return 0;
  }
  o.programa = argv[1];
  for (int i = 2; i < argc; ++i) {
    if (Opcao(i, argc, argv, L"--argumento", &o.argumento) ||
        Opcao(i, argc, argv, L"--diretorio", &o.diretorio) ||
        Opcao(i, argc, argv, L"--capturas", &o.capturas)) {
      continue;
    }
    const std::wstring a = argv[i];
    if (a == L"--inicio")
      o.inicio = true;
    else if (a == L"--dlls")
      o.dlls = true;
    else if (a == L"--whatsapp")
      o.whatsapp = true;
    else if (a == L"--sem-icones")
      o.semIcones = true;
    else if (a == L"--downloads")
      o.downloads = true;
    else if (a == L"--parametros")
      o.parametros = true;
    else if (a == L"--aninhar")
      o.aninhar = true;
    else if (a == L"--fechar-aguarde")
      o.fecharAguarde = true;
    else if (a == L"--fim-de-sessao")
      o.fimDeSessao = true;
    else if (a == L"--nao")
      o.nao = true;
    else if (a == L"--fechar")
      o.fechar = true;
    else {
      std::fprintf(stderr, "condutor_janelas: opção desconhecida\n");
      return 2;
    }
  }

  // The quotes keep a path or argument with spaces in one piece. The string must be writable,
  // since CreateProcessW may alter the command line it is given.
  std::wstring linha = L"\"" + o.programa + L"\"";
  if (!o.argumento.empty()) linha += L" \"" + o.argumento + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(o.programa.c_str(), linha.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &pi)) {
    Linha("{\"evento\":\"erro\",\"texto\":\"o programa não iniciou\"}");
    return 1;
  }
  processoId = pi.dwProcessId;

  HWND principal = nullptr;
  // Up to two minutes: on a busy machine Wine may be slow to start it.
  for (int i = 0; i < 2400 && principal == nullptr; ++i) {
    // A program that has already ended will show no window, so the wait is cut short.
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    principal = Primeira(L"TForm1");
    if (principal == nullptr) Esperar(50);
  }
  if (principal == nullptr) {
    Linha("{\"evento\":\"erro\",\"texto\":\"a janela principal não apareceu\"}");
    TerminateProcess(pi.hProcess, 99);
    return 1;
  }
  threadId = GetWindowThreadProcessId(principal, nullptr);
  // A visible window may still be settling its focus and contents; the first state is read only
  // after its queue goes idle and a short pause.
  WaitForInputIdle(pi.hProcess, 5000);
  Esperar(300);
  const std::vector<HWND> outrasNoInicio = Janelas(L"TFrmAguarde");
  Linha("{\"evento\":\"inicio\",\"janela\":" + Estado(principal) +
        ",\"aguarde_no_inicio\":" + B(!outrasNoInicio.empty()) + "}");
  if (!o.capturas.empty()) Capturar(principal, o.capturas + L"\\janela-principal-windows.bmp");

  if (o.inicio) {
    // Tab, as the keyboard gives it, seven times round the window.
    std::string ordem = "[";
    for (int i = 0; i < 7; ++i) {
      HWND foco = Foco();
      if (foco == nullptr) break;
      // Posted so that the key goes through the program's own message loop, where keyboard
      // navigation is handled.
      PostMessageW(foco, WM_KEYDOWN, VK_TAB, 0x000F0001);
      PostMessageW(foco, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
      // The focus moves some time after the key is posted, so up to 3 seconds (150 times 20 ms)
      // are allowed. If it does not move, the same control is listed again.
      for (int espera = 0; espera < 150 && Foco() == foco; ++espera) Esperar(20);
      ordem += std::string(i ? "," : "") + Descrever(Foco());
    }
    Linha("{\"evento\":\"tab\",\"ordem\":" + ordem + "]}");
  }

  HWND edit = PorClasse(principal, L"Edit");
  if (!o.diretorio.empty() && edit != nullptr) {
    // The system copies this message's text across processes, so a pointer of this process can be
    // given.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(o.diretorio.c_str()));
  }
  // The captions come from the same header the program's windows use, in UTF-8, hence the
  // conversion. The handles are kept for the whole run, as the loop below goes on checking whether
  // the buttons are enabled.
  HWND dlls = PorTexto(principal, L"Button", Larga(janelas::kTextoCheckBox1));
  HWND whatsapp = PorTexto(principal, L"Button", Larga(janelas::kTextoCheckBox2));
  HWND icones = PorTexto(principal, L"Button", Larga(janelas::kTextoCheckBox3));
  HWND downloads = PorTexto(principal, L"Button", Larga(janelas::kTextoDownloads));
  HWND fechar = PorTexto(principal, L"Button", Larga(janelas::kTextoFechar));
  HWND parametros = PorTexto(principal, L"Button", Larga(janelas::kTextoCriarParametros));
  if (o.dlls) Clicar(dlls);
  if (o.whatsapp) Clicar(whatsapp);
  if (o.semIcones) Clicar(icones);
  // The clicks were only posted; this gives the check boxes time to change before the action
  // starts.
  Esperar(200);

  // Without an action the loop below makes a single pass, long enough to report and answer a box
  // already open, and then stops.
  bool agiu = false;
  if (o.downloads) {
    Clicar(downloads);
    agiu = true;
  } else if (o.parametros) {
    Clicar(parametros);
    agiu = true;
  }

  // Watches until the program ends, or until it has been idle for a while after acting.
  std::set<HWND> dialogosVistos;
  std::vector<std::wstring> arquivos;
  std::set<int> posicoes;
  // The lines of the run's progress under the file's name, as they changed, and the window's
  // client height while one was shown.
  std::vector<std::wstring> andamentos;
  int alturaComAndamento = 0;
  bool aguardeVisto = false, aninhado = false, fechouAguarde = false, fimDeSessao = false;
  bool botoesDuranteExecucao = false, acabou = false;
  HWND aguardeAnterior = nullptr;
  DWORD ultimaAtividade = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right even if the tick count wraps: from
  // 0xFFFFFFF0 to 0x10 is 32 ms.
  const DWORD comeco = GetTickCount();
  while (GetTickCount() - comeco < 240000) {
    // Paces the polling at 20 ms as well as noticing the end of the program.
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
      acabou = true;
      break;
    }
    HWND aguarde = Primeira(L"TFrmAguarde");
    if (aguarde != nullptr) {
      ultimaAtividade = GetTickCount();
      if (aguarde != aguardeAnterior) {
        Linha("{\"evento\":\"aguarde\",\"janela\":" + Estado(aguarde) +
              ",\"acima_da_principal\":" + B(Acima(aguarde, principal)) + "}");
        aguardeAnterior = aguarde;
      }
      aguardeVisto = true;
      // Once set it stays set: a single sighting of an enabled button beside the wait window is
      // enough to report.
      if (IsWindowEnabled(downloads) || IsWindowEnabled(fechar)) botoesDuranteExecucao = true;
      HWND rotulo = GetDlgItem(GetDlgItem(aguarde, 1), 3);
      const std::wstring nome = Texto(rotulo);
      // Checked after the read, because a vanished window gives an empty text that would otherwise
      // be recorded as a file name.
      if (!IsWindow(rotulo)) continue;  // the window went while it was read
      // Only changes are recorded: polls that read A, A, B, A leave A, B, A. A name shown for less
      // than one poll may be missed.
      if (arquivos.empty() || arquivos.back() != nome) {
        arquivos.push_back(nome);
        if (arquivos.size() == 3 && !o.capturas.empty()) {
          Capturar(aguarde, o.capturas + L"\\aguarde-windows.bmp");
        }
      }
      HWND linha = GetDlgItem(GetDlgItem(aguarde, 1), 5);
      if (linha != nullptr && IsWindowVisible(linha)) {
        const std::wstring texto = Texto(linha);
        if (andamentos.empty() || andamentos.back() != texto) andamentos.push_back(texto);
        RECT r;
        if (GetClientRect(aguarde, &r)) alturaComAndamento = r.bottom;
      }
      posicoes.insert(static_cast<int>(
          SendMessageW(PorClasse(aguarde, L"msctls_progress32"), 0x0408 /*PBM_GETPOS*/, 0, 0)));
      // The actions below wait until the label has left its initial text, so that they fall in the
      // middle of a run. Each happens once.
      const bool comArquivo = nome != Larga(janelas::kTextoAguarde);
      if (o.fecharAguarde && !fechouAguarde && comArquivo) {
        fechouAguarde = true;
        PostMessageW(aguarde, WM_CLOSE, 0, 0);
        Esperar(300);
        Linha(std::string("{\"evento\":\"aguarde_fechado\",\"ainda_aberta\":") +
              B(IsWindow(aguarde) && IsWindowVisible(aguarde)) + "}");
      }
      if (o.aninhar && !aninhado && comArquivo) {
        aninhado = true;
        Linha("{\"evento\":\"aninhar\",\"arquivo\":" + Json(nome) + "}");
        Clicar(parametros);
      }
      if (o.fimDeSessao && !fimDeSessao && comArquivo) {
        fimDeSessao = true;
        DWORD_PTR resposta = 0;
        // Sent with a time limit, so a program that hangs cannot hang this one. A zero result
        // means no answer came, and `permitiu` is then false because `resposta` starts at zero.
        const LRESULT ok = SendMessageTimeoutW(principal, WM_QUERYENDSESSION, 0, 0,
                                               SMTO_ABORTIFHUNG, 5000, &resposta);
        Linha(std::string("{\"evento\":\"fim_de_sessao\",\"respondeu\":") + B(ok != 0) +
              ",\"permitiu\":" + B(resposta != 0) + "}");
      }
    }
    for (HWND d : Janelas(L"#32770")) {
      // Boxes are remembered by handle, so one that takes a while to close after its answer is not
      // reported or answered twice.
      if (dialogosVistos.count(d) != 0) continue;
      Esperar(150);  // as it settles on the screen
      if (!IsWindow(d)) continue;
      dialogosVistos.insert(d);
      ultimaAtividade = GetTickCount();
      bool icone = false;
      std::string botoes = "[";
      std::wstring texto;
      for (HWND c : Controles(d)) {
        const std::wstring classe = Classe(c);
        const LONG_PTR e = GetWindowLongPtrW(c, GWL_STYLE);
        // The message is taken to be the longest text among the static controls; the icon is a
        // static control too and is told apart by its style.
        if (lstrcmpiW(classe.c_str(), L"Static") == 0) {
          if ((e & SS_TYPEMASK) == SS_ICON) {
            // A box without an icon may still hold the control, empty or hidden.
            if (IsWindowVisible(c) && SendMessageW(c, STM_GETICON, 0, 0) != 0) icone = true;
          } else if (Texto(c).size() > texto.size()) {
            texto = Texto(c);
          }
        } else if (lstrcmpiW(classe.c_str(), L"Button") == 0 && IsWindowVisible(c)) {
          botoes += std::string(botoes.size() > 1 ? "," : "") + Json(Texto(c));
        }
      }
      HWND dono = GetWindow(d, GW_OWNER);
      HWND aguardeAgora = Primeira(L"TFrmAguarde");
      Linha("{\"evento\":\"dialogo\",\"titulo\":" + Json(Texto(d)) + ",\"texto\":" + Json(texto) +
            ",\"icone\":" + B(icone) + ",\"botoes\":" + botoes + "]" +
            ",\"dono\":" + (dono ? Json(Classe(dono)) : std::string("null")) +
            ",\"principal_habilitada\":" + B(IsWindowEnabled(principal)) +
            ",\"aguarde_aberta\":" + B(aguardeAgora != nullptr) +
            ",\"acima_do_aguarde\":" + (aguardeAgora ? B(Acima(d, aguardeAgora)) : "null") + "}");
      // Only a box that has a Yes button gets Yes or No; for the rest the command is OK.
      const int sim = o.nao ? IDNO : IDYES;
      const int id = GetDlgItem(d, IDYES) != nullptr ? sim : IDOK;
      PostMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
    }
    // Forgotten once it is gone, so the next wait window gets its own event even if the system
    // reuses the handle.
    if (aguarde == nullptr && aguardeAnterior != nullptr) aguardeAnterior = nullptr;
    // A run holds the buttons disabled until it has ended: however long a busy machine takes
    // between the wait window and the last dialog, the run is not over until they come back.
    if (o.downloads && downloads != nullptr && IsWindow(downloads) && !IsWindowEnabled(downloads)) {
      ultimaAtividade = GetTickCount();
    }
    const DWORD quieto = GetTickCount() - ultimaAtividade;
    // After an action, 1.5 seconds of quiet end the watch only if a wait window or a box was seen;
    // with neither, the program is given 15 seconds to show one. A box still open keeps the watch
    // going. Quiet for 2 seconds thus ends a run that showed its wait window, but not one that has
    // shown nothing yet.
    if (!agiu || quieto > kQuieto) {
      if (!agiu || !Janelas(L"#32770").empty()) {
        if (!agiu) break;
        continue;
      }
      if (quieto > kQuieto && (aguardeVisto || !dialogosVistos.empty() || quieto > 15000)) break;
    }
  }

  if (agiu) {
    std::string lista = "[";
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
      lista += std::string(i ? "," : "") + Json(arquivos[i]);
    }
    std::string linhas = "[";
    for (std::size_t i = 0; i < andamentos.size(); ++i) {
      linhas += std::string(i ? "," : "") + Json(andamentos[i]);
    }
    // The set of bar positions is reported only by its size, which tells whether the bar moved
    // through several values.
    Linha("{\"evento\":\"execucao\",\"aguarde_visto\":" + std::string(B(aguardeVisto)) +
          ",\"arquivos\":" + lista + "],\"andamentos\":" + linhas +
          "],\"altura_com_andamento\":" + std::to_string(alturaComAndamento) +
          ",\"posicoes_da_barra\":" + std::to_string(posicoes.size()) +
          ",\"botoes_habilitados_durante\":" + B(botoesDuranteExecucao) + "}");
  }
  // Reached after idleness or after the four-minute limit; either way the main window is described
  // as it was left.
  if (!acabou) {
    Linha("{\"evento\":\"ocioso\",\"janela\":" + Estado(principal) + "}");
    if (o.fechar) {
      Clicar(fechar);
      acabou = WaitForSingleObject(pi.hProcess, 15000) == WAIT_OBJECT_0;
    } else {
      acabou = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
    }
  }
  // Still being open is a result, not a failure: it is reported, the program is ended so that it
  // does not outlive the test, and the exit code stays 0.
  if (!acabou) {
    Linha("{\"evento\":\"aberto\"}");
    TerminateProcess(pi.hProcess, 99);
    // Termination is only started by the call above; waiting lets the process be gone before the
    // checks go on to the files.
    WaitForSingleObject(pi.hProcess, 5000);
    return 0;
  }
  DWORD codigo = 0;
  // The process handle stays usable after the program ends, so its exit code can still be read
  // here.
  GetExitCodeProcess(pi.hProcess, &codigo);
  Linha("{\"evento\":\"fim\",\"codigo\":" + std::to_string(codigo) + "}");
  return 0;
}
