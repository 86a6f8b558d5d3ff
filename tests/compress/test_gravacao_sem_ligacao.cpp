// Files that the component writes, as a local user who may write in their folder meets them:
// never through a link, never into a file that is not the one the component made or was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ApoioCompactador.h"
#include "ArquivosDeTeste.h"
#include "CompactadorTexto.h"
#include "LigacaoSobreOCriado.h"
#include "PastaSemLigacao.h"

using namespace atualizador;
using namespace atualizador::teste;
namespace fs = std::filesystem;

// What stands at FileName before CreateFile is not written through, nor emptied: a link to a
// victim outside the folder, a second name of the victim, a FIFO whose reader is the local user
// (nothing may reach it).
TEST(GravacaoSemLigacao, CreateFilePorNomeRecusaOQueNaoEArquivoProprio) {
  const struct {
    const char* descricao;
    // Puts something at `nome`; gives the descriptor of the FIFO's reader, or -1.
    int (*plantar)(const fs::path& vitima, const fs::path& nome);
  } casos[] = {
      {"ligação simbólica",
       [](const fs::path& vitima, const fs::path& nome) {
         fs::create_symlink(vitima, nome);
         return -1;
       }},
      {"segundo nome da vítima",
       [](const fs::path& vitima, const fs::path& nome) {
         fs::create_hard_link(vitima, nome);
         return -1;
       }},
      {"fifo com leitor",
       [](const fs::path&, const fs::path& nome) {
         if (::mkfifo(nome.c_str(), 0600) != 0) return -1;
         return ::open(nome.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    DiretorioTemporario d;
    fs::create_directory(d.Caminho() / "pasta");
    const fs::path vitima = d.Caminho() / "vitima";
    const fs::path nome = d.Caminho() / "pasta" / "Parametros.DAT";
    Escrever(vitima, "da vítima");
    const int leitor = c.plantar(vitima, nome);
    const auto antes = fs::symlink_status(nome).type();
    ASSERT_NE(antes, fs::file_type::not_found);
    {
      TZFCompactador z;
      z.SetFileName(nome);
      EXPECT_FALSE(z.CreateFile());
      EXPECT_EQ(z.Status(), zcClose);
      if (z.Status() != zcClose) z.WriteLn(u"Password=segredo");
    }
    EXPECT_EQ(Ler(vitima), "da vítima");
    EXPECT_EQ(fs::symlink_status(nome).type(), antes);
    if (antes == fs::file_type::fifo) {
      ASSERT_GE(leitor, 0);
      char lido[64];
      EXPECT_LE(::read(leitor, lido, sizeof lido), 0) << "bytes chegaram ao leitor do fifo";
      ::close(leitor);
    }
  }
}

// A link renamed over the file right after the component created it by name: the text goes
// into the file that was created, never into the victim.
TEST(GravacaoSemLigacao, CreateFilePorNomeTrocadoDepoisDeCriadoNaoEscreveNaVitima) {
  DiretorioTemporario d;
  fs::create_directory(d.Caminho() / "pasta");
  const fs::path nome = d.Caminho() / "pasta" / "novo.dat";
  LigacaoSobreOCriado ataque(d.Caminho() / "vitima");
  TZFCompactador z;
  z.SetFileName(nome);
  ASSERT_TRUE(z.CreateFile());
  EXPECT_EQ(ataque.Trocados(), std::vector<fs::path>{nome});
  z.WriteLn(u"Password=segredo");
  z.Close();
  EXPECT_FALSE(z.FalhaGravacao());
  EXPECT_TRUE(ataque.Erros().empty());
  EXPECT_TRUE(ataque.VitimaIntacta());
}

// A file given open: written from its position, the same bytes as any target, and left open to
// its owner at Close; a failing one is marked. A closed one is refused.
TEST(GravacaoSemLigacao, CreateFileComArquivoAberto) {
  DiretorioTemporario d;
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(d.Caminho(), ec);
  ASSERT_TRUE(pasta) << ec.message();
  ArquivoAberto arquivo = pasta.Criar("a.dat", ec);
  ASSERT_TRUE(arquivo) << ec.message();
  ASSERT_TRUE(arquivo.Escrever("XY"));
  const auto escrever = [](TZFCompactador& z) { z.WriteLn(u"IDEmpresa=7"); };
  TZFCompactador z;
  z.SetFileName(d.Caminho() / "outro.dat");  // not used
  ASSERT_TRUE(z.CreateFile(arquivo));
  EXPECT_EQ(z.Status(), zcOpenWrite);
  EXPECT_NE(z.FileStream(), nullptr);
  EXPECT_THROW(z.CreateFile(arquivo), ErroCompactador);
  escrever(z);
  z.Close();
  EXPECT_FALSE(z.FalhaGravacao());
  EXPECT_TRUE(arquivo.Aberto());
  EXPECT_TRUE(arquivo.Escrever("Z"));  // still the caller's, at the end of the text
  Bytes esperado{'X', 'Y'};
  for (const auto b : Gravar(escrever)) esperado.push_back(b);
  esperado.push_back('Z');
  EXPECT_EQ(Conteudo(d.Caminho() / "a.dat"), esperado);
  EXPECT_FALSE(fs::exists(d.Caminho() / "outro.dat"));

  ArquivoAberto fechado;
  EXPECT_FALSE(z.CreateFile(fechado));
  EXPECT_EQ(z.Status(), zcClose);

  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "sem /dev/full";
  ArquivoAberto cheio(fd);
  ASSERT_TRUE(z.CreateFile(cheio));
  z.Write(u"abc");
  z.Close();
  EXPECT_TRUE(z.FalhaGravacao());
  EXPECT_TRUE(cheio.Aberto());
}
