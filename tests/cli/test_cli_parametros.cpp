// atualizador-cli parametros, run as a program against the throwaway MariaDB server; the file
// it writes is read back with atualizador-cli ler.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArquivosTeste.h"
#include "ExecutarPrograma.h"
#include "LinhasParametros.h"
#include "ServidorMariaDB.h"

namespace {

namespace fs = std::filesystem;
using atualizador::teste::DiretorioTemporario;
using atualizador::teste::EscreverCompactado;
using atualizador::teste::ExecutarCli;
using atualizador::teste::Ler;
using atualizador::teste::OpcoesCli;
using atualizador::teste::ResultadoCli;
using atualizador::teste::ServidorMariaDB;

// Initialised at namespace scope, before main runs, so the one pointer serves every test below.
// Whatever it counts, such as connections, therefore adds up across tests and has to be compared
// before and after a run, never with a fixed number.
auto* const kServidor = ServidorMariaDB::Registrar(SEMENTE_CLI_PARAMETROS);

class CliParametros : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so these settings start afresh every time and a
  // test may edit opcoes.ambiente without affecting the next one.
  void SetUp() override {
    const fs::path vazio = dir.Caminho() / "vazio.conf";
    std::ofstream(vazio).close();
    opcoes.ambiente = {"ATUALIZADOR_CONFIG=" + vazio.string(),  // no deployment file of the machine
                       "ATUALIZADOR_CENTRAL_HOSTNAME=" + kServidor->HostName(),
                       "ATUALIZADOR_CENTRAL_DATABASE=central",
                       "ATUALIZADOR_CENTRAL_USER_NAME=atualizador",
                       "ATUALIZADOR_CENTRAL_PASSWORD=" + kServidor->Senha(),
                       "ATUALIZADOR_DIRETORIO=" + dir.Caminho().string()};
    // Kept apart from ATUALIZADOR_DIRETORIO, which points at the parent folder: a test that passes
    // --diretorio with this folder can only find its file if the option wins over the setting.
    fs::create_directory(dir.Caminho() / "inst");
  }

  // Runs atualizador-cli with an empty standard input (no terminal) and the settings above.
  ResultadoCli Cli(const std::vector<std::string>& args) const { return ExecutarCli(args, opcoes); }
  fs::path Inst() const { return dir.Caminho() / "inst"; }

  DiretorioTemporario dir;
  OpcoesCli opcoes;
};

// Splits at each line feed and keeps empty lines between others: "a\n\nb" gives "a", "" and "b". A
// final line feed adds no extra element, so "a\n" gives just "a", and an empty text gives no
// lines.
std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> r;
  size_t a = 0;
  while (a < texto.size()) {
    const auto b = texto.find('\n', a);
    r.push_back(texto.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return r;
}

TEST_F(CliParametros, GravaEOArquivoLidoComLerTemAsLinhasDoFormato) {
  // Only the two identifiers are in the file beforehand; the host, database, user and password
  // expected further down have to be added by the run.
  EscreverCompactado(Inst() / "Filial2.DAT", {u"IDEmpresa=1", u"IDUnidade=3"});
  const auto s = Cli({"parametros", "Filial2", "--diretorio", Inst().string(), "--sim"});
  ASSERT_EQ(s.codigo, 0) << s.erro;
  EXPECT_NE(s.erro.find("OK!  Arquivo de Parâmetros criado com Sucesso!"), std::string::npos);
  EXPECT_EQ(s.erro.find(kServidor->Senha()), std::string::npos);

  // Without --mostrar-senha, ler prints asterisks in place of the password and the comparison with
  // the expected lines would fail.
  const auto lido = Cli({"ler", "--mostrar-senha", (Inst() / "Filial2.DAT").string()});
  ASSERT_EQ(lido.codigo, 0) << lido.erro;
  const std::vector<std::string> esperadas = atualizador::teste::LinhasParametrosUtf8(
      {u"IDEmpresa=1", u"IDUnidade=3"}, u"db1.example:3306", u"loja1", u"usr1", u"senha1");
  const auto linhas = Linhas(lido.saida);
  // Has to be an ASSERT: the indexing below would read past the end of linhas if there were fewer
  // lines than expected. Extra lines are accepted.
  ASSERT_GE(linhas.size(), esperadas.size()) << lido.saida;
  for (size_t i = 0; i + 1 < esperadas.size(); ++i) EXPECT_EQ(linhas[i], esperadas[i]);
  // The compressed stream never gives back its final byte: the last line may lose its end.
  EXPECT_TRUE(esperadas.back().starts_with(linhas[esperadas.size() - 1]));
}

TEST_F(CliParametros, SemTerminalESemSimRecusa) {
  const fs::path arquivo = dir.Caminho() / "Parametros.DAT";  // the Diretorio setting
  EscreverCompactado(arquivo, {u"IDEmpresa=1"});
  const std::string antes = Ler(arquivo);
  // Taken before the run so that the equality at the end shows the refusal came without any
  // connection to the database server.
  const long conexoes = kServidor->Conexoes();
  const auto s = Cli({"parametros"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.erro.find("Confirma a atualização do arquivo \"" + arquivo.string() + "\" ?"),
            std::string::npos)
      << s.erro;
  EXPECT_NE(s.erro.find("--sim"), std::string::npos) << s.erro;
  EXPECT_EQ(Ler(arquivo), antes);
  EXPECT_EQ(kServidor->Conexoes(), conexoes);
}

TEST_F(CliParametros, FalhasEUso) {
  // Gives the "Empresa 4242" case a file that reads correctly but names a company the central
  // database lacks; the "Ausente" case names a file that was never created.
  EscreverCompactado(Inst() / "Parametros.DAT", {u"IDEmpresa=4242"});
  struct Caso {
    std::vector<std::string> args;
    int codigo;
    std::string trecho;  // expected in stderr (or stdout for --help)
  };
  const Caso casos[] = {
      {{"parametros", "--help"}, 0, "Uso: atualizador-cli parametros"},
      // The central database's settings, from the table of settings.
      {{"parametros", "--help"},
       0,
       "\nO banco central vem da configuração: ATUALIZADOR_CENTRAL_HOSTNAME, _DATABASE,\n"
       "_USER_NAME, _PASSWORD (e _TLS, _CA, _CHAVE_PUBLICA) ou o arquivo atualizador.conf; no\n"
       "Windows, antes deles, a política de grupo (menos a senha, que nunca vem dela).\n\n"},
      {{"parametros", "--talvez"}, 2, "Opção desconhecida: --talvez"},
      {{"parametros", "a", "b"}, 2, "Argumento a mais: b"},
      {{"parametros", "--diretorio"}, 2, "A opção --diretorio precisa de um valor."},
      {{"parametros", "--diretorio", Inst().string(), "--sim"},
       1,
       "Empresa 4242 não encontrada no banco central."},
      {{"parametros", "Ausente", "--diretorio", Inst().string(), "--sim"},
       1,
       "Parâmetro Inválido !"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args.back());
    const auto s = Cli(c.args);
    EXPECT_EQ(s.codigo, c.codigo);
    EXPECT_NE((s.saida + s.erro).find(c.trecho), std::string::npos) << s.saida << s.erro;
  }
}

TEST_F(CliParametros, ConfiguracaoAusenteNomeiaAConfiguracao) {
  EscreverCompactado(Inst() / "Parametros.DAT", {u"IDEmpresa=1"});
  const std::string antes = Ler(Inst() / "Parametros.DAT");
  // Removes the whole entry instead of emptying its value, so the variable is absent from the
  // settings handed to the program.
  std::erase_if(opcoes.ambiente, [](const std::string& v) {
    return v.starts_with("ATUALIZADOR_CENTRAL_PASSWORD=");
  });
  const auto s = Cli({"parametros", "--diretorio", Inst().string(), "--sim"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.erro.find("Password"), std::string::npos) << s.erro;
  EXPECT_EQ(s.erro.find("Confirma"), std::string::npos) << s.erro;
  EXPECT_EQ(Ler(Inst() / "Parametros.DAT"), antes);
}

// gravar, with which a parameters file is written by hand, keeps the old file's mode and (as
// root) its owner and group; a new file is readable by its owner only.
TEST_F(CliParametros, GravarMantemModoEDono) {
  // The first row's owner and group are placeholders: with no earlier file, the expected values
  // are the process's own effective ids.
  const struct {
    bool existe;
    mode_t modo;
    uid_t dono;
    gid_t grupo;
  } casos[] = {{false, 0600, 0, 0}, {true, 0600, 0, 0}, {true, 0640, 4321, 4322}};
  for (const auto& c : casos) {
    // The mode appears in decimal in the trace: 0600 shows as 384 and 0640 as 416.
    SCOPED_TRACE(std::to_string(c.modo) + (c.existe ? " existente" : " novo"));
    const fs::path arquivo = Inst() / "Gravado.DAT";
    // Clears what the previous row left, so the "novo" case really starts without a file; removing
    // a missing file is not an error.
    fs::remove(arquivo);
    const uid_t dono = c.existe ? c.dono : geteuid();
    const gid_t grupo = c.existe ? c.grupo : getegid();
    if (c.existe) {
      EscreverCompactado(arquivo, {u"IDEmpresa=1"});
      if (c.dono != 0 && geteuid() != 0) continue;  // only root gives files away
      ASSERT_EQ(chown(arquivo.c_str(), c.dono, c.grupo), 0);
      // Set explicitly because the mode the file was created with depends on the umask.
      ASSERT_EQ(chmod(arquivo.c_str(), c.modo), 0);
    }
    const auto s = Cli({"gravar", arquivo.string()});  // standard input: nothing
    ASSERT_EQ(s.codigo, 0) << s.erro;
    struct stat st {};
    ASSERT_EQ(stat(arquivo.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
    // 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    EXPECT_EQ(st.st_uid, dono);
    EXPECT_EQ(st.st_gid, grupo);
    // Empty input gives an empty file, so a size of zero also shows that the earlier IDEmpresa=1
    // contents were replaced.
    EXPECT_EQ(st.st_size, 0);
  }
}

}  // namespace
