// What every top-level window of the program shares: its class registered once, the one window
// procedure that finds the C++ object behind a window handle, and the handle's life.
#pragma once

#include <windows.h>

#include <string>

namespace atualizador::win {

// Registers the window class `classe` describes unless this process already has it: the
// program's windows and controls register their classes as they are first created.
void RegistrarClasseUmaVez(const WNDCLASSEXW& classe);

class JanelaBase {
 public:
  JanelaBase(const JanelaBase&) = delete;
  JanelaBase& operator=(const JanelaBase&) = delete;

  // The window; null before Criar, after a failed Criar and once the window is destroyed.
  HWND Janela() const { return janela_; }

 protected:
  JanelaBase() = default;
  // Destroys a window that still exists, without its messages (the derived part is gone): a
  // derived window that handles WM_DESTROY destroys it in its own destructor.
  virtual ~JanelaBase();

  // Registers the class `nome` (once; with the program's icon when `comIcone`) and creates the
  // window on it, `tamanho` in all, bound to this object from its first message (WM_NCCREATE)
  // to its last (WM_NCDESTROY). False when the system refuses it.
  bool Criar(const wchar_t* nome, bool comIcone, DWORD estiloEstendido, const std::wstring& titulo,
             DWORD estilo, SIZE tamanho, HWND dono);

  // Every message of the window but those the procedure keeps for itself.
  virtual LRESULT Tratar(UINT mensagem, WPARAM w, LPARAM l) = 0;
  // The system's handling of a message.
  LRESULT Padrao(UINT mensagem, WPARAM w, LPARAM l) {
    return DefWindowProcW(janela_, mensagem, w, l);
  }

 private:
  static LRESULT CALLBACK Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l);

  HWND janela_ = nullptr;
};

}  // namespace atualizador::win
