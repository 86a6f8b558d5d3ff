// The wait window that every update run creates, shows while it downloads and releases
// (window class "TFrmAguarde"): a small always-on-top window naming the file being fetched over
// a bar. The bar sweeps on a 100 ms timer to show that the program is alive while nothing is
// known (the signed manifest's fetch); once the run's progress is known, it shows that progress
// and a line under the file's name gives the counts.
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
  // The run's progress: the bar stops sweeping and stands at `posicao` (0 to 100); `linha` goes
  // under the file's name, the window growing by that line the first time.
  void DefinirAndamento(int posicao, const std::wstring& linha);
  // While a run holds the window, close requests are refused.
  void Prender(bool preso) { trava_.Prender(preso); }
  // Shows the window centred on the screen, without blocking the main window.
  void Mostrar();

 private:
  LRESULT Tratar(UINT mensagem, WPARAM w, LPARAM l) override;
  void Arrumar();
  void AjustarLabel();
  // The label's width for its text, in pixels.
  int LarguraDoTexto(HWND label) const;
  void Timer1Timer();

  HWND Panel1 = nullptr;
  HWND Label1 = nullptr;
  HWND LabelArquivo = nullptr;
  HWND LabelAndamento = nullptr;  // hidden until the run's progress is known
  HWND ProgressBar1 = nullptr;
  Fonte fonte_;
  UINT dpi_ = 96;
  janelas::TravaAguarde trava_;
  bool andamento_ = false;
};

}  // namespace atualizador::win
