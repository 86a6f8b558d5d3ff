#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "ArquivoTemporario.h"
#include "DiretorioTemporario.h"

using namespace atualizador;
using atualizador::teste::DiretorioTemporario;
namespace fs = std::filesystem;

namespace {
std::string Conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(ArquivoTemporario, ConfirmarSubstituiODestino) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "Parametros.DAT";
  std::ofstream(destino) << "antigo";
  {
    ArquivoTemporario t(destino);
    EXPECT_EQ(t.Caminho().parent_path(), d.Caminho());
    EXPECT_NE(t.Caminho(), destino);
    std::ofstream(t.Caminho()) << "novo";
    EXPECT_EQ(Conteudo(destino), "antigo");
    t.Confirmar();
  }
  EXPECT_EQ(Conteudo(destino), "novo");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.Caminho()), fs::directory_iterator()), 1);
}

TEST(ArquivoTemporario, SemConfirmarODestinoFicaComoEstava) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "a.exe";
  std::ofstream(destino) << "instalado";
  {
    ArquivoTemporario t(destino);
    std::ofstream(t.Caminho()) << "metade";
  }
  EXPECT_EQ(Conteudo(destino), "instalado");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.Caminho()), fs::directory_iterator()), 1);
}

TEST(ArquivoTemporario, DestinoOcupadoPorDiretorioFalhaSemPerderNada) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "ocupado";
  fs::create_directories(destino / "dentro");
  ArquivoTemporario t(destino);
  std::ofstream(t.Caminho()) << "x";
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(destino / "dentro"));
}

TEST(ArquivoTemporario, SemArquivoTemporarioNadaSubstitui) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "Parametros.DAT";
  std::ofstream(destino) << "antigo";
  ArquivoTemporario t(destino);  // nobody wrote the temporary file
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_EQ(Conteudo(destino), "antigo");
}

// Criar makes the file exclusively, with the destination's mode and, as root, its owner and
// group; without a destination, readable by its owner only. The contents written afterwards
// keep those attributes.
TEST(ArquivoTemporario, CriarDaOModoEODonoDoDestino) {
  const struct {
    bool destinoExiste;
    mode_t modo;  // of the destination; expected of the temporary file
    uid_t dono;
    gid_t grupo;
  } casos[] = {
      {false, 0600, 0, 0}, {true, 0600, 0, 0}, {true, 0644, 0, 0}, {true, 0640, 4321, 4322}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.modo) + (c.destinoExiste ? " destino" : " novo"));
    DiretorioTemporario d;
    const auto destino = d.Caminho() / "Parametros.DAT";
    const uid_t dono = c.destinoExiste ? c.dono : geteuid();
    const gid_t grupo = c.destinoExiste ? c.grupo : getegid();
    if (c.destinoExiste) {
      std::ofstream(destino) << "antigo";
      if (c.dono != 0 && geteuid() != 0) continue;  // only root gives files away
      ASSERT_EQ(chown(destino.c_str(), c.dono, c.grupo), 0);
      ASSERT_EQ(chmod(destino.c_str(), c.modo), 0);
    }
    ArquivoTemporario t(destino);
    std::error_code ec;
    ASSERT_TRUE(t.Criar(ec)) << ec.message();
    std::ofstream(t.Caminho(), std::ios::binary | std::ios::trunc) << "novo";
    struct stat st {};
    ASSERT_EQ(stat(t.Caminho().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    EXPECT_EQ(st.st_uid, dono);
    EXPECT_EQ(st.st_gid, grupo);
    t.Confirmar();
    EXPECT_EQ(Conteudo(destino), "novo");
  }
}

TEST(ArquivoTemporario, CriarFalhaSemDiretorioOuComONomeOcupado) {
  DiretorioTemporario d;
  std::error_code ec;
  ArquivoTemporario semPasta(d.Caminho() / "nao-existe" / "Parametros.DAT");
  EXPECT_FALSE(semPasta.Criar(ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  // A name taken meanwhile (here by a directory) gives way to a fresh one.
  ArquivoTemporario t(d.Caminho() / "Parametros.DAT");
  const fs::path tomado = t.Caminho();
  fs::create_directory(tomado);
  ASSERT_TRUE(t.Criar(ec)) << ec.message();
  EXPECT_NE(t.Caminho(), tomado);
  EXPECT_TRUE(fs::is_regular_file(t.Caminho()));
  EXPECT_TRUE(fs::is_directory(tomado));
}
