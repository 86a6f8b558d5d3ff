// The front end of the desktop program: dialogs are Qt message boxes, the wait dispatches Qt's
// events, and the update run's events drive the main window's buttons and status line (the
// caption of its lower panel) and the wait window, a TFrmAguarde.
#pragma once

#include <QPointer>

#include "Aguarde.h"
#include "Atualizacao.h"

namespace atualizador::gui {

class TForm1;

class InteracaoQt : public atualizador::FrenteAtualizacao {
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

  void InicioExecucao(int totalPlanejado) override;
  void BuscandoManifesto(const std::string& arquivo) override;
  void ExcluindoExecutavel(bool emCurso) override;
  void ConferindoArquivos(bool emCurso) override;
  void InicioArquivo(const ArquivoEmCurso& arquivo) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;
  void FimArquivo(const ArquivoEmCurso&, const ResultadoDownload&) override {}
  void FimDownloads() override;
  void FimExecucao(ResultadoAtualizacao resultado) override;

  // Closes the wait window, when one is open.
  void FecharAguarde();

  // The wait window of the run in progress; null when there is none.
  TFrmAguarde* Aguarde() const { return aguarde_.data(); }

 private:
  void DefinirStatus(const std::string& texto);
  void HabilitarBotoes(bool habilitar);

  TForm1& janela_;
  QPointer<TFrmAguarde> aguarde_;
};

}  // namespace atualizador::gui
