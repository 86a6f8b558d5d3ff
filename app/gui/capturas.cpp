// Renders the two windows into PNG files, for the documentation: the main window at rest and
// during an update run, and the wait window, sweeping and with a run's progress. Usage:
// atualizador-capturas DIRECTORY
// Meant for Qt's offscreen platform (QT_QPA_PLATFORM=offscreen).
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "Aguarde.h"
#include "Aplicacao.h"
#include "EventosAtualizacao.h"
#include "Principal.h"

int main(int argc, char** argv) {
  using namespace atualizador;
  using namespace atualizador::gui;
  if (argc != 2) {
    std::fprintf(stderr, "uso: atualizador-capturas DIRETORIO\n");
    return 2;
  }
  int argcQt = 1;
  Aplicacao aplicacao(argcQt, argv);
  CarregarTraducoes(aplicacao);
  const QDir destino(QString::fromLocal8Bit(argv[1]));
  bool ok = true;
  auto salvar = [&](QWidget& w, const char* nome) {
    const QString arquivo = destino.filePath(QString::fromLatin1(nome));
    if (!w.grab().save(arquivo, "PNG")) {
      std::fprintf(stderr, "atualizador-capturas: não consigo gravar %s\n", qPrintable(arquivo));
      ok = false;
    }
  };

  // The directory as a Windows workstation shows it.
  TForm1 janela([] {
    Configuracao c = Configuracao::Carregar({}, std::nullopt);
    c.DiretorioInstalacao = "C:\\ZELMOR Vadadi";
    return c;
  });
  janela.Mostrar();
  QCoreApplication::processEvents();
  salvar(janela, "janela-principal.png");

  // As a run shows it while the old executable is deleted.
  janela.Interacao().InicioExecucao(1);
  janela.Interacao().FecharAguarde();
  janela.Interacao().ExcluindoExecutavel(true);
  salvar(janela, "janela-principal-execucao.png");
  janela.Interacao().ExcluindoExecutavel(false);
  janela.Interacao().FimExecucao(ResultadoAtualizacao::FalhaDownload);

  TFrmAguarde aguarde(&janela);
  aguarde.Timer1->stop();
  aguarde.DefinirArquivo(QStringLiteral("v8_context_snapshot.bin"));
  for (int i = 0; i < 42; ++i) aguarde.Timer1Timer();
  aguarde.Mostrar();
  QCoreApplication::processEvents();
  salvar(aguarde, "aguarde.png");

  // As a signed run shows it once the manifest says how much is coming.
  TFrmAguarde andamento(&janela);
  andamento.Timer1->stop();
  andamento.DefinirArquivo(QStringLiteral("libcef.dll"));
  const AndamentoExecucao a{.arquivosConcluidos = 12,
                            .arquivosTotal = 85,
                            .bytes = 48200000,
                            .bytesTotal = 301700000,
                            .segundosRestantes = 62};
  andamento.DefinirAndamento(a.Posicao(), QString::fromStdString(TextoAndamento(a)));
  andamento.Mostrar();
  QCoreApplication::processEvents();
  salvar(andamento, "aguarde-andamento.png");
  return ok ? 0 : 1;
}
