#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "ArquivoTemporario.h"

using namespace atualizador;
namespace fs = std::filesystem;

namespace {
std::string Conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
struct DirTemp {
  fs::path p = fs::temp_directory_path() / ("tmp-" + std::to_string(std::random_device{}()));
  DirTemp() { fs::create_directories(p); }
  ~DirTemp() { fs::remove_all(p); }
};
}  // namespace

TEST(ArquivoTemporario, ConfirmarSubstituiODestino) {
  DirTemp d;
  const auto destino = d.p / "Parametros.DAT";
  std::ofstream(destino) << "antigo";
  {
    ArquivoTemporario t(destino);
    EXPECT_EQ(t.Caminho().parent_path(), d.p);
    EXPECT_NE(t.Caminho(), destino);
    std::ofstream(t.Caminho()) << "novo";
    EXPECT_EQ(Conteudo(destino), "antigo");
    t.Confirmar();
  }
  EXPECT_EQ(Conteudo(destino), "novo");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.p), fs::directory_iterator()), 1);
}

TEST(ArquivoTemporario, SemConfirmarODestinoFicaComoEstava) {
  DirTemp d;
  const auto destino = d.p / "a.exe";
  std::ofstream(destino) << "instalado";
  {
    ArquivoTemporario t(destino);
    std::ofstream(t.Caminho()) << "metade";
  }
  EXPECT_EQ(Conteudo(destino), "instalado");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.p), fs::directory_iterator()), 1);
}

TEST(ArquivoTemporario, DestinoOcupadoPorDiretorioFalhaSemPerderNada) {
  DirTemp d;
  const auto destino = d.p / "ocupado";
  fs::create_directories(destino / "dentro");
  ArquivoTemporario t(destino);
  std::ofstream(t.Caminho()) << "x";
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(destino / "dentro"));
}

TEST(ArquivoTemporario, SemArquivoTemporarioNadaSubstitui) {
  DirTemp d;
  const auto destino = d.p / "Parametros.DAT";
  std::ofstream(destino) << "antigo";
  ArquivoTemporario t(destino);  // nobody wrote the temporary file
  EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  EXPECT_EQ(Conteudo(destino), "antigo");
}
