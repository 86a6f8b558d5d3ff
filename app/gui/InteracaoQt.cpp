/*
 * Carries the update run's calls over to Qt: questions become dialogs over the main window, and
 * status and button changes go to that window. The wait window is made in InicioExecucao and
 * released by FimDownloads or FimExecucao, whichever comes first. It is held through a QPointer,
 * so the handlers that write to it test for null.
 */
#include "InteracaoQt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "CaixasDialogo.h"
#include "Janelas.h"
#include "Principal.h"
#include "Sistema.h"

namespace atualizador::gui {

namespace {
QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}
}  // namespace

InteracaoQt::~InteracaoQt() {
  // The pointer is already null if the main window, the parent, destroyed it; deleting null does
  // nothing.
  delete aguarde_.data();
}

void InteracaoQt::Erro(const std::string& texto) {
  MostrarDialogo(&janela_, TipoDialogo::Erro, Q(texto));
}

bool InteracaoQt::Confirmar(const std::string& texto) {
  return MostrarDialogo(&janela_, TipoDialogo::Confirmacao, Q(texto)) == QMessageBox::Yes;
}

void InteracaoQt::Mensagem(const std::string& texto) {
  MostrarDialogo(&janela_, TipoDialogo::Mensagem, Q(texto));
}

void InteracaoQt::Beep() {
  BeepPadrao();
}

void InteracaoQt::ProcessarEventos() {
  QCoreApplication::processEvents();
}

// The condition is tested before each sleep, so one that already holds returns at once. Code that
// makes it true on another thread must then call Despertar, or the loop may sleep on. A wake-up
// posted just before the sleep stays queued and is not lost.
void InteracaoQt::ProcessarEventosAte(const std::function<bool()>& pronto) {
  // Sleeps in the event dispatcher until an event comes; Despertar posts one.
  while (!pronto()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void InteracaoQt::Despertar() {
  // An empty call queued to the user-interface thread: its event wakes the dispatcher.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

void InteracaoQt::DefinirStatus(const std::string& texto) {
  janela_.DefinirStatus(Q(texto));
}

void InteracaoQt::HabilitarBotoes(bool habilitar) {
  janela_.HabilitarBotoesExecucao(habilitar);
}

void InteracaoQt::InicioExecucao(int) {
  HabilitarBotoes(false);
  // Releases a window left from an earlier run before its pointer is overwritten.
  FecharAguarde();
  aguarde_ = new TFrmAguarde(&janela_);
  // Held before it is shown, so no close request can be accepted in between.
  aguarde_->Prender(true);
  aguarde_->Mostrar();
}

void InteracaoQt::BuscandoManifesto(const std::string& arquivo) {
  if (aguarde_.isNull()) return;
  aguarde_->DefinirArquivo(arquivo.empty() ? QString::fromUtf8(janelas::kTextoAguarde)
                                           : Q(arquivo));
}

void InteracaoQt::ExcluindoExecutavel(bool emCurso) {
  DefinirStatus(emCurso ? kTextoExcluindoExecutavel : "");
}

void InteracaoQt::ConferindoArquivos(bool emCurso) {
  DefinirStatus(emCurso ? kTextoConferindoArquivos : "");
}

void InteracaoQt::FimDownloads() {
  FecharAguarde();
  DefinirStatus("");
}

void InteracaoQt::FimExecucao(ResultadoAtualizacao resultado) {
  // Does nothing after FimDownloads; a run that ended without it still has its window released
  // here.
  FecharAguarde();
  HabilitarBotoes(true);
  if (resultado == ResultadoAtualizacao::DiretorioInvalido) {
    janela_.FocarDiretorio();
  } else if (resultado == ResultadoAtualizacao::Sucesso ||
             resultado == ResultadoAtualizacao::Cancelada) {
    janela_.FecharAposTratador();
  }
}

void InteracaoQt::FecharAguarde() {
  if (aguarde_.isNull()) return;
  TFrmAguarde* janela = aguarde_.data();
  // Cleared before the release, because Liberar may keep the object alive until its tick returns,
  // and calls arriving meanwhile must find no window.
  aguarde_.clear();
  janela->Liberar();
}

void InteracaoQt::InicioArquivo(const ArquivoEmCurso& arquivo) {
  if (!aguarde_.isNull()) aguarde_->DefinirArquivo(Q(arquivo.nome));
}

void InteracaoQt::Progresso(std::int64_t, std::int64_t) {
  // The wait window's bar sweeps on its own timer; it shows no byte count.
}

}  // namespace atualizador::gui
