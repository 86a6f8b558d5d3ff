#include "Aguarde.h"

#include <commctrl.h>

#include "Controles.h"
#include "Win32.h"

namespace atualizador::win {
namespace {

using namespace janelas;

constexpr UINT_PTR kTimer1 = 1;
constexpr DWORD kEstilo = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kEstiloEstendido = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

}  // namespace

void TFrmAguarde::RegistrarClasse(HINSTANCE instancia) {
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = Procedimento;
  classe.hInstance = instancia;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  classe.lpszClassName = kClasseAguarde;
  RegisterClassExW(&classe);
}

TFrmAguarde::TFrmAguarde(HWND dono) {
  HINSTANCE instancia = GetModuleHandleW(nullptr);
  dpi_ = DpiDaJanela(dono);
  const SIZE tamanho =
      TamanhoDaJanela(kLarguraAguarde, kAlturaAguarde, kEstilo, kEstiloEstendido, dpi_);
  janela_ = CreateWindowExW(kEstiloEstendido, kClasseAguarde, W(kTituloAguarde).c_str(), kEstilo,
                            CW_USEDEFAULT, CW_USEDEFAULT, tamanho.cx, tamanho.cy, dono, nullptr,
                            instancia, this);
  if (janela_ == nullptr) return;
  dpi_ = DpiDaJanela(janela_);
  fonte_ = CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_);
  Panel1 = CreateWindowExW(WS_EX_CONTROLPARENT, kClassePainel, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0,
                           0, janela_, reinterpret_cast<HMENU>(1), instancia, nullptr);
  Label1 = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0,
                           Panel1, reinterpret_cast<HMENU>(2), instancia, nullptr);
  LabelArquivo =
      CreateWindowExW(0, L"STATIC", W(kTextoAguarde).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                      0, 0, 0, 0, Panel1, reinterpret_cast<HMENU>(3), instancia, nullptr);
  ProgressBar1 = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Panel1,
                                 reinterpret_cast<HMENU>(4), instancia, nullptr);
  for (HWND c : {Panel1, Label1, LabelArquivo}) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fonte_), FALSE);
  }
  SetWindowLongPtrW(Panel1, GWLP_USERDATA, 1);  // navy
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, kMaximoBarra);
  SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);
  Arrumar();
  SetTimer(janela_, kTimer1, kIntervaloAguardeMs, nullptr);
}

TFrmAguarde::~TFrmAguarde() {
  if (janela_ != nullptr) {
    trava_.Prender(false);
    DestroyWindow(janela_);
  }
  if (fonte_ != nullptr) DeleteObject(fonte_);
}

void TFrmAguarde::Arrumar() {
  RECT r;
  GetClientRect(janela_, &r);
  SetWindowPos(Panel1, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  Posicionar(Label1, {9, 4, 3, 13}, dpi_);
  Posicionar(ProgressBar1, kProgressBar1, dpi_);
  AjustarLabel();
}

// The label is sized to its text, 13 pixels high at 96 DPI.
void TFrmAguarde::AjustarLabel() {
  const std::wstring texto = TextoDaJanela(LabelArquivo);
  HDC dc = GetDC(LabelArquivo);
  HGDIOBJ antiga = SelectObject(dc, fonte_);
  SIZE s{};
  GetTextExtentPoint32W(dc, texto.c_str(), static_cast<int>(texto.size()), &s);
  SelectObject(dc, antiga);
  ReleaseDC(LabelArquivo, dc);
  SetWindowPos(LabelArquivo, nullptr, Escalar(kLabelArquivo.esquerda, dpi_),
               Escalar(kLabelArquivo.topo, dpi_), s.cx, Escalar(kLabelArquivo.altura, dpi_),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFrmAguarde::DefinirArquivo(const std::wstring& nome) {
  if (janela_ == nullptr) return;
  SetWindowTextW(LabelArquivo, nome.c_str());
  AjustarLabel();
  UpdateWindow(Panel1);
}

void TFrmAguarde::Mostrar() {
  if (janela_ == nullptr) return;
  Centralizar(janela_);
  ShowWindow(janela_, SW_SHOW);
  UpdateWindow(janela_);
}

// The tick: the bar climbs one step, wrapping from 100 to 0. It runs from the loop that
// dispatches the window's messages (the run's wait, a dialog, the main loop), so the windows
// stay responsive around it.
void TFrmAguarde::Timer1Timer() {
  const int posicao = static_cast<int>(SendMessageW(ProgressBar1, PBM_GETPOS, 0, 0));
  SendMessageW(ProgressBar1, PBM_SETPOS, ProximaPosicaoBarra(posicao), 0);
}

LRESULT CALLBACK TFrmAguarde::Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  if (mensagem == WM_NCCREATE) {
    auto* criacao = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(criacao->lpCreateParams));
    static_cast<TFrmAguarde*>(criacao->lpCreateParams)->janela_ = janela;
  }
  auto* eu = reinterpret_cast<TFrmAguarde*>(GetWindowLongPtrW(janela, GWLP_USERDATA));
  if (eu == nullptr) return DefWindowProcW(janela, mensagem, w, l);
  return eu->Tratar(mensagem, w, l);
}

LRESULT TFrmAguarde::Tratar(UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    case WM_TIMER:
      if (w == kTimer1) Timer1Timer();
      return 0;
    case WM_CLOSE:  // FormClose
      // Refused while the run holds the window; otherwise a window that is closed goes.
      if (trava_.AceitaFechar()) DestroyWindow(janela_);
      return 0;
    case WM_SIZE:
      if (Panel1 != nullptr) Arrumar();
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(w);
      SetTextColor(dc, kMarinho);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(w);
      HFONT nova = CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_);
      for (HWND c : {Panel1, Label1, LabelArquivo}) {
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(nova), TRUE);
      }
      DeleteObject(fonte_);
      fonte_ = nova;
      const RECT* sugerido = reinterpret_cast<const RECT*>(l);
      SetWindowPos(janela_, nullptr, sugerido->left, sugerido->top,
                   sugerido->right - sugerido->left, sugerido->bottom - sugerido->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(janela_, kTimer1);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(janela_, GWLP_USERDATA, 0);
      janela_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(janela_, mensagem, w, l);
}

}  // namespace atualizador::win
