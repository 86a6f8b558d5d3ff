#include "Aplicacao.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <exception>

#include "ClienteHttp.h"
#include "Fontes.h"
#include "Principal.h"

namespace atualizador::gui {

Aplicacao::Aplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  // Before any worker thread exists; a failure here shows up again at the first download.
  try {
    InicializarHttp();
  } catch (const std::exception&) {
  }
}

bool Aplicacao::notify(QObject* destino, QEvent* evento) {
  try {
    return QApplication::notify(destino, evento);
  } catch (const std::exception& e) {
    MostrarExcecao(activeWindow(), QString::fromUtf8(e.what()));
  } catch (...) {
    MostrarExcecao(activeWindow(), QStringLiteral("Erro inesperado."));
  }
  return false;
}

bool CarregarTraducoes(QCoreApplication& aplicacao) {
  auto* traducao = new QTranslator(&aplicacao);
  if (!traducao->load(QStringLiteral("qtbase_pt_BR"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete traducao;
    return false;
  }
  QCoreApplication::installTranslator(traducao);
  return true;
}

int ExecutarJanelaPrincipal(QApplication& aplicacao) {
  RegistrarSubstitutosDeFontes();
  aplicacao.setQuitOnLastWindowClosed(true);
  int codigo = 0;
  {
    TForm1 Form1;  // FormCreate runs as it is created; no other window is created at start
    Form1.Mostrar();
    codigo = aplicacao.exec();
  }  // the main window goes with all its controls
  return codigo;
}

}  // namespace atualizador::gui
