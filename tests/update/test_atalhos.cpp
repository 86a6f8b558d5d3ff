// Desktop shortcuts where the application runs under Wine: freedesktop launchers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "ArquivosDeTeste.h"
#include "Atalhos.h"
#include "LigacaoSobreOCriado.h"
#include "ServidorHttpTeste.h"

namespace atualizador {
namespace {

using atualizador::teste::Ler;

namespace fs = std::filesystem;
using teste::DiretorioTemporario;

// Sets or clears environment variables for one scope, restoring them afterwards.
class Ambiente {
 public:
  void Definir(const char* nome, const std::optional<std::string>& valor) {
    if (!salvos_.count(nome)) {
      const char* v = std::getenv(nome);
      salvos_[nome] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    if (valor) {
      setenv(nome, valor->c_str(), 1);
    } else {
      unsetenv(nome);
    }
  }
  ~Ambiente() {
    for (const auto& [nome, valor] : salvos_) {
      if (valor) {
        setenv(nome.c_str(), valor->c_str(), 1);
      } else {
        unsetenv(nome.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> salvos_;
};

TEST(PastaDesktop, SegueAsRegrasDoXdg) {
  DiretorioTemporario base;
  const std::string home = (base.Caminho() / "casa").string();
  const std::string config = (base.Caminho() / "config").string();
  fs::create_directories(home + "/.config");
  fs::create_directories(config);
  std::ofstream(home + "/.config/user-dirs.dirs")
      << "# comentario\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\n";
  std::ofstream(config + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/srv/mesa/\"\n";

  struct Caso {
    std::optional<std::string> desktopDir, configHome;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {std::string("/tmp/mesa/"), std::nullopt, "/tmp/mesa"},
      {std::nullopt, std::nullopt, home + "/Área de Trabalho"},
      {std::nullopt, config, "/srv/mesa"},
      {std::nullopt, base.Caminho().string() + "/sem arquivo", home + "/Desktop"},
  };
  for (const auto& c : casos) {
    Ambiente ambiente;
    ambiente.Definir("HOME", home);
    ambiente.Definir("XDG_DESKTOP_DIR", c.desktopDir);
    ambiente.Definir("XDG_CONFIG_HOME", c.configHome);
    EXPECT_EQ(PastaDesktop(), c.esperado);
  }
}

TEST(CriarAtalho, EscreveLancadorQueChamaOWine) {
  DiretorioTemporario base;
  const fs::path desktop = base.Caminho() / "Mesa";
  fs::create_directories(desktop);
  Ambiente ambiente;
  ambiente.Definir("XDG_DESKTOP_DIR", desktop.string());
  // A Wine prefix whose path needs quoting: blanks, accents, a dollar sign and a backslash.
  const std::string prefixo = (base.Caminho() / "prefixo $ã\\b").string();
  const std::string dir = prefixo + "/drive_c/ZELMOR Vadadi";
  // A launcher of the same name is replaced.
  std::ofstream(desktop / "Vídeo AMCap.desktop") << "antigo";

  ReferenciasAtalho referencias;
  CriarAtalho(referencias, dir, "amcap.exe", "Vídeo AMCap.lnk");
  CriarAtalho(referencias, "/opt/sem prefixo", "REZERODuzozi.exe", "ZELMOR Vadadi.lnk");

  auto citado = [](std::string s) {  // the Exec quoting, then the string escape
    std::string r;
    for (char ch : s) {
      if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') r += '\\';
      r += ch;
    }
    std::string final;
    for (char ch : "\"" + r + "\"") {
      if (ch == '\\') final += '\\';
      final += ch;
    }
    return final;
  };
  std::string pathEscapado;
  for (char ch : dir) {
    if (ch == '\\') pathEscapado += '\\';
    pathEscapado += ch;
  }
  EXPECT_EQ(Ler(desktop / "Vídeo AMCap.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Vídeo AMCap\n"
            "Comment=amcap.exe\nExec=env " +
                citado("WINEPREFIX=" + prefixo) + " wine " + citado(dir + "/amcap.exe") +
                "\nPath=" + pathEscapado + "\nTerminal=false\n");
  EXPECT_EQ(Ler(desktop / "ZELMOR Vadadi.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=ZELMOR Vadadi\n"
            "Comment=REZERODuzozi.exe\n"
            "Exec=wine \"/opt/sem prefixo/REZERODuzozi.exe\"\n"
            "Path=/opt/sem prefixo\nTerminal=false\n");
  for (const auto& e : fs::directory_iterator(desktop)) {
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u) << e.path();
  }
  // Nothing but the two launchers: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 2);
}

// Right after the launcher's temporary file is made, a local user renames a link to a victim
// file over its name: the victim is neither written nor made executable, and the launcher is not
// replaced by the link; an old one stays as it was. Not reported, like any launcher that cannot
// be written.
TEST(CriarAtalho, LigacaoNoLugarDoTemporarioNaoRecebeNemSubstitui) {
  for (const bool existe : {true, false}) {
    SCOPED_TRACE(existe ? "com lançador anterior" : "sem lançador anterior");
    DiretorioTemporario base;
    const fs::path desktop = base.Caminho() / "Mesa";
    fs::create_directories(desktop);
    Ambiente ambiente;
    ambiente.Definir("XDG_DESKTOP_DIR", desktop.string());
    const fs::path lancador = desktop / "ZELMOR Vadadi.desktop";
    if (existe) teste::Escrever(lancador, "antigo");
    teste::LigacaoSobreOCriado ataque(base.Caminho() / "vitima");
    fs::permissions(ataque.Vitima(), fs::perms::owner_read | fs::perms::owner_write);
    ReferenciasAtalho referencias;
    EXPECT_NO_THROW(CriarAtalho(referencias, "/opt/x", "REZERODuzozi.exe", "ZELMOR Vadadi.lnk"));
    ASSERT_EQ(ataque.Trocados().size(), 1u);
    EXPECT_TRUE(ataque.Erros().empty());
    EXPECT_TRUE(ataque.VitimaIntacta());
    EXPECT_EQ(fs::status(ataque.Vitima()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::is_symlink(lancador));
    if (existe) {
      EXPECT_EQ(Ler(lancador), "antigo");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(lancador)));
    }
  }
}

TEST(CriarAtalho, PastaInexistenteNaoELancadaNemAvisada) {
  DiretorioTemporario base;
  Ambiente ambiente;
  ambiente.Definir("XDG_DESKTOP_DIR", (base.Caminho() / "nao existe").string());
  ReferenciasAtalho referencias;
  EXPECT_NO_THROW(CriarAtalho(referencias, "/opt/x", "a.exe", "A.lnk"));
  EXPECT_FALSE(fs::exists(base.Caminho() / "nao existe"));
}

}  // namespace
}  // namespace atualizador
