// atualizador-cli parametros, run as a program against the throwaway MariaDB server; the file
// it writes is read back with atualizador-cli ler.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArquivosTeste.h"
#include "ServidorMariaDB.h"

namespace {

namespace fs = std::filesystem;
using atualizador::teste::Bytes;
using atualizador::teste::DiretorioTemporario;
using atualizador::teste::EscreverCompactado;
using atualizador::teste::ServidorMariaDB;

auto* const kServidor = ServidorMariaDB::Registrar(SEMENTE_CLI_PARAMETROS);

struct Saida {
  int codigo = -1;
  std::string out;
  std::string err;
};

std::string Aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

class CliParametros : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path vazio = dir.Caminho() / "vazio.conf";
    std::ofstream(vazio).close();
    setenv("ATUALIZADOR_CONFIG", vazio.c_str(), 1);  // no deployment file of the machine
    setenv("ATUALIZADOR_CENTRAL_HOSTNAME", kServidor->HostName().c_str(), 1);
    setenv("ATUALIZADOR_CENTRAL_DATABASE", "central", 1);
    setenv("ATUALIZADOR_CENTRAL_USER_NAME", "atualizador", 1);
    setenv("ATUALIZADOR_CENTRAL_PASSWORD", kServidor->Senha().c_str(), 1);
    setenv("ATUALIZADOR_DIRETORIO", dir.Caminho().c_str(), 1);
    fs::create_directory(dir.Caminho() / "inst");
  }

  // Runs atualizador-cli with stdin from /dev/null (no terminal).
  Saida Cli(const std::vector<std::string>& args) {
    std::string cmd = Aspas(ATUALIZADOR_CLI);
    for (const auto& a : args) cmd += " " + Aspas(a);
    const fs::path err = dir.Caminho() / "stderr.txt";
    cmd += " </dev/null 2>" + Aspas(err.string());
    Saida s;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("popen");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.out.append(buf, n);
    const int st = pclose(p);
    s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    s.err = Bytes(err);
    return s;
  }
  fs::path Inst() const { return dir.Caminho() / "inst"; }

  DiretorioTemporario dir;
};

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
  EscreverCompactado(Inst() / "Filial2.DAT", {u"IDEmpresa=1", u"IDUnidade=3"});
  const auto s = Cli({"parametros", "Filial2", "--diretorio", Inst().string(), "--sim"});
  ASSERT_EQ(s.codigo, 0) << s.err;
  EXPECT_NE(s.err.find("OK!  Arquivo de Parâmetros criado com Sucesso!"), std::string::npos);
  EXPECT_EQ(s.err.find(kServidor->Senha()), std::string::npos);

  const auto lido = Cli({"ler", "--mostrar-senha", (Inst() / "Filial2.DAT").string()});
  ASSERT_EQ(lido.codigo, 0) << lido.err;
  const std::vector<std::string> esperadas = {
      "IDEmpresa=1",     "IDUnidade=3",      "DriverName=MySQL", "HostName=db1.example:3306",
      "Database=loja1",  "User_Name=usr1",   "Password=senha1",  "BlobSize=-1",
      "LocaleCode=0000", "Compressed=False", "Encrypted=False"};
  const auto linhas = Linhas(lido.out);
  ASSERT_GE(linhas.size(), esperadas.size()) << lido.out;
  for (size_t i = 0; i + 1 < esperadas.size(); ++i) EXPECT_EQ(linhas[i], esperadas[i]);
  // The compressed stream never gives back its final byte: the last line may lose its end.
  EXPECT_TRUE(esperadas.back().starts_with(linhas[esperadas.size() - 1]));
}

TEST_F(CliParametros, SemTerminalESemSimRecusa) {
  const fs::path arquivo = dir.Caminho() / "Parametros.DAT";  // the Diretorio setting
  EscreverCompactado(arquivo, {u"IDEmpresa=1"});
  const std::string antes = Bytes(arquivo);
  const long conexoes = kServidor->Conexoes();
  const auto s = Cli({"parametros"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.err.find("Confirma a atualização do arquivo \"" + arquivo.string() + "\" ?"),
            std::string::npos)
      << s.err;
  EXPECT_NE(s.err.find("--sim"), std::string::npos) << s.err;
  EXPECT_EQ(Bytes(arquivo), antes);
  EXPECT_EQ(kServidor->Conexoes(), conexoes);
}

TEST_F(CliParametros, FalhasEUso) {
  EscreverCompactado(Inst() / "Parametros.DAT", {u"IDEmpresa=4242"});
  struct Caso {
    std::vector<std::string> args;
    int codigo;
    std::string trecho;  // expected in stderr (or stdout for --help)
  };
  const Caso casos[] = {
      {{"parametros", "--help"}, 0, "Uso: atualizador-cli parametros"},
      {{"parametros", "--talvez"}, 2, "Opção desconhecida: --talvez"},
      {{"parametros", "a", "b"}, 2, "Só um ARQUIVO"},
      {{"parametros", "--diretorio"}, 2, "Falta o valor de --diretorio"},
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
    EXPECT_NE((s.out + s.err).find(c.trecho), std::string::npos) << s.out << s.err;
  }
}

TEST_F(CliParametros, ConfiguracaoAusenteNomeiaAConfiguracao) {
  EscreverCompactado(Inst() / "Parametros.DAT", {u"IDEmpresa=1"});
  const std::string antes = Bytes(Inst() / "Parametros.DAT");
  unsetenv("ATUALIZADOR_CENTRAL_PASSWORD");
  const auto s = Cli({"parametros", "--diretorio", Inst().string(), "--sim"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.err.find("Password"), std::string::npos) << s.err;
  EXPECT_EQ(s.err.find("Confirma"), std::string::npos) << s.err;
  EXPECT_EQ(Bytes(Inst() / "Parametros.DAT"), antes);
}

// gravar, with which a parameters file is written by hand, keeps the old file's mode and (as
// root) its owner and group; a new file is readable by its owner only.
TEST_F(CliParametros, GravarMantemModoEDono) {
  const struct {
    bool existe;
    mode_t modo;
    uid_t dono;
    gid_t grupo;
  } casos[] = {{false, 0600, 0, 0}, {true, 0600, 0, 0}, {true, 0640, 4321, 4322}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.modo) + (c.existe ? " existente" : " novo"));
    const fs::path arquivo = Inst() / "Gravado.DAT";
    fs::remove(arquivo);
    const uid_t dono = c.existe ? c.dono : geteuid();
    const gid_t grupo = c.existe ? c.grupo : getegid();
    if (c.existe) {
      EscreverCompactado(arquivo, {u"IDEmpresa=1"});
      if (c.dono != 0 && geteuid() != 0) continue;  // only root gives files away
      ASSERT_EQ(chown(arquivo.c_str(), c.dono, c.grupo), 0);
      ASSERT_EQ(chmod(arquivo.c_str(), c.modo), 0);
    }
    const auto s = Cli({"gravar", arquivo.string()});  // standard input: nothing
    ASSERT_EQ(s.codigo, 0) << s.err;
    struct stat st {};
    ASSERT_EQ(stat(arquivo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    EXPECT_EQ(st.st_uid, dono);
    EXPECT_EQ(st.st_gid, grupo);
    EXPECT_EQ(st.st_size, 0);
  }
}

}  // namespace
