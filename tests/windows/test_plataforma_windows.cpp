// The Windows side of the platform functions, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "ArquivosDeTeste.h"
#include "ConexaoMySQL.h"
#include "DiretorioTemporario.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {
namespace {

using atualizador::teste::Escrever;
using atualizador::teste::Ler;

namespace fs = std::filesystem;
using teste::DiretorioTemporario;

// The test run sets ATUALIZADOR_TESTE_AMBIENTE before the program starts; a program entered
// through main has no _wenviron until _wgetenv is first called, so only the process's own
// environment block shows it.
TEST(VariaveisDoAmbiente, VeOAmbienteComQueOProgramaComecou) {
  const auto v = VariaveisDoAmbiente("ATUALIZADOR_TESTE_");
  ASSERT_EQ(v.count("ATUALIZADOR_TESTE_AMBIENTE"), 1u)
      << "a execução dos testes define ATUALIZADOR_TESTE_AMBIENTE";
  EXPECT_EQ(v.at("ATUALIZADOR_TESTE_AMBIENTE"), "Ação ç");
  for (const auto& [nome, valor] : v) EXPECT_EQ(nome.rfind("ATUALIZADOR_TESTE_", 0), 0u) << nome;
}

TEST(VariaveisDoAmbiente, VeMudancasFeitasPeloProprioProcesso) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"ATUALIZADOR_TESTE_NOVA", L"São Paulo"));
  EXPECT_EQ(VariaveisDoAmbiente("ATUALIZADOR_TESTE_").at("ATUALIZADOR_TESTE_NOVA"), "São Paulo");
  ASSERT_TRUE(SetEnvironmentVariableW(L"ATUALIZADOR_TESTE_NOVA", nullptr));
  EXPECT_EQ(VariaveisDoAmbiente("ATUALIZADOR_TESTE_").count("ATUALIZADOR_TESTE_NOVA"), 0u);
}

TEST(CriarArquivoExclusivo, CriaSoQuandoONomeEstaLivre) {
  DiretorioTemporario d;
  const fs::path existente = d.Caminho() / "existente";
  Escrever(existente, "antigo");
  fs::create_directory(d.Caminho() / "diretório");
  struct Caso {
    const char* descricao;
    fs::path caminho;
    bool criado;
  };
  const Caso casos[] = {
      {"nome livre", d.Caminho() / "novo ção.parcial", true},
      {"arquivo existente", existente, false},
      {"nome de um diretório", d.Caminho() / "diretório", false},
      {"pai inexistente", d.Caminho() / "falta" / "novo", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    std::error_code ec;
    EXPECT_EQ(CriarArquivoExclusivo(c.caminho, existente, ec), c.criado);
    EXPECT_EQ(static_cast<bool>(ec), !c.criado);
    if (c.criado) {
      EXPECT_TRUE(fs::is_regular_file(c.caminho));
    }
  }
  EXPECT_EQ(Ler(existente), "antigo");  // neither opened nor truncated
  EXPECT_TRUE(fs::is_directory(d.Caminho() / "diretório"));
}

TEST(SubstituirArquivo, PoeONovoNoLugarComOsAtributosDoAntigo) {
  DiretorioTemporario d;
  const fs::path destino = d.Caminho() / "Parâmetros.DAT";
  const fs::path novo = d.Caminho() / ".Parâmetros.DAT.1.parcial";

  Escrever(novo, "primeiro");
  SubstituirArquivo(novo, destino);  // no file in place yet
  EXPECT_EQ(Ler(destino), "primeiro");
  EXPECT_FALSE(fs::exists(novo));

  ASSERT_TRUE(SetFileAttributesW(destino.c_str(), FILE_ATTRIBUTE_HIDDEN));
  Escrever(novo, "segundo");
  SubstituirArquivo(novo, destino);
  EXPECT_EQ(Ler(destino), "segundo");
  EXPECT_FALSE(fs::exists(novo));
  EXPECT_NE(GetFileAttributesW(destino.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(SubstituirArquivo, FalhaSemMexerNoDestino) {
  DiretorioTemporario d;
  const fs::path novo = d.Caminho() / "novo";
  const fs::path diretorio = d.Caminho() / "diretório";
  fs::create_directory(diretorio);
  Escrever(diretorio / "dentro", "x");
  Escrever(novo, "novo");
  EXPECT_THROW(SubstituirArquivo(novo, diretorio), fs::filesystem_error);
  EXPECT_EQ(Ler(diretorio / "dentro"), "x");
  EXPECT_EQ(Ler(novo), "novo");

  const fs::path destino = d.Caminho() / "destino";
  Escrever(destino, "antigo");
  EXPECT_THROW(SubstituirArquivo(d.Caminho() / "falta", destino), fs::filesystem_error);
  EXPECT_EQ(Ler(destino), "antigo");
}

// No MySQL client library anywhere: a Portuguese error that names what was looked for.
TEST(ClienteMySQL, SemBibliotecaDizOQueProcurou) {
  ConexaoCentral conta;
  conta.HostName = "127.0.0.1:1";
  conta.Database = "d";
  conta.User_Name = "u";
  conta.Password = "p";
  conta.PasswordDefinida = true;
  ConexaoMySQL conexao(conta);
  try {
    conexao.Conectar();
    FAIL() << "conectou sem biblioteca cliente";
  } catch (const ErroBancoDados& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("libmariadb.dll"), std::string::npos) << m;
    EXPECT_NE(m.find("libmysql.dll"), std::string::npos) << m;
    EXPECT_NE(m.find(Utf8DeCaminho(DiretorioDoExecutavel())), std::string::npos) << m;
  }
  EXPECT_FALSE(conexao.Conectada());
}

}  // namespace
}  // namespace atualizador
