/*
 * Binds a C++ object to its window by carrying the object's pointer through window creation into
 * the window's user data. Criar hands the pointer over, Procedimento stores it and routes later
 * messages to Tratar, and either the window's last message or the destructor breaks the link.
 */
#include "JanelaBase.h"

namespace atualizador::win {

void RegistrarClasseUmaVez(const WNDCLASSEXW& classe) {
  WNDCLASSEXW existente{};
  existente.cbSize = sizeof existente;
  // The first registration of a name wins: a later call with another icon or brush changes
  // nothing.
  if (GetClassInfoExW(classe.hInstance, classe.lpszClassName, &existente)) return;
  RegisterClassExW(&classe);
}

JanelaBase::~JanelaBase() {
  if (janela_ == nullptr) return;
  // Unlinked before DestroyWindow, so its messages go to DefWindowProcW; Tratar is pure virtual by
  // now.
  SetWindowLongPtrW(janela_, GWLP_USERDATA, 0);
  HWND janela = janela_;
  janela_ = nullptr;
  DestroyWindow(janela);
}

bool JanelaBase::Criar(const wchar_t* nome, bool comIcone, DWORD estiloEstendido,
                       const std::wstring& titulo, DWORD estilo, SIZE tamanho, HWND dono) {
  HINSTANCE instancia = GetModuleHandleW(nullptr);
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = Procedimento;
  classe.hInstance = instancia;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  classe.lpszClassName = nome;
  if (comIcone) {
    classe.hIcon = LoadIconW(instancia, MAKEINTRESOURCEW(1));
    classe.hIconSm = static_cast<HICON>(LoadImageW(instancia, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0));
  }
  RegistrarClasseUmaVez(classe);
  return CreateWindowExW(estiloEstendido, nome, titulo.c_str(), estilo, CW_USEDEFAULT,
                         CW_USEDEFAULT, tamanho.cx, tamanho.cy, dono, nullptr, instancia,
                         this) != nullptr;
}

LRESULT CALLBACK JanelaBase::Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  if (mensagem == WM_NCCREATE) {
    auto* criacao = reinterpret_cast<CREATESTRUCTW*>(l);
    auto* eu = static_cast<JanelaBase*>(criacao->lpCreateParams);
    SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(eu));
    // Set before CreateWindowExW returns, because Tratar and Padrao already need the handle during
    // creation.
    eu->janela_ = janela;
  }
  auto* eu = reinterpret_cast<JanelaBase*>(GetWindowLongPtrW(janela, GWLP_USERDATA));
  // Messages such as WM_GETMINMAXINFO can precede WM_NCCREATE, when no object is linked yet.
  if (eu == nullptr) return DefWindowProcW(janela, mensagem, w, l);
  if (mensagem == WM_NCDESTROY) {
    // The window's last message: the object lets go of it.
    SetWindowLongPtrW(janela, GWLP_USERDATA, 0);
    const LRESULT r = eu->Tratar(mensagem, w, l);
    // Cleared only after Tratar, since Padrao passes janela_ to the system.
    eu->janela_ = nullptr;
    return r;
  }
  return eu->Tratar(mensagem, w, l);
}

}  // namespace atualizador::win
