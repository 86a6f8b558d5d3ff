// The main window of the Win32 desktop program (window class "TForm1"): the install directory,
// the three options and the three buttons, on the system's own controls. A view of the
// program's controller (ControladorPrincipal): it builds, lays out and draws the controls and
// passes their clicks on. It exists from start-up to the end of the program; closing it ends the
// message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Aguarde.h"
#include "Configuracao.h"
#include "ControladorPrincipal.h"
#include "Gdi.h"
#include "JanelaBase.h"

namespace atualizador::win {

inline constexpr const wchar_t* kClassePrincipal = L"TForm1";

class TForm1 final : public JanelaBase, private janelas::VistaPrincipal {
 public:
  // `argumento`: the program's first command-line argument (the parameters file name), if any.
  TForm1(std::function<Configuracao()> carregar, std::optional<std::string> argumento);
  ~TForm1() override;

  // Shows the window centred on its monitor, with the focus in the edit box.
  void Mostrar();

  // Keys that IsDialogMessage does not give to owner-drawn buttons: Enter presses the focused
  // one, as it does a push button. True when the message was handled.
  static bool PreTraduzir(HWND topo, const MSG& mensagem);

 private:
  LRESULT Tratar(UINT mensagem, WPARAM w, LPARAM l) override;
  void CriarControles();
  void DefinirFontes();
  void Arrumar();
  void Comando(int id, int codigo);
  LRESULT CorDoControle(HDC dc, HWND controle);
  LRESULT FimDaSessao();

  // VistaPrincipal
  std::string TextoDiretorio() const override;
  void MostrarDiretorio(const std::string& texto) override;
  janelas::OpcoesMarcadas Opcoes() const override;
  void HabilitarBotoesExecucao(bool habilitar) override;
  void DefinirStatus(const std::string& texto) override;
  void FocarDiretorio() override;
  void Fechar(Quando quando) override;
  bool MostrarDialogo(janelas::TipoDialogo tipo, const std::string& texto) override;
  void Aguarde(const std::optional<std::string>& arquivo) override;
  void AndamentoAguarde(int posicao, const std::string& linha) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;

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
  Fonte fonte_;        // Tahoma, the window's
  Fonte fonteLabel2_;  // Tahoma bold
  Fonte fontePanel2_;  // MS Sans Serif, Panel2's and its controls'
  UINT dpi_ = 96;
  HWND focoSalvo_ = nullptr;  // the control that gets the focus back when the window is active
  bool bloqueioDeSessao_ = false;
  HANDLE despertar_;
  std::unique_ptr<TFrmAguarde> aguarde_;
  janelas::ControladorPrincipal controlador_;
};

}  // namespace atualizador::win
