// The wait window that every update run creates, shows while it downloads and releases
// (window class "TFrmAguarde"): a small always-on-top window naming the file being fetched over
// a bar that sweeps on a 100 ms timer to show that the program is alive (it measures nothing).
#pragma once

#include <windows.h>

#include <string>

#include "Gdi.h"
#include "JanelaBase.h"
#include "Regras.h"

namespace atualizador::win {

inline constexpr const wchar_t* kClasseAguarde = L"TFrmAguarde";

class TFrmAguarde final : public JanelaBase {
 public:
  // Creates the window (its timer starts), owned by `dono` (the main window: one taskbar
  // button, and the wait window always above it). Not shown yet.
  explicit TFrmAguarde(HWND dono);
  ~TFrmAguarde() override;  // destroys the window if it still exists

  // Writes the name of the file being fetched; the label widens with it.
  void DefinirArquivo(const std::wstring& nome);
  // While a run holds the window, close requests are refused.
  void Prender(bool preso) { trava_.Prender(preso); }
  // Shows the window centred on the screen, without blocking the main window.
  void Mostrar();

 private:
  LRESULT Tratar(UINT mensagem, WPARAM w, LPARAM l) override;
  void Arrumar();
  void AjustarLabel();
  void Timer1Timer();

  HWND Panel1 = nullptr;
  HWND Label1 = nullptr;
  HWND LabelArquivo = nullptr;
  HWND ProgressBar1 = nullptr;
  Fonte fonte_;
  UINT dpi_ = 96;
  janelas::TravaAguarde trava_;
};

}  // namespace atualizador::win
