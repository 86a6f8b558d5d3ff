// atualizador-cli atualizar, run as a program against the test HTTP server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "ServidorHttpTeste.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using atualizador::teste::DiretorioTemporario;
using atualizador::teste::ServidorHttpTeste;

struct Saida {
  int codigo = -1;
  std::string erro;  // standard error
};

// Runs atualizador-cli with `args` and the environment plus `extra` (NAME=value), without the
// ATUALIZADOR_* variables of the calling environment.
Saida Rodar(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            const fs::path& dir) {
  std::vector<std::string> ambiente;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("ATUALIZADOR_", 0) != 0) ambiente.emplace_back(*e);
  }
  ambiente.insert(ambiente.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& s : ambiente) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> todos = {ATUALIZADOR_CLI, "atualizar"};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : todos) argv.push_back(s.data());
  argv.push_back(nullptr);

  const fs::path arquivoErro = dir / "stderr.txt";
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 2, arquivoErro.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  Saida s;
  if (posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), envp.data()) == 0) {
    int estado = 0;
    waitpid(pid, &estado, 0);
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }
  posix_spawn_file_actions_destroy(&acoes);
  std::ifstream in(arquivoErro);
  std::stringstream t;
  t << in.rdbuf();
  s.erro = t.str();
  return s;
}

class CliAtualizar : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor.Publicar("download/vadadi/REZERODuzozi.exe", "MZ executavel\n");
    for (const char* n : {"dbxdrivers.ini", "dbxconnections.ini", "libmysql.dll"}) {
      servidor.Publicar(std::string("download/dll/") + n, std::string("MZ ") + n);
    }
    servidor.Publicar("download/amcap.exe", "MZ amcap");
    instalacao = base.Caminho() / "Sistema";
    ambiente = {"ATUALIZADOR_URL_SERVIDOR=" + servidor.Url(),
                "ATUALIZADOR_DIRETORIO=" + instalacao.string(),
                "ATUALIZADOR_HTTP_TEMPO_SEM_DADOS=2",
                "no_proxy=127.0.0.1",
                "NO_PROXY=127.0.0.1",
                "XDG_DESKTOP_DIR=" + (base.Caminho() / "desktop").string()};
  }

  ServidorHttpTeste servidor;
  DiretorioTemporario base;
  fs::path instalacao;
  std::vector<std::string> ambiente;
};

TEST_F(CliAtualizar, SucessoNoDiretorioDaConfiguracao) {
  const Saida s = Rodar({"--sem-icones"}, ambiente, base.Caminho());
  EXPECT_EQ(s.codigo, 0) << s.erro;
  EXPECT_TRUE(fs::is_regular_file(instalacao / "REZERODuzozi.exe"));
  EXPECT_NE(s.erro.find("[1/1] REZERODuzozi.exe"), std::string::npos) << s.erro;
  EXPECT_NE(s.erro.find("Download realizado com sucesso!"), std::string::npos) << s.erro;
  EXPECT_FALSE(fs::exists(base.Caminho() / "desktop"));
}

TEST_F(CliAtualizar, FalhaDeUmArquivoSaiComUm) {
  // dbxmys.dll is not published: 404.
  const fs::path outro = base.Caminho() / "Outro";
  const Saida s =
      Rodar({"--diretorio", outro.string(), "--dlls", "--sem-icones"}, ambiente, base.Caminho());
  EXPECT_EQ(s.codigo, 1) << s.erro;
  EXPECT_NE(s.erro.find("Erro ao efetuar o download do aplicativo!\nPor favor"), std::string::npos)
      << s.erro;
  EXPECT_NE(s.erro.find("[5/7] amcap.exe"), std::string::npos) << s.erro;
  EXPECT_EQ(s.erro.find("Download realizado com sucesso!"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(outro / "amcap.exe"));
  EXPECT_FALSE(fs::exists(instalacao));
}

TEST_F(CliAtualizar, UsoEConfiguracao) {
  EXPECT_EQ(Rodar({"--help"}, ambiente, base.Caminho()).codigo, 0);
  EXPECT_EQ(Rodar({"--desconhecida"}, ambiente, base.Caminho()).codigo, 2);
  EXPECT_EQ(Rodar({"--diretorio"}, ambiente, base.Caminho()).codigo, 2);
  // Without the server's address nothing is touched.
  const Saida s = Rodar({}, {"ATUALIZADOR_DIRETORIO=" + instalacao.string()}, base.Caminho());
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.erro.find("URLServidor"), std::string::npos) << s.erro;
  EXPECT_FALSE(fs::exists(instalacao));
}

}  // namespace
