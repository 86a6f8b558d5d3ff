// The Windows side of what keeps the update run's own files safe, run under Wine: the lock of an
// install directory, links refused, the hidden folder, and the console
// close handler that waits for the run to put the executable back.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ArquivosDeTeste.h"
#include "DiretorioTemporario.h"
#include "Plataforma.h"

namespace atualizador {
namespace {

using atualizador::teste::Escrever;
using atualizador::teste::Ler;

namespace fs = std::filesystem;
using teste::DiretorioTemporario;

TEST(TravaDeArquivo, UmaDeCadaVez) {
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "atualizacao.trava";
  TravaDeArquivo primeira;
  TravaDeArquivo segunda;
  EXPECT_EQ(primeira.Travar(arquivo), TravaDeArquivo::Situacao::Obtida);
  EXPECT_EQ(segunda.Travar(arquivo), TravaDeArquivo::Situacao::Ocupada);
  primeira.Soltar();
  EXPECT_EQ(segunda.Travar(arquivo), TravaDeArquivo::Situacao::Obtida);
  // A folder in the lock file's place is no lock.
  TravaDeArquivo terceira;
  fs::create_directory(d.Caminho() / "pasta");
  EXPECT_EQ(terceira.Travar(d.Caminho() / "pasta"), TravaDeArquivo::Situacao::Falhou);
}

// Wine 8 cannot make symbolic links or junctions (its CreateSymbolicLinkW reports success and
// makes nothing), so a planted link can only be shown where the system can make one; the Linux
// tests plant them.
TEST(EhLigacao, ReparsePointEOQueNaoE) {
  DiretorioTemporario d;
  fs::create_directory(d.Caminho() / "pasta");
  Escrever(d.Caminho() / "arquivo", "x");
  EXPECT_FALSE(EhLigacao(d.Caminho() / "pasta"));
  EXPECT_FALSE(EhLigacao(d.Caminho() / "arquivo"));
  EXPECT_FALSE(EhLigacao(d.Caminho() / "ausente"));
  const fs::path ligacao = d.Caminho() / "ligacao";
  if (!CreateSymbolicLinkW(ligacao.c_str(), (d.Caminho() / "pasta").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      GetFileAttributesW(ligacao.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "este sistema não cria links simbólicos";
  }
  EXPECT_TRUE(EhLigacao(ligacao));
  const fs::path parcial = d.Caminho() / "x.parcial";
  ASSERT_TRUE(CreateSymbolicLinkW(parcial.c_str(), (d.Caminho() / "arquivo").c_str(), 0));
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(d.Caminho(), ec);
  ASSERT_TRUE(pasta);
  EXPECT_FALSE(pasta.AbrirEscrita("x.parcial", true, ec));
  EXPECT_FALSE(pasta.Criar("x.parcial", ec));
  EXPECT_FALSE(PastaSemLigacao::Abrir(ligacao, ec));
  EXPECT_EQ(Ler(d.Caminho() / "arquivo"), "x");
}

TEST(OcultarDiretorio, PoeOAtributoOculto) {
  DiretorioTemporario d;
  const fs::path pasta = d.Caminho() / ".atualizador";
  fs::create_directory(pasta);
  OcultarDiretorio(pasta);
  const DWORD atributos = GetFileAttributesW(pasta.c_str());
  ASSERT_NE(atributos, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(atributos & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(atributos & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// The system cannot be made to send CTRL_CLOSE_EVENT (GenerateConsoleCtrlEvent sends only Ctrl-C
// and Ctrl-Break), so the handler is called as the system would call it, on a thread of its own.
// A close, logoff or shutdown sets the cancel flag and holds the process until the run says it
// has ended (or the time is up); Ctrl-C returns at once.
TEST(EventoDoConsole, FechamentoEsperaOFimDaExecucao) {
  static std::atomic<bool> cancelar{false};
  InstalarCancelamento(cancelar);

  bool visto = true;
  EXPECT_TRUE(TratarEventoDoConsole(CTRL_C_EVENT, std::chrono::seconds(30), &visto));
  EXPECT_TRUE(cancelar.load());
  EXPECT_TRUE(visto);  // not waited for: left as it was
  EXPECT_FALSE(TratarEventoDoConsole(12345, std::chrono::seconds(30)));

  // No end signalled: the handler gives up at its limit.
  for (const DWORD evento : {CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    cancelar = false;
    EXPECT_TRUE(TratarEventoDoConsole(evento, std::chrono::milliseconds(100), &visto));
    EXPECT_TRUE(cancelar.load());
    EXPECT_FALSE(visto);
  }

  cancelar = false;
  std::atomic<bool> retornou{false};
  bool fimVisto = false;
  std::thread sistema([&] {
    TratarEventoDoConsole(CTRL_CLOSE_EVENT, std::chrono::seconds(60), &fimVisto);
    retornou = true;
  });
  while (!cancelar.load()) std::this_thread::yield();
  // The run is still putting the executable back: the handler must not have returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(retornou.load());
  SinalizarFimDaExecucao();
  sistema.join();
  EXPECT_TRUE(fimVisto);
}

}  // namespace
}  // namespace atualizador
