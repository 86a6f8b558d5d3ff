// The updater's own files below an install directory: where each one goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Download.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

// A file of the same name in two folders keeps notes of its own.
TEST(ArquivosDoAtualizador, NomesDePastasDiferentesNaoSeEncontram) {
  const fs::path i = "/inst";
  EXPECT_EQ(ArquivosDoAtualizador(i, "REZERODuzozi.exe"), i / ".atualizador" / "REZERODuzozi.exe");
  const std::vector<std::string> relativos = {
      "libmysql.dll",           "WhatsApp/libmysql.dll",   "WhatsApp%2Flibmysql.dll",
      "WhatsApp\\libmysql.dll", "WhatsApp/locales/af.pak", "WhatsApp%2Flocales/af.pak"};
  std::set<fs::path> vistos;
  for (const auto& r : relativos) {
    const fs::path p = ArquivosDoAtualizador(i, r);
    EXPECT_EQ(p.parent_path(), i / ".atualizador") << r;
    EXPECT_TRUE(vistos.insert(p).second) << r;
  }
}

}  // namespace
}  // namespace atualizador
