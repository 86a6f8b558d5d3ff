#include "Principal.h"

#include <commctrl.h>

#include <exception>

#include "Atualizacao.h"
#include "ComandoParametros.h"
#include "Controles.h"
#include "Plataforma.h"
#include "Regras.h"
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

HWND Criar(const wchar_t* classe, const std::wstring& texto, DWORD estilo, DWORD estendido,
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

void TForm1::RegistrarClasse(HINSTANCE instancia) {
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = Procedimento;
  classe.hInstance = instancia;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  classe.hIcon = LoadIconW(instancia, MAKEINTRESOURCEW(1));
  classe.hIconSm = static_cast<HICON>(LoadImageW(instancia, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0));
  classe.lpszClassName = kClassePrincipal;
  RegisterClassExW(&classe);
}

TForm1::TForm1(std::function<Configuracao()> carregar, std::optional<std::string> argumento)
    : carregar_(std::move(carregar)), argumento_(std::move(argumento)), interacao_(*this) {
  if (!carregar_) carregar_ = [] { return Configuracao::Carregar(); };
  const UINT dpi = DpiDaJanela(nullptr);
  const SIZE t =
      TamanhoDaJanela(kLarguraPrincipal, kAlturaPrincipal, kEstilo, kEstiloEstendido, dpi);
  janela_ = CreateWindowExW(kEstiloEstendido, kClassePrincipal, W(kTituloPrincipal).c_str(),
                            kEstilo, CW_USEDEFAULT, CW_USEDEFAULT, t.cx, t.cy, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (janela_ == nullptr) return;
  dpi_ = DpiDaJanela(janela_);
  if (dpi_ != dpi) {
    const SIZE s =
        TamanhoDaJanela(kLarguraPrincipal, kAlturaPrincipal, kEstilo, kEstiloEstendido, dpi_);
    SetWindowPos(janela_, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  CriarControles();
  DefinirFontes();
  Arrumar();
  FormCreate();
  focoSalvo_ = EditPath;
}

TForm1::~TForm1() {
  interacao_.FecharAguarde();
  comandoParametros_.reset();
  if (janela_ != nullptr) DestroyWindow(janela_);
  for (HFONT f : {fonte_, fonteLabel2_, fontePanel2_}) {
    if (f != nullptr) DeleteObject(f);
  }
}

// The controls, each on its panel. Within a panel the creation order is the tab order: the
// edit box, "Downloads", "Fechar", the three options, "Criar arquivo Parâmetros".
void TForm1::CriarControles() {
  Panel1 = Criar(kClassePainel, L"", 0, WS_EX_CONTROLPARENT, janela_, kIdPanel1);
  Panel2 = Criar(kClassePainel, L"", 0, WS_EX_CONTROLPARENT, janela_, kIdPanel2);
  SetWindowLongPtrW(Panel2, GWLP_USERDATA, 1);  // its caption in navy

  Label1 = Criar(L"STATIC", W(kTextoLabel1), SS_LEFT | SS_NOPREFIX, 0, Panel1, kIdLabel1);
  EditPath =
      Criar(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, Panel1, kIdEditPath);
  Label2 = Criar(L"STATIC", W(kTextoLabel2), SS_CENTER | SS_NOPREFIX, 0, Panel1, kIdLabel2);

  const DWORD botao = WS_TABSTOP | BS_OWNERDRAW;
  BitBtn1 = Criar(L"BUTTON", W(kTextoDownloads), botao, 0, Panel2, kIdDownloads);
  Sair = Criar(L"BUTTON", W(kTextoFechar), botao, 0, Panel2, kIdFechar);
  const DWORD caixa = WS_TABSTOP | BS_AUTOCHECKBOX;
  CheckBox1 = Criar(L"BUTTON", W(kTextoCheckBox1), caixa, 0, Panel2, kIdCheckBox1);
  CheckBox2 = Criar(L"BUTTON", W(kTextoCheckBox2), caixa, 0, Panel2, kIdCheckBox2);
  CheckBox3 = Criar(L"BUTTON", W(kTextoCheckBox3), caixa, 0, Panel2, kIdCheckBox3);
  BitBtnCriarParametros =
      Criar(L"BUTTON", W(kTextoCriarParametros), botao, 0, Panel2, kIdCriarParametros);

  SendMessageW(CheckBox1, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(CheckBox2, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(CheckBox3, BM_SETCHECK, BST_CHECKED, 0);
}

// The fonts at the window's DPI: the window's Tahoma 8 pt; Label2 in Tahoma 10 pt bold; Panel2
// and the controls on it in "MS Sans Serif" (GDI's substitute where the system lacks it).
void TForm1::DefinirFontes() {
  HFONT antigas[] = {fonte_, fonteLabel2_, fontePanel2_};
  fonte_ = CriarFonte(L"Tahoma", kAlturaFonte, false, dpi_);
  fonteLabel2_ = CriarFonte(L"Tahoma", kAlturaFonteLabel2, true, dpi_);
  fontePanel2_ = CriarFonte(L"MS Sans Serif", kAlturaFontePanel2, false, dpi_);
  auto fonte = [](HWND c, HFONT f) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  };
  for (HWND c : {Panel1, Label1, EditPath}) fonte(c, fonte_);
  fonte(Label2, fonteLabel2_);
  for (HWND c : {Panel2, BitBtn1, Sair, CheckBox1, CheckBox2, CheckBox3, BitBtnCriarParametros}) {
    fonte(c, fontePanel2_);
  }
  for (HFONT f : antigas) {
    if (f != nullptr) DeleteObject(f);
  }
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

void TForm1::FormCreate() {
  try {
    config_ = carregar_();
    Path_ = W(config_->DiretorioInstalacao);
  } catch (const std::exception&) {
    // Shown when a button needs the settings; the window still opens.
    Path_ = W(DiretorioPadrao());
  }
  SetWindowTextW(EditPath, Path_.c_str());
}

const Configuracao& TForm1::Config() {
  if (!config_) config_ = carregar_();
  return *config_;
}

void TForm1::Mostrar() {
  Centralizar(janela_);
  ShowWindow(janela_, SW_SHOW);
  UpdateWindow(janela_);
  SetForegroundWindow(janela_);
  SetFocus(EditPath);
}

void TForm1::HabilitarBotoesExecucao(bool habilitar) {
  EnableWindow(BitBtn1, habilitar);
  EnableWindow(Sair, habilitar);
}

void TForm1::DefinirStatus(const std::wstring& texto) {
  SetWindowTextW(Panel2, texto.c_str());
  UpdateWindow(Panel2);
}

void TForm1::FocarDiretorio() {
  focoSalvo_ = EditPath;
  SetFocus(EditPath);
}

void TForm1::FecharAposTratador() {
  if (emAtualizacao_ > 0) {
    fecharAoFim_ = true;
  } else {
    PostMessageW(janela_, WM_CLOSE, 0, 0);
  }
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

void TForm1::EditPathExit() {
  const std::wstring texto = TextoDaJanela(EditPath);
  const std::u16string aparado = AparaControles(std::u16string(texto.begin(), texto.end()));
  Path_.assign(aparado.begin(), aparado.end());
}

void TForm1::SairClick() {
  PostMessageW(janela_, WM_CLOSE, 0, 0);
}

void TForm1::Protegido(const std::function<void()>& tratador) {
  try {
    tratador();
  } catch (const std::exception& e) {
    interacao_.Excecao(e.what());
  } catch (...) {
    interacao_.Excecao("Erro inesperado.");
  }
}

void TForm1::BitBtn1Click() {
  ++emAtualizacao_;
  Protegido([this] {
    OpcoesAtualizacao opcoes;
    opcoes.Path = U8(Path_);
    opcoes.AtualizaDlls = SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED;
    opcoes.WhatsApp = SendMessageW(CheckBox2, BM_GETCHECK, 0, 0) == BST_CHECKED;
    opcoes.CriarIcones = SendMessageW(CheckBox3, BM_GETCHECK, 0, 0) == BST_CHECKED;
    ExecutarAtualizacao(Config(), interacao_, opcoes, &cancelar_);
  });
  --emAtualizacao_;
  // Whatever way the run ended, its windows are back as they were before it.
  interacao_.FecharAguarde();
  if (emAtualizacao_ == 0) {
    if (bloqueioDeSessao_) {
      ShutdownBlockReasonDestroy(janela_);
      bloqueioDeSessao_ = false;
    }
    if (fecharAoFim_) {
      fecharAoFim_ = false;
      PostMessageW(janela_, WM_CLOSE, 0, 0);
    }
  }
}

void TForm1::BitBtnCriarParametrosClick() {
  Protegido([this] {
    if (!comandoParametros_) {
      comandoParametros_ = std::make_unique<ComandoParametros>(Config(), interacao_);
    }
    comandoParametros_->Executar(argumento_, U8(TextoDaJanela(EditPath)));
  });
}

LRESULT TForm1::CorDoControle(HDC dc, HWND controle) {
  const bool marinho = controle == Label2 || GetParent(controle) == Panel2;
  SetTextColor(dc, marinho ? kMarinho : GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT CALLBACK TForm1::Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  if (mensagem == WM_NCCREATE) {
    auto* criacao = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(criacao->lpCreateParams));
    static_cast<TForm1*>(criacao->lpCreateParams)->janela_ = janela;
  }
  auto* eu = reinterpret_cast<TForm1*>(GetWindowLongPtrW(janela, GWLP_USERDATA));
  if (eu == nullptr) return DefWindowProcW(janela, mensagem, w, l);
  return eu->Tratar(mensagem, w, l);
}

LRESULT TForm1::Tratar(UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int codigo = HIWORD(w);
      if (id == kIdEditPath && codigo == EN_KILLFOCUS) {
        // The focus moving to another control of the window; not the window losing activation
        // (a box, the wait window, another program).
        HWND novo = GetFocus();
        if (novo != nullptr && IsChild(janela_, novo)) EditPathExit();
      } else if (codigo == BN_CLICKED) {
        if (id == kIdDownloads) BitBtn1Click();
        if (id == kIdFechar) SairClick();
        if (id == kIdCriarParametros) BitBtnCriarParametrosClick();
      }
      return 0;
    }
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
        if (foco != nullptr && IsChild(janela_, foco)) focoSalvo_ = foco;
      } else if (focoSalvo_ != nullptr && IsWindow(focoSalvo_)) {
        SetFocus(focoSalvo_);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(w);
      DefinirFontes();
      const RECT* r = reinterpret_cast<const RECT*>(l);
      SetWindowPos(janela_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Arrumar();
      InvalidateRect(janela_, nullptr, TRUE);
      return 0;
    }
    case WM_QUERYENDSESSION:
      // The session ends: a run in progress is cancelled through its failure path (the old
      // executable back), and the session waits for it, told why; the window then closes.
      if (emAtualizacao_ > 0) {
        cancelar_.store(true);
        fecharAoFim_ = true;
        if (!bloqueioDeSessao_) {
          bloqueioDeSessao_ =
              ShutdownBlockReasonCreate(janela_, L"Cancelando a atualização em curso...") != 0;
        }
        return FALSE;
      }
      return TRUE;
    case WM_ENDSESSION:
      if (w != 0 && emAtualizacao_ == 0) DestroyWindow(janela_);
      return 0;
    case WM_CLOSE:
      // While an update run is in progress the window stays: the run still uses it.
      if (emAtualizacao_ > 0) return 0;
      DestroyWindow(janela_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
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
