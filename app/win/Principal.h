// The main window of the Win32 desktop program (window class "TForm1"): the install directory,
// the three options and the three buttons, on the system's own controls. It exists from
// start-up to the end of the program; closing it ends the message loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Configuracao.h"
#include "InteracaoWin.h"

namespace atualizador {
class ComandoParametros;
}

namespace atualizador::win {

inline constexpr const wchar_t* kClassePrincipal = L"TForm1";

class TForm1 {
 public:
  static void RegistrarClasse(HINSTANCE instancia);

  // `argumento`: the program's first command-line argument (the parameters file name), if any.
  TForm1(std::function<Configuracao()> carregar, std::optional<std::string> argumento);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Janela() const { return janela_; }

  // Shows the window centred on its monitor, with the focus in the edit box.
  void Mostrar();

  // What a run does to the window (its front end calls only these).
  void HabilitarBotoesExecucao(bool habilitar);   // "Downloads" and "Fechar"
  void DefinirStatus(const std::wstring& texto);  // Panel2's caption, painted at once
  void FocarDiretorio();
  // Closes the window once the handler in progress has returned to the message loop.
  void FecharAposTratador();

  // Keys that IsDialogMessage does not give to owner-drawn buttons: Enter presses the focused
  // one, as it does a push button. True when the message was handled.
  static bool PreTraduzir(HWND topo, const MSG& mensagem);

 private:
  static LRESULT CALLBACK Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l);
  LRESULT Tratar(UINT mensagem, WPARAM w, LPARAM l);
  void CriarControles();
  void DefinirFontes();
  void Arrumar();
  void FormCreate();
  const Configuracao& Config();
  void Protegido(const std::function<void()>& tratador);

  void SairClick();
  void BitBtn1Click();
  void EditPathExit();
  void BitBtnCriarParametrosClick();
  LRESULT CorDoControle(HDC dc, HWND controle);

  HWND janela_ = nullptr;
  HWND Panel1 = nullptr;
  HWND Panel2 = nullptr;
  HWND BitBtn1 = nullptr;
  HWND Sair = nullptr;
  HWND Label1 = nullptr;
  HWND EditPath = nullptr;
  HWND Label2 = nullptr;
  HWND CheckBox1 = nullptr;
  HWND CheckBox2 = nullptr;
  HWND CheckBox3 = nullptr;
  HWND BitBtnCriarParametros = nullptr;
  HFONT fonte_ = nullptr;        // Tahoma, the window's
  HFONT fonteLabel2_ = nullptr;  // Tahoma bold
  HFONT fontePanel2_ = nullptr;  // MS Sans Serif, Panel2's and its controls'
  UINT dpi_ = 96;
  HWND focoSalvo_ = nullptr;  // the control that gets the focus back when the window is active

  std::function<Configuracao()> carregar_;
  std::optional<Configuracao> config_;
  std::optional<std::string> argumento_;
  std::wstring Path_;
  InteracaoWin interacao_;
  // The parameters command keeps its connection to the central database between runs.
  std::unique_ptr<ComandoParametros> comandoParametros_;
  int emAtualizacao_ = 0;
  bool fecharAoFim_ = false;
  bool bloqueioDeSessao_ = false;
  std::atomic<bool> cancelar_{false};
};

}  // namespace atualizador::win
