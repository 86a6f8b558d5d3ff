// The desktop program: the main window of the update run and the parameters command.
#include "Aplicacao.h"
#include "Sistema.h"

int main(int argc, char** argv) {
  using namespace atualizador::gui;
  Aplicacao aplicacao(argc, argv);  // the application object
  ApartamentoCom com;               // COM for this, the user-interface thread (Windows)
  CarregarTraducoes(aplicacao);
  // Each top-level window of Qt has its own taskbar button; the wait window is a window of the
  // main one, so the main window's is the only button.
  return ExecutarJanelaPrincipal(aplicacao);
}
