// The switch of a signed release on Windows, run under Wine: a file held open by another handle
// without FILE_SHARE_DELETE (as a running program holds its DLLs) cannot be moved aside, and the
// switch moves back what it had already moved; a switch left half-way is undone from its journal.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "Cripto.h"
#include "DiretorioTemporario.h"
#include "PastaSemLigacao.h"
#include "TransacaoInstalacao.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::Escrever;
using teste::Ler;

const std::vector<std::string> kNomes = {"REZERODuzozi.exe", "libmysql.dll", "dbxdrivers.ini"};

std::string Antigo(const std::string& nome) {
  return "MZ antigo " + nome;
}
std::string Novo(const std::string& nome) {
  return "MZ novo, maior, " + nome;
}

// An install directory with the old release and the new one staged, its folders open.
struct Cena {
  Cena() {
    fs::create_directories(instalacao / ".atualizador" / kPastaPreparo);
    fs::create_directories(instalacao / ".atualizador" / kPastaAnteriores);
    for (const std::string& n : kNomes) {
      Escrever(instalacao / n, Antigo(n));
      Escrever(instalacao / ".atualizador" / kPastaPreparo / NomeNoPreparo(n), Novo(n));
    }
    std::error_code ec;
    pasta = PastaSemLigacao::Abrir(instalacao, ec);
    apoio = pasta.Subpasta(".atualizador", false, ec);
    preparo = apoio.Subpasta(kPastaPreparo, false, ec);
    anteriores = apoio.Subpasta(kPastaAnteriores, false, ec);
    for (const std::string& n : kNomes) {
      const std::string bytes = Novo(n);
      itens.push_back(
          {n, &pasta, fs::path(n), static_cast<std::int64_t>(bytes.size()), CalcularSha256(bytes)});
    }
  }
  ~Cena() {
    anteriores.Fechar();
    preparo.Fechar();
    apoio.Fechar();
    pasta.Fechar();
  }
  std::map<std::string, std::string> Instalados() const {
    std::map<std::string, std::string> r;
    for (const std::string& n : kNomes) {
      if (fs::exists(instalacao / n)) r[n] = Ler(instalacao / n);
    }
    return r;
  }
  static std::map<std::string, std::string> Versao(std::string (*conteudo)(const std::string&)) {
    std::map<std::string, std::string> r;
    for (const std::string& n : kNomes) r[n] = conteudo(n);
    return r;
  }

  teste::DiretorioTemporario d;
  fs::path instalacao = d.Caminho() / "ZELMOR Vadadi";
  PastaSemLigacao pasta, apoio, preparo, anteriores;
  std::vector<ItemTroca> itens;
};

TEST(TransacaoWindows, ArquivoAbertoSemCompartilharExclusaoDesfazATroca) {
  Cena c;
  // The second file of the switch, open as a running program holds its libraries.
  HANDLE preso = CreateFileW((c.instalacao / "libmysql.dll").wstring().c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(preso, INVALID_HANDLE_VALUE);
  const ResultadoTroca r = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens);
  CloseHandle(preso);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.causa.find("libmysql.dll"), std::string::npos) << r.causa;
  // All old, the first file (already switched) included; the new ones staged again.
  EXPECT_EQ(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_FALSE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
  for (const std::string& n : kNomes) {
    EXPECT_EQ(Ler(c.instalacao / ".atualizador" / kPastaPreparo / NomeNoPreparo(n)), Novo(n));
  }
  // Released: the same switch goes through.
  const ResultadoTroca depois = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens);
  EXPECT_TRUE(depois.ok) << depois.causa;
  EXPECT_EQ(c.Instalados(), Cena::Versao(Novo));
}

// Left half-way (the seam plays a process that died after the second file went aside): the next
// command settles it from the journal.
TEST(TransacaoWindows, TrocaAbandonadaDesfeitaPeloDiario) {
  Cena c;
  DefinirGanchoDaTroca([](PassoTroca p, std::size_t i) {
    return p == PassoTroca::AntigoPostoDeLado && i == 1 ? DecisaoTroca::Abandonar
                                                        : DecisaoTroca::Seguir;
  });
  const ResultadoTroca r = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens);
  DefinirGanchoDaTroca({});
  EXPECT_TRUE(r.abandonada);
  EXPECT_NE(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_TRUE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
  const auto avisos = RecuperarTroca(c.pasta, c.apoio);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find("desfeita"), std::string::npos) << avisos[0];
  EXPECT_EQ(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_FALSE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
}

}  // namespace
}  // namespace atualizador
