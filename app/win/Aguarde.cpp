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

TFrmAguarde::TFrmAguarde(HWND dono) {
  HINSTANCE instancia = GetModuleHandleW(nullptr);
  dpi_ = DpiDaJanela(dono);
  if (!Criar(kClasseAguarde, false, kEstiloEstendido, W(kTituloAguarde), kEstilo,
             TamanhoDaJanela(kLarguraAguarde, kAlturaAguarde, kEstilo, kEstiloEstendido, dpi_),
             dono)) {
    return;
  }
  dpi_ = DpiDaJanela(Janela());
  fonte_ = Fonte(CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_));
  Panel1 = CriarPainel(Janela(), 1, CorDoTexto::Marinho);
  Label1 = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0,
                           Panel1, reinterpret_cast<HMENU>(2), instancia, nullptr);
  LabelArquivo =
      CreateWindowExW(0, L"STATIC", W(kTextoAguarde).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                      0, 0, 0, 0, Panel1, reinterpret_cast<HMENU>(3), instancia, nullptr);
  ProgressBar1 = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Panel1,
                                 reinterpret_cast<HMENU>(4), instancia, nullptr);
  for (HWND c : {Panel1, Label1, LabelArquivo}) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fonte_.Get()), FALSE);
  }
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, kMaximoBarra);
  SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);
  Arrumar();
  SetTimer(Janela(), kTimer1, kIntervaloAguardeMs, nullptr);
}

TFrmAguarde::~TFrmAguarde() {
  if (Janela() != nullptr) {
    trava_.Prender(false);
    DestroyWindow(Janela());
  }
}

void TFrmAguarde::Arrumar() {
  RECT r;
  GetClientRect(Janela(), &r);
  SetWindowPos(Panel1, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  Posicionar(Label1, kLabel1Aguarde, dpi_);
  Posicionar(ProgressBar1, kProgressBar1, dpi_);
  AjustarLabel();
}

// The label is sized to its text, 13 pixels high at 96 DPI.
void TFrmAguarde::AjustarLabel() {
  const std::wstring texto = TextoDaJanela(LabelArquivo);
  SIZE s{};
  {
    const DcDaJanela dc(LabelArquivo);
    const Selecao fonte(dc.Get(), fonte_.Get());
    GetTextExtentPoint32W(dc.Get(), texto.c_str(), static_cast<int>(texto.size()), &s);
  }
  SetWindowPos(LabelArquivo, nullptr, Escalar(kLabelArquivo.esquerda, dpi_),
               Escalar(kLabelArquivo.topo, dpi_), s.cx, Escalar(kLabelArquivo.altura, dpi_),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFrmAguarde::DefinirArquivo(const std::wstring& nome) {
  if (Janela() == nullptr) return;
  SetWindowTextW(LabelArquivo, nome.c_str());
  AjustarLabel();
  UpdateWindow(Panel1);
}

void TFrmAguarde::Mostrar() {
  if (Janela() == nullptr) return;
  Centralizar(Janela());
  ShowWindow(Janela(), SW_SHOW);
  UpdateWindow(Janela());
}

// The tick: the bar climbs one step, wrapping from 100 to 0. It runs from the loop that
// dispatches the window's messages (the run's wait, a dialog, the main loop), so the windows
// stay responsive around it.
void TFrmAguarde::Timer1Timer() {
  const int posicao = static_cast<int>(SendMessageW(ProgressBar1, PBM_GETPOS, 0, 0));
  SendMessageW(ProgressBar1, PBM_SETPOS, ProximaPosicaoBarra(posicao), 0);
}

LRESULT TFrmAguarde::Tratar(UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    case WM_TIMER:
      if (w == kTimer1) Timer1Timer();
      return 0;
    case WM_CLOSE:  // FormClose
      // Refused while the run holds the window; otherwise a window that is closed goes.
      if (trava_.AceitaFechar()) DestroyWindow(Janela());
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
      Fonte nova(CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_));
      for (HWND c : {Panel1, Label1, LabelArquivo}) {
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(nova.Get()), TRUE);
      }
      fonte_ = std::move(nova);
      const RECT* sugerido = reinterpret_cast<const RECT*>(l);
      SetWindowPos(Janela(), nullptr, sugerido->left, sugerido->top,
                   sugerido->right - sugerido->left, sugerido->bottom - sugerido->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(Janela(), kTimer1);
      return 0;
    default:
      break;
  }
  return Padrao(mensagem, w, l);
}

}  // namespace atualizador::win
