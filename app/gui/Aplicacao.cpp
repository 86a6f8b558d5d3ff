#include "Aplicacao.h"

#include <QLibraryInfo>
#include <QSessionManager>
#include <QTranslator>
#include <atomic>
#include <exception>
#include <utility>

#include "Fontes.h"
#include "Plataforma.h"
#include "Principal.h"

namespace atualizador::gui {

Aplicacao::Aplicacao(int& argc, char** argv, GanchoDialogo gancho)
    : QApplication(argc, argv), gancho_(std::move(gancho)) {}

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
    // The end of the session or a polite kill stop a run through its failure path (the old
    // executable back in place) before the program ends.
    static std::atomic<bool> cancelar{false};
    InstalarCancelamento(cancelar);
    QObject::connect(&aplicacao, &QGuiApplication::commitDataRequest,
                     [](QSessionManager&) { cancelar.store(true); });
    Form1.DefinirCancelamento(&cancelar);
    Form1.Mostrar();
    codigo = aplicacao.exec();
  }  // the main window goes with all its controls
  return codigo;
}

}  // namespace atualizador::gui
