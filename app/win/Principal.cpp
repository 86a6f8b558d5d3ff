#include "Principal.h"

#include <commctrl.h>

#include <exception>

#include "Controles.h"
#include "LacoDeMensagens.h"
#include "Win32.h"

namespace atualizador::win {
namespace {

using namespace janelas;

// A fixed dialog frame with a caption and no system menu, hence no border icons at all.
constexpr DWORD kEstilo = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kEstiloEstendido = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

enum Id : int {
  kIdPanel1 = 100,
  kIdPanel2,
  kIdLabel1,
  kIdEditPath,
  kIdLabel2,
  kIdCheckBox1,
  kIdCheckBox2,
  kIdCheckBox3,
  kIdCriarParametros,
  kIdDownloads,
  kIdFechar,
};

HWND CriarControle(const wchar_t* classe, const std::wstring& texto, DWORD estilo, DWORD estendido,
                   HWND pai, int id) {
  return CreateWindowExW(estendido, classe, texto.c_str(), WS_CHILD | WS_VISIBLE | estilo, 0, 0, 0,
                         0, pai, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

bool EhBotaoComGlifo(HWND controle) {
  wchar_t classe[16] = {};
  GetClassNameW(controle, classe, 16);
  return lstrcmpiW(classe, L"Button") == 0 &&
         (GetWindowLongPtrW(controle, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

}  // namespace

TForm1::TForm1(std::function<Configuracao()> carregar, std::optional<std::string> argumento)
    : despertar_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      controlador_(*this, std::move(carregar), std::move(argumento)) {
  const UINT dpi = DpiDaJanela(nullptr);
  if (!Criar(kClassePrincipal, true, kEstiloEstendido, W(kTituloPrincipal), kEstilo,
             TamanhoDaJanela(kLarguraPrincipal, kAlturaPrincipal, kEstilo, kEstiloEstendido, dpi),
             nullptr)) {
    return;
  }
  dpi_ = DpiDaJanela(Janela());
  if (dpi_ != dpi) {
    const SIZE s =
        TamanhoDaJanela(kLarguraPrincipal, kAlturaPrincipal, kEstilo, kEstiloEstendido, dpi_);
    SetWindowPos(Janela(), nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  CriarControles();
  DefinirFontes();
  Arrumar();
  controlador_.Iniciar();
  focoSalvo_ = EditPath;
}

TForm1::~TForm1() {
  controlador_.FecharAguarde();
  if (Janela() != nullptr) DestroyWindow(Janela());
  if (despertar_ != nullptr) CloseHandle(despertar_);
}

// The controls, each on its panel. Within a panel the creation order is the tab order: the
// edit box, "Downloads", "Fechar", the three options, "Criar arquivo Parâmetros".
void TForm1::CriarControles() {
  Panel1 = CriarPainel(Janela(), kIdPanel1, CorDoTexto::Janela);
  Panel2 = CriarPainel(Janela(), kIdPanel2, CorDoTexto::Marinho);

  Label1 = CriarControle(L"STATIC", W(kTextoLabel1), SS_LEFT | SS_NOPREFIX, 0, Panel1, kIdLabel1);
  EditPath = CriarControle(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, Panel1,
                           kIdEditPath);
  Label2 = CriarControle(L"STATIC", W(kTextoLabel2), SS_CENTER | SS_NOPREFIX, 0, Panel1, kIdLabel2);

  const DWORD botao = WS_TABSTOP | BS_OWNERDRAW;
  BitBtn1 = CriarControle(L"BUTTON", W(kTextoDownloads), botao, 0, Panel2, kIdDownloads);
  Sair = CriarControle(L"BUTTON", W(kTextoFechar), botao, 0, Panel2, kIdFechar);
  const DWORD caixa = WS_TABSTOP | BS_AUTOCHECKBOX;
  CheckBox1 = CriarControle(L"BUTTON", W(kTextoCheckBox1), caixa, 0, Panel2, kIdCheckBox1);
  CheckBox2 = CriarControle(L"BUTTON", W(kTextoCheckBox2), caixa, 0, Panel2, kIdCheckBox2);
  CheckBox3 = CriarControle(L"BUTTON", W(kTextoCheckBox3), caixa, 0, Panel2, kIdCheckBox3);
  BitBtnCriarParametros =
      CriarControle(L"BUTTON", W(kTextoCriarParametros), botao, 0, Panel2, kIdCriarParametros);

  SendMessageW(CheckBox1, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(CheckBox2, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(CheckBox3, BM_SETCHECK, BST_CHECKED, 0);
}

// The fonts at the window's DPI: the window's Tahoma 8 pt; Label2 in Tahoma 10 pt bold; Panel2
// and the controls on it in "MS Sans Serif" (GDI's substitute where the system lacks it). The
// old fonts go once the controls hold the new ones.
void TForm1::DefinirFontes() {
  Fonte fonte(CriarFonte(L"Tahoma", kAlturaFonte, false, dpi_));
  Fonte fonteLabel2(CriarFonte(L"Tahoma", kAlturaFonteLabel2, true, dpi_));
  Fonte fontePanel2(CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_));
  auto definir = [](HWND c, const Fonte& f) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(f.Get()), TRUE);
  };
  for (HWND c : {Panel1, Label1, EditPath}) definir(c, fonte);
  definir(Label2, fonteLabel2);
  for (HWND c : {Panel2, BitBtn1, Sair, CheckBox1, CheckBox2, CheckBox3, BitBtnCriarParametros}) {
    definir(c, fontePanel2);
  }
  fonte_ = std::move(fonte);
  fonteLabel2_ = std::move(fonteLabel2);
  fontePanel2_ = std::move(fontePanel2);
}

// The 96-DPI layout at the window's DPI. Panel2 is docked at the bottom and Panel1 fills the
// rest; on Panel1 the heading and the edit box are docked at the top; on Panel2 the three
// buttons at the right edge.
void TForm1::Arrumar() {
  Posicionar(Panel1, kPanel1, dpi_);
  Posicionar(Panel2, kPanel2, dpi_);
  Posicionar(Label1, kLabel1, dpi_);
  Posicionar(EditPath, kEditPath, dpi_);
  Posicionar(Label2, kLabel2, dpi_);
  Posicionar(CheckBox1, kCheckBox1, dpi_);
  Posicionar(CheckBox2, kCheckBox2, dpi_);
  Posicionar(CheckBox3, kCheckBox3, dpi_);
  Posicionar(BitBtnCriarParametros, kCriarParametros, dpi_);
  Posicionar(BitBtn1, kDownloads, dpi_);
  Posicionar(Sair, kFechar, dpi_);
}

void TForm1::Mostrar() {
  Centralizar(Janela());
  ShowWindow(Janela(), SW_SHOW);
  UpdateWindow(Janela());
  SetForegroundWindow(Janela());
  SetFocus(EditPath);
}

bool TForm1::PreTraduzir(HWND topo, const MSG& mensagem) {
  if (mensagem.message != WM_KEYDOWN || mensagem.wParam != VK_RETURN) return false;
  wchar_t classe[16] = {};
  GetClassNameW(topo, classe, 16);
  if (lstrcmpW(classe, kClassePrincipal) != 0) return false;
  HWND foco = GetFocus();
  if (foco == nullptr || !IsChild(topo, foco) || !EhBotaoComGlifo(foco)) return false;
  if (IsWindowEnabled(foco)) SendMessageW(foco, BM_CLICK, 0, 0);
  return true;
}

std::string TForm1::TextoDiretorio() const {
  return U8(TextoDaJanela(EditPath));
}

void TForm1::MostrarDiretorio(const std::string& texto) {
  SetWindowTextW(EditPath, W(texto).c_str());
}

janelas::OpcoesMarcadas TForm1::Opcoes() const {
  auto marcada = [](HWND caixa) { return SendMessageW(caixa, BM_GETCHECK, 0, 0) == BST_CHECKED; };
  return {marcada(CheckBox1), marcada(CheckBox2), marcada(CheckBox3)};
}

void TForm1::HabilitarBotoesExecucao(bool habilitar) {
  EnableWindow(BitBtn1, habilitar);
  EnableWindow(Sair, habilitar);
}

void TForm1::DefinirStatus(const std::string& texto) {
  SetWindowTextW(Panel2, W(texto).c_str());
  UpdateWindow(Panel2);
}

void TForm1::FocarDiretorio() {
  focoSalvo_ = EditPath;
  SetFocus(EditPath);
}

void TForm1::Fechar(Quando) {
  // A posted close: it comes back through the loop, which is where a close may be refused.
  PostMessageW(Janela(), WM_CLOSE, 0, 0);
}

bool TForm1::MostrarDialogo(janelas::TipoDialogo tipo, const std::string& texto) {
  const janelas::AparenciaDialogo aparencia = janelas::Aparencia(tipo);
  UINT estilo = aparencia.simNao ? MB_YESNO | MB_DEFBUTTON1 : MB_OK;
  switch (aparencia.icone) {
    case janelas::IconeDialogo::Nenhum:
      break;
    case janelas::IconeDialogo::Erro:
      estilo |= MB_ICONERROR;
      break;
    case janelas::IconeDialogo::Pergunta:
      estilo |= MB_ICONQUESTION;
      break;
  }
  // Owned by the window on top: the wait window while a run shows it (an owned window is always
  // above its owner, so the on-top wait window never hides the box), else the main window. Both
  // are disabled while the box is up, as for any modal box of the program.
  HWND principal = Janela();
  HWND aguarde = aguarde_ ? aguarde_->Janela() : nullptr;
  HWND dono = aguarde != nullptr ? aguarde : principal;
  const bool desabilitarPrincipal =
      dono != principal && principal != nullptr && IsWindowEnabled(principal);
  if (desabilitarPrincipal) EnableWindow(principal, FALSE);
  const int resposta = MessageBoxW(dono, W(janelas::TextoExibido(texto)).c_str(),
                                   W(aparencia.titulo).c_str(), estilo | MB_SETFOREGROUND);
  if (desabilitarPrincipal && IsWindow(principal)) EnableWindow(principal, TRUE);
  return resposta == IDYES || resposta == IDOK;
}

void TForm1::Aguarde(const std::optional<std::string>& arquivo) {
  if (!arquivo) {
    aguarde_.reset();
    return;
  }
  const std::wstring nome = W(*arquivo);
  if (!aguarde_) {
    aguarde_ = std::make_unique<TFrmAguarde>(Janela());
    aguarde_->Prender(true);
    aguarde_->Mostrar();
    if (nome == W(kTextoAguarde)) return;  // its label's own text
  }
  aguarde_->DefinirArquivo(nome);
}

void TForm1::AndamentoAguarde(int posicao, const std::string& linha) {
  if (aguarde_) aguarde_->DefinirAndamento(posicao, W(linha));
}

void TForm1::Beep() {
  MessageBeep(0);
}

void TForm1::ProcessarEventos() {
  DespacharPendentes();
}

void TForm1::ProcessarEventosAte(const std::function<bool()>& pronto) {
  // Sleeps until a message comes or another thread calls Despertar; MWMO_INPUTAVAILABLE also
  // wakes for messages that an earlier peek saw but left in the queue.
  while (!pronto()) {
    MsgWaitForMultipleObjectsEx(1, &despertar_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DespacharPendentes();
  }
}

void TForm1::Despertar() {
  SetEvent(despertar_);
}

void TForm1::Comando(int id, int codigo) {
  if (id == kIdEditPath && codigo == EN_KILLFOCUS) {
    // The focus moving to another control of the window; not the window losing activation
    // (a box, the wait window, another program).
    HWND novo = GetFocus();
    if (novo != nullptr && IsChild(Janela(), novo)) controlador_.DiretorioEditado();
  } else if (codigo == BN_CLICKED) {
    if (id == kIdDownloads) {
      controlador_.Downloads();
      // The session waited for the run, told why; it may end now.
      if (!controlador_.EmAtualizacao() && bloqueioDeSessao_) {
        ShutdownBlockReasonDestroy(Janela());
        bloqueioDeSessao_ = false;
      }
    }
    if (id == kIdFechar) controlador_.Sair();
    if (id == kIdCriarParametros) controlador_.CriarParametros();
  }
}

LRESULT TForm1::CorDoControle(HDC dc, HWND controle) {
  const bool marinho = controle == Label2 || GetParent(controle) == Panel2;
  SetTextColor(dc, marinho ? kMarinho : GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// The session ends: a run in progress is cancelled through its failure path (the old executable
// back), and the session waits for it, told why; the window then closes.
LRESULT TForm1::FimDaSessao() {
  if (!controlador_.EmAtualizacao()) return TRUE;
  controlador_.PedirEncerramento();
  if (!bloqueioDeSessao_) {
    bloqueioDeSessao_ =
        ShutdownBlockReasonCreate(Janela(), L"Cancelando a atualização em curso...") != 0;
  }
  return FALSE;
}

LRESULT TForm1::Tratar(UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    case WM_COMMAND:
      Comando(LOWORD(w), HIWORD(w));
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (item->CtlType != ODT_BUTTON) break;
      DesenharBotao(*item, item->hwndItem == Sair ? GlifoBotao::Fechar : GlifoBotao::Confirmar,
                    dpi_);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return CorDoControle(reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l));
    case WM_ACTIVATE:
      // A plain window does not keep its focused control as a dialog does: kept here.
      if (LOWORD(w) == WA_INACTIVE) {
        HWND foco = GetFocus();
        if (foco != nullptr && IsChild(Janela(), foco)) focoSalvo_ = foco;
      } else if (focoSalvo_ != nullptr && IsWindow(focoSalvo_)) {
        SetFocus(focoSalvo_);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(w);
      DefinirFontes();
      const RECT* r = reinterpret_cast<const RECT*>(l);
      SetWindowPos(Janela(), nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Arrumar();
      InvalidateRect(Janela(), nullptr, TRUE);
      return 0;
    }
    case WM_QUERYENDSESSION:
      return FimDaSessao();
    case WM_ENDSESSION:
      if (w != 0 && !controlador_.EmAtualizacao()) DestroyWindow(Janela());
      return 0;
    case WM_CLOSE:
      // While an update run is in progress the window stays: the run still uses it.
      if (controlador_.PodeFechar()) DestroyWindow(Janela());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return Padrao(mensagem, w, l);
}

}  // namespace atualizador::win
