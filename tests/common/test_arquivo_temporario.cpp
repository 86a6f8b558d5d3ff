#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "ArquivoTemporario.h"
#include "ArquivosDeTeste.h"
#include "DiretorioTemporario.h"
#include "LigacaoSobreOCriado.h"

using namespace atualizador;
using atualizador::teste::DiretorioTemporario;
using atualizador::teste::Escrever;
using atualizador::teste::Ler;
using atualizador::teste::LigacaoSobreOCriado;
namespace fs = std::filesystem;

TEST(ArquivoTemporario, ConfirmarSubstituiODestino) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "Parametros.DAT";
  std::ofstream(destino) << "antigo";
  {
    ArquivoTemporario t(destino);
    EXPECT_EQ(t.Caminho().parent_path(), d.Caminho());
    EXPECT_NE(t.Caminho(), destino);
    std::error_code ec;
    ASSERT_TRUE(t.Criar(ec)) << ec.message();
    ASSERT_TRUE(t.Arquivo().Escrever("novo"));
    EXPECT_EQ(Ler(t.Caminho()), "novo");
    EXPECT_EQ(Ler(destino), "antigo");
    t.Confirmar();
  }
  EXPECT_EQ(Ler(destino), "novo");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.Caminho()), fs::directory_iterator()), 1);
}

TEST(ArquivoTemporario, SemConfirmarODestinoFicaComoEstava) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "a.exe";
  std::ofstream(destino) << "instalado";
  {
    ArquivoTemporario t(destino);
    std::error_code ec;
    ASSERT_TRUE(t.Criar(ec)) << ec.message();
    ASSERT_TRUE(t.Arquivo().Escrever("metade"));
  }
  EXPECT_EQ(Ler(destino), "instalado");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.Caminho()), fs::directory_iterator()), 1);
}

TEST(ArquivoTemporario, DestinoOcupadoPorDiretorioFalhaSemPerderNada) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "ocupado";
  fs::create_directories(destino / "dentro");
  ArquivoTemporario t(destino);
  std::error_code ec;
  ASSERT_TRUE(t.Criar(ec)) << ec.message();
  ASSERT_TRUE(t.Arquivo().Escrever("x"));
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(destino / "dentro"));
}

TEST(ArquivoTemporario, SemArquivoTemporarioNadaSubstitui) {
  DiretorioTemporario d;
  const auto destino = d.Caminho() / "Parametros.DAT";
  std::ofstream(destino) << "antigo";
  ArquivoTemporario t(destino);  // nobody wrote the temporary file
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_EQ(Ler(destino), "antigo");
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
    ASSERT_TRUE(t.Arquivo().Escrever("novo"));
    struct stat st {};
    ASSERT_EQ(stat(t.Caminho().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    EXPECT_EQ(st.st_uid, dono);
    EXPECT_EQ(st.st_gid, grupo);
    t.Confirmar();
    EXPECT_EQ(Ler(destino), "novo");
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

// Right after Criar made the temporary file, a local user who may write in the folder renames
// something of theirs over its name. The contents go through the handle into the file that was
// made, never into what is at the name; the rename over the destination is refused, so the
// destination is as it was and never a link; and what the user put there is left alone.
TEST(ArquivoTemporario, TrocadoDepoisDeCriadoNadaVaiParaONomeNemParaODestino) {
  const struct {
    const char* descricao;
    bool destinoExiste;
    bool ligacao;  // a link to the victim; else a file of the user's own
  } casos[] = {{"ligação, com destino", true, true},
               {"ligação, sem destino", false, true},
               {"arquivo alheio", true, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    DiretorioTemporario d;
    const fs::path pasta = d.Caminho() / "pasta";
    fs::create_directory(pasta);
    const fs::path destino = pasta / "Parametros.DAT";
    if (c.destinoExiste) Escrever(destino, "antigo");
    LigacaoSobreOCriado ataque(d.Caminho() / "vitima");
    if (!c.ligacao) {
      DefinirAposCriarExclusivo([](const fs::path& criado) {
        const fs::path dele = fs::path(criado) += ".dele";
        Escrever(dele, "dele");
        fs::rename(dele, criado);
      });
    }
    fs::path temporario;
    {
      ArquivoTemporario t(destino);
      std::error_code ec;
      ASSERT_TRUE(t.Criar(ec)) << ec.message();
      temporario = t.Caminho();
      EXPECT_TRUE(t.Arquivo().Escrever("Password=segredo"));
      EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
    }
    EXPECT_TRUE(ataque.Erros().empty());
    EXPECT_TRUE(ataque.VitimaIntacta());
    EXPECT_FALSE(fs::is_symlink(destino));
    if (c.destinoExiste) {
      EXPECT_EQ(Ler(destino), "antigo");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(destino)));
    }
    if (c.ligacao) {
      EXPECT_EQ(ataque.Trocados(), std::vector<fs::path>{temporario});
      EXPECT_TRUE(fs::is_symlink(temporario));
    } else {
      EXPECT_EQ(Ler(temporario), "dele");
    }
  }
}

// Without Criar nothing takes the destination's place: whatever someone put at the temporary
// name (a link, a second name of someone else's file) is never renamed over it.
TEST(ArquivoTemporario, SemCriarNadaVaiParaODestino) {
  const struct {
    const char* descricao;
    void (*plantar)(const fs::path& vitima, const fs::path& nome);
  } casos[] = {
      {"ligação simbólica",
       [](const fs::path& vitima, const fs::path& nome) { fs::create_symlink(vitima, nome); }},
      {"segundo nome da vítima",
       [](const fs::path& vitima, const fs::path& nome) { fs::create_hard_link(vitima, nome); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    DiretorioTemporario d;
    fs::create_directory(d.Caminho() / "pasta");
    const fs::path destino = d.Caminho() / "pasta" / "registro.log";
    const fs::path vitima = d.Caminho() / "vitima";
    Escrever(destino, "antigo");
    Escrever(vitima, "da vítima");
    {
      ArquivoTemporario t(destino);
      c.plantar(vitima, t.Caminho());
      EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
    }
    EXPECT_FALSE(fs::is_symlink(destino));
    EXPECT_EQ(Ler(destino), "antigo");
    EXPECT_EQ(Ler(vitima), "da vítima");
    EXPECT_EQ(fs::hard_link_count(destino), 1u);
  }
}

// The destination's folder is a link: nothing is made through it.
TEST(ArquivoTemporario, PastaQueELigacaoERecusada) {
  DiretorioTemporario d;
  const fs::path real = d.Caminho() / "real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, d.Caminho() / "ligacao");
  ArquivoTemporario t(d.Caminho() / "ligacao" / "Parametros.DAT");
  std::error_code ec;
  EXPECT_FALSE(t.Criar(ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(t.Arquivo().Aberto());
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_empty(real));
}
