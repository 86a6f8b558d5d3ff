/*
 * Builds the wait window of an update run from plain Win32 controls on one panel and keeps them
 * laid out as text, progress and DPI change. A timer started in the constructor sweeps the bar
 * until DefinirAndamento sets andamento_; from then on the bar shows only the run's own figures.
 * Window messages arrive in Tratar, including the colour requests that the panel passes up from
 * its labels. Layout measures are scaled with dpi_ when a control is placed, so dpi_ has to be
 * current before Arrumar runs.
 */
#include "Aguarde.h"

#include <commctrl.h>

#include <algorithm>

#include "Controles.h"
#include "Win32.h"

namespace atualizador::win {
namespace {

using namespace janelas;

constexpr UINT_PTR kTimer1 = 1;
// Without WS_SYSMENU the caption has no close button, but WM_CLOSE can still arrive and is
// answered in Tratar.
constexpr DWORD kEstilo = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kEstiloEstendido = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

}  // namespace

TFrmAguarde::TFrmAguarde(HWND dono) {
  HINSTANCE instancia = GetModuleHandleW(nullptr);
  // The owner's DPI serves only to size the window for its creation; it is read again from the
  // window itself, which may be on another monitor.
  dpi_ = DpiDaJanela(dono);
  if (!Criar(kClasseAguarde, false, kEstiloEstendido, W(kTituloAguarde), kEstilo,
             TamanhoDaJanela(kLarguraAguarde, kAlturaAguarde, kEstilo, kEstiloEstendido, dpi_),
             dono)) {
    // On failure the child handles stay null and no timer is started.
    return;
  }
  dpi_ = DpiDaJanela(Janela());
  fonte_ = Fonte(CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_));
  Panel1 = CriarPainel(Janela(), 1, CorDoTexto::Marinho);
  // SS_NOPREFIX keeps an ampersand in a text as a character instead of turning it into an
  // underline.
  Label1 = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0,
                           Panel1, reinterpret_cast<HMENU>(2), instancia, nullptr);
  LabelArquivo =
      CreateWindowExW(0, L"STATIC", W(kTextoAguarde).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                      0, 0, 0, 0, Panel1, reinterpret_cast<HMENU>(3), instancia, nullptr);
  // Created without WS_VISIBLE: the first DefinirAndamento shows it and makes room for it.
  LabelAndamento = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0, Panel1,
                                   reinterpret_cast<HMENU>(5), instancia, nullptr);
  ProgressBar1 = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Panel1,
                                 reinterpret_cast<HMENU>(4), instancia, nullptr);
  // The bar is left out because it draws no text. No redraw is requested, since the window is not
  // shown yet.
  for (HWND c : {Panel1, Label1, LabelArquivo, LabelAndamento}) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fonte_.Get()), FALSE);
  }
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, kMaximoBarra);
  SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);
  Arrumar();
  SetTimer(Janela(), kTimer1, kIntervaloAguardeMs, nullptr);
}

// The window is destroyed in the destructor's body, while Tratar is still this class's override,
// so WM_DESTROY stops the timer, and while fonte_ still exists for the controls using it.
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
  // A copy, shifted before scaling, so the bar makes room for the progress line once there is one.
  Retangulo barra = kProgressBar1;
  if (andamento_) barra.topo += kAlturaLinhaAndamento;
  Posicionar(ProgressBar1, barra, dpi_);
  AjustarLabel();
}

// Measures with fonte_ selected, because a window's DC does not start with the font set by
// WM_SETFONT. The result is already in device pixels, so callers must not scale it again.
int TFrmAguarde::LarguraDoTexto(HWND label) const {
  const std::wstring texto = TextoDaJanela(label);
  SIZE s{};
  const DcDaJanela dc(label);
  const Selecao fonte(dc.Get(), fonte_.Get());
  GetTextExtentPoint32W(dc.Get(), texto.c_str(), static_cast<int>(texto.size()), &s);
  return s.cx;
}

// The labels are sized to their text, 13 pixels high at 96 DPI.
void TFrmAguarde::AjustarLabel() {
  SetWindowPos(LabelArquivo, nullptr, Escalar(kLabelArquivo.esquerda, dpi_),
               Escalar(kLabelArquivo.topo, dpi_), LarguraDoTexto(LabelArquivo),
               Escalar(kLabelArquivo.altura, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(LabelAndamento, nullptr, Escalar(kLabelAndamento.esquerda, dpi_),
               Escalar(kLabelAndamento.topo, dpi_), LarguraDoTexto(LabelAndamento),
               Escalar(kLabelAndamento.altura, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFrmAguarde::DefinirAndamento(int posicao, const std::wstring& linha) {
  if (Janela() == nullptr) return;
  const bool primeira = !andamento_;
  andamento_ = true;
  // Out-of-range positions are pinned to the ends: -5 becomes 0.
  SendMessageW(ProgressBar1, PBM_SETPOS, std::clamp(posicao, 0, kMaximoBarra), 0);
  // A repeated line needs no new layout. The first call goes on even if the texts are equal,
  // because the label still has to be shown and the window made taller.
  if (!primeira && TextoDaJanela(LabelAndamento) == linha) return;
  SetWindowTextW(LabelAndamento, linha.c_str());
  RECT cliente;
  GetClientRect(Janela(), &cliente);
  int largura = cliente.right;
  int altura = cliente.bottom;
  // Wide enough for the line, never narrower than it was; one line taller the first time.
  largura = std::max(largura,
                     Escalar(2 * kLabelAndamento.esquerda, dpi_) + LarguraDoTexto(LabelAndamento));
  if (primeira) {
    altura += Escalar(kAlturaLinhaAndamento, dpi_);
    ShowWindow(LabelAndamento, SW_SHOWNA);
  }
  if (largura != cliente.right || altura != cliente.bottom) {
    // The frame stays as it is: the window grows by what its client area grows.
    RECT janela;
    GetWindowRect(Janela(), &janela);
    // With a client area 300 wide in a 316 wide window, a line needing 340 gives 316 + 340 - 300 =
    // 356. SWP_NOMOVE keeps the upper-left corner, so the window grows to the right and downwards.
    SetWindowPos(Janela(), nullptr, 0, 0, janela.right - janela.left + largura - cliente.right,
                 janela.bottom - janela.top + altura - cliente.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Needed even when the size did not change and no WM_SIZE came, since the label's text did.
  Arrumar();
  // Paints the panel now instead of waiting for the message loop to run out of other messages.
  UpdateWindow(Panel1);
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

// The tick: while nothing is known the bar climbs one step, wrapping from 100 to 0. It runs from
// the loop that dispatches the window's messages (the run's wait, a dialog, the main loop), so
// the windows stay responsive around it.
void TFrmAguarde::Timer1Timer() {
  // The timer keeps ticking after progress is known; this test keeps it from overwriting the real
  // position.
  if (andamento_) return;
  // The control itself holds the sweep's position, so there is no separate counter to keep in
  // step.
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
      // WM_SIZE can arrive while the window is still being created, before there is a panel to lay
      // out.
      if (Panel1 != nullptr) Arrumar();
      return 0;
    // The labels' parent is Panel1, which forwards this message here. The returned brush is a
    // system one and must not be deleted.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(w);
      SetTextColor(dc, kMarinho);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(w);
      // The new font is given to all the text controls before the move assignment replaces the old
      // one, so none is left with a deleted handle.
      Fonte nova(CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_));
      for (HWND c : {Panel1, Label1, LabelArquivo, LabelAndamento}) {
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(nova.Get()), TRUE);
      }
      fonte_ = std::move(nova);
      const RECT* sugerido = reinterpret_cast<const RECT*>(l);
      // Takes the rectangle Windows proposes for the new DPI; the WM_SIZE that follows a change of
      // size lays the controls out with the new dpi_.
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
