// The user-interaction interface as the desktop windows implement it: dialogs are Qt message
// boxes, the status line is the caption of the main window's lower panel, and the wait window
// is a TFrmAguarde.
#pragma once

#include <QPointer>

#include "Aguarde.h"
#include "Interacao.h"

namespace atualizador::gui {

class TForm1;

class InteracaoQt : public atualizador::Interacao {
 public:
  explicit InteracaoQt(TForm1& janela) : janela_(janela) {}
  ~InteracaoQt() override;

  void Erro(const std::string& texto) override;
  bool Confirmar(const std::string& texto) override;
  void Mensagem(const std::string& texto) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;
  void DefinirStatus(const std::string& texto) override;
  void HabilitarBotoes(bool habilitar) override;
  void FocarDiretorio() override;
  void FecharJanelaPrincipal() override;
  void AbrirAguarde() override;
  void FecharAguarde() override;
  void ArquivoAtual(const std::string& nome, int numero, int total) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;

  // The wait window of the run in progress; null when there is none.
  TFrmAguarde* Aguarde() const { return aguarde_.data(); }

 private:
  TForm1& janela_;
  QPointer<TFrmAguarde> aguarde_;
};

}  // namespace atualizador::gui
