// atualizador-cli manifesto: the manifest made for a published directory, its usage errors, and
// the manifest signed by minisign and read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "Cripto.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "Manifesto.h"
#include "ManifestoDeTeste.h"
#include "Minisign.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using Assinaturas = teste::DuasChaves;

// atualizador-cli manifesto over a directory laid out as the server serves it, signed by
// minisign and read back.
TEST_F(Assinaturas, ComandoManifesto) {
  DiretorioTemporario publicado;
  const fs::path raiz = publicado.Caminho();
  fs::create_directories(raiz / "download/vadadi");
  fs::create_directories(raiz / "download/dll");
  fs::create_directories(raiz / "download/zapruntime/Resources/locales");
  teste::Escrever(raiz / "download/vadadi/REZERODuzozi.exe", "abc");
  // An empty file still counts as present: it must be listed with size 0 and must not be reported
  // as missing.
  teste::Escrever(raiz / "download/dll/libmysql.dll", "");
  teste::Escrever(raiz / "download/zapruntime/Resources/locales/pt-BR.pak", "abc");
  // Present on disk but outside the plan, so it must stay out of the manifest; the count of 3 and
  // the null Procurar below both depend on it.
  teste::Escrever(raiz / "download/fora-do-plano.txt", "x");

  const auto r =
      teste::ExecutarCli({"manifesto", raiz.string(), "--versao", "42", "--validade", "30"});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  // Standard output must hold the manifest and nothing else, since the same bytes are parsed here
  // and signed further down; the names of missing files go to the error output.
  const Manifesto m = LerManifesto(r.saida);
  EXPECT_EQ(m.Versao, 42u);
  const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The validity is given in days: 30 * 86400 = 2592000 seconds from now. The 60 second tolerance
  // covers the time between the command's clock reading and this one.
  EXPECT_NEAR(static_cast<double>(m.Expira - agora), 30.0 * 86400, 60);
  // Fatal on a mismatch, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(m.Arquivos.size(), 3u) << r.saida;
  // The order is not alphabetical: vadadi comes before dll.
  EXPECT_EQ(m.Arquivos[0].Caminho, "download/vadadi/REZERODuzozi.exe");
  EXPECT_EQ(m.Arquivos[0].Sha256, CalcularSha256("abc"));
  EXPECT_EQ(m.Arquivos[1].Caminho, "download/dll/libmysql.dll");
  EXPECT_EQ(m.Arquivos[1].Tamanho, 0);
  EXPECT_EQ(m.Arquivos[2].Caminho, "download/zapruntime/Resources/locales/pt-BR.pak");
  EXPECT_EQ(m.Procurar("download/fora-do-plano.txt"), nullptr);
  // Each missing file of the plan is named once, even those two groups share.
  EXPECT_NE(r.erro.find("download/vadadi/ZODEZEVavodEze.exe"), std::string::npos) << r.erro;
  const size_t dbx = r.erro.find("download/dll/dbxmys.dll");
  EXPECT_NE(dbx, std::string::npos) << r.erro;
  // Searching again from dbx + 1 finds a second mention. If the first search failed, npos + 1
  // wraps to 0 and this check passes, leaving the one above to report the failure.
  EXPECT_EQ(r.erro.find("download/dll/dbxmys.dll", dbx + 1), std::string::npos) << r.erro;
  EXPECT_EQ(r.erro.find("download/dll/libmysql.dll"), std::string::npos) << r.erro;
  // Signed as published, it verifies.
  EXPECT_NO_THROW(VerificarAssinatura(r.saida, LerAssinatura(teste::Assinar(*a, r.saida)),
                                      LerChavesPublicas(a->Publica)));

  // Usage errors exit with 2: no arguments, no validity, a negative version, a validity of zero
  // days, and an unknown option after otherwise valid ones.
  for (const std::vector<std::string>& uso : std::vector<std::vector<std::string>>{
           {"manifesto"},
           {"manifesto", raiz.string(), "--versao", "1"},
           {"manifesto", raiz.string(), "--versao", "-1", "--validade", "3"},
           {"manifesto", raiz.string(), "--versao", "1", "--validade", "0"},
           {"manifesto", raiz.string(), "--versao", "1", "--validade", "3", "--outra"}}) {
    EXPECT_EQ(teste::ExecutarCli(uso).codigo, 2) << uso.size();
  }
  // The arguments are well formed here, so the absent directory is a failure of the run, with code
  // 1 instead of 2.
  const auto semDiretorio = teste::ExecutarCli(
      {"manifesto", (raiz / "nao-existe").string(), "--versao", "1", "--validade", "3"});
  EXPECT_EQ(semDiretorio.codigo, 1);
  EXPECT_NE(semDiretorio.erro.find("não existe"), std::string::npos) << semDiretorio.erro;
}

}  // namespace
}  // namespace atualizador
