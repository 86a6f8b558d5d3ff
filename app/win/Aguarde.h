// The wait window that every update run creates, shows while it downloads and releases
// (window class "TFrmAguarde"): a small always-on-top window naming the file being fetched over
// a bar that sweeps on a 100 ms timer to show that the program is alive (it measures nothing).
#pragma once

#include <windows.h>

#include <string>

#include "Regras.h"

namespace atualizador::win {

inline constexpr const wchar_t* kClasseAguarde = L"TFrmAguarde";

class TFrmAguarde {
 public:
  static void RegistrarClasse(HINSTANCE instancia);

  // Creates the window (its timer starts), owned by `dono` (the main window: one taskbar
  // button, and the wait window always above it). Not shown yet.
  explicit TFrmAguarde(HWND dono);
  ~TFrmAguarde();  // destroys the window if it still exists
  TFrmAguarde(const TFrmAguarde&) = delete;
  TFrmAguarde& operator=(const TFrmAguarde&) = delete;

  HWND Janela() const { return janela_; }

  // Writes the name of the file being fetched; the label widens with it.
  void DefinirArquivo(const std::wstring& nome);
  // While a run holds the window, close requests are refused.
  void Prender(bool preso) { trava_.Prender(preso); }
  // Shows the window centred on the screen, without blocking the main window.
  void Mostrar();

 private:
  static LRESULT CALLBACK Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l);
  LRESULT Tratar(UINT mensagem, WPARAM w, LPARAM l);
  void Arrumar();
  void AjustarLabel();
  void Timer1Timer();

  HWND janela_ = nullptr;
  HWND Panel1 = nullptr;
  HWND Label1 = nullptr;
  HWND LabelArquivo = nullptr;
  HWND ProgressBar1 = nullptr;
  HFONT fonte_ = nullptr;
  UINT dpi_ = 96;
  janelas::TravaAguarde trava_;
};

}  // namespace atualizador::win
