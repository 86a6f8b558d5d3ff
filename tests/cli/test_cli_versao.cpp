// atualizador-cli --versao: the project's version and the commit it was built from.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ExecutarPrograma.h"

using namespace atualizador::teste;

namespace {

// The output of a shell command, its last newline removed; empty when it fails.
std::string Saida(const std::string& comando) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(comando.c_str(), "r"), pclose);
  if (!p) return "";
  std::string texto;
  std::array<char, 256> bloco{};
  while (const std::size_t n = std::fread(bloco.data(), 1, bloco.size(), p.get())) {
    texto.append(bloco.data(), n);
  }
  if (!texto.empty() && texto.back() == '\n') texto.pop_back();
  return texto;
}

}  // namespace

// Both spellings print one line: the program, the version of CMakeLists.txt and, in a git
// checkout, the commit checked out now (this test is built with the program, so a commit made
// since then is a stale build, not a pass).
TEST(CliVersao, VersaoECommit) {
  const std::string fonte = FONTE_DO_PROJETO;
  const std::string commit = Saida("git -C '" + fonte + "' rev-parse --short=12 HEAD 2>/dev/null");
  for (const char* opcao : {"--versao", "--version"}) {
    SCOPED_TRACE(opcao);
    const auto r = ExecutarCli({opcao});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.erro, "");
    std::string esperado = std::string("atualizador-cli ") + VERSAO_DO_PROJETO;
    if (!commit.empty()) {
      esperado += " (commit " + commit;
      const bool limpo =
          std::system(("git -C '" + fonte + "' diff-index --quiet HEAD --").c_str()) == 0;
      esperado += limpo ? ")" : "-modificado)";
    }
    EXPECT_EQ(r.saida, esperado + "\n");
  }
  // The help lists it.
  EXPECT_NE(ExecutarCli({"--help"}).saida.find("--versao"), std::string::npos);
}
