// The front end of the Win32 desktop program: dialogs are MessageBoxW boxes owned by the
// program's top window, the wait sleeps in MsgWaitForMultipleObjects and dispatches the
// window messages, and the update run's events drive the main window's intent methods and the
// wait window.
#pragma once

#include <windows.h>

#include <memory>

#include "Aguarde.h"
#include "Atualizacao.h"

namespace atualizador::win {

class TForm1;

// Dispatches one message as the program's loop does: keyboard navigation of the window it is
// for (IsDialogMessage), else translated and dispatched. A WM_QUIT is kept for the main loop.
void DespacharMensagem(MSG& mensagem);
// Whether a WM_QUIT came through a nested loop; its exit code.
bool SaidaPedida(int& codigo);

class InteracaoWin : public atualizador::FrenteAtualizacao {
 public:
  explicit InteracaoWin(TForm1& janela);
  ~InteracaoWin() override;
  InteracaoWin(const InteracaoWin&) = delete;
  InteracaoWin& operator=(const InteracaoWin&) = delete;

  void Erro(const std::string& texto) override;
  bool Confirmar(const std::string& texto) override;
  void Mensagem(const std::string& texto) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;

  void InicioExecucao(int totalPlanejado) override;
  void BuscandoManifesto(const std::string& arquivo) override;
  void ExcluindoExecutavel(bool emCurso) override;
  void ConferindoArquivos(bool emCurso) override;
  void InicioArquivo(const ArquivoEmCurso& arquivo) override;
  void Progresso(std::int64_t, std::int64_t) override {}
  void FimArquivo(const ArquivoEmCurso&, const ResultadoDownload&) override {}
  void FimDownloads() override;
  void FimExecucao(ResultadoAtualizacao resultado) override;

  // Closes the wait window, when one is open.
  void FecharAguarde();
  // An exception that left a handler: error icon, OK, caption "Atualizador".
  void Excecao(const std::string& texto);

 private:
  enum class Tipo { Erro, Confirmacao, Mensagem, Excecao };
  int MostrarDialogo(Tipo tipo, const std::string& texto);

  TForm1& janela_;
  std::unique_ptr<TFrmAguarde> aguarde_;
  HANDLE despertar_;
};

}  // namespace atualizador::win
