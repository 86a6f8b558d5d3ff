// The desktop program: the main window of the update run and the parameters command.
#include "Aplicacao.h"
#include "InicioDoProcesso.h"

int main(int argc, char** argv) {
  using namespace atualizador::gui;
  const atualizador::InicioDoProcesso inicio;
  Aplicacao aplicacao(argc, argv);  // the application object
  CarregarTraducoes(aplicacao);
  // Each top-level window of Qt has its own taskbar button; the wait window is a window of the
  // main one, so the main window's is the only button.
  return ExecutarJanelaPrincipal(aplicacao);
}
