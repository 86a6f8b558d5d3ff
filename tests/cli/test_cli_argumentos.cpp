// The one parser of atualizador-cli's commands: what a declared command line reads as, and the
// same messages, "--help"/"-h" and "--" in every command of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Argumentos.h"
#include "ExecutarPrograma.h"

namespace atualizador::cli {
namespace {

using Resultado = AnaliseArgumentos::Resultado;

// A command with every kind of option and a required and an optional positional.
const DefinicaoComando kExemplo{
    .ajuda = "Uso: exemplo\n",
    .opcoes = {{.nome = "--marca"},
               {.nome = "--valor", .tipo = TipoOpcao::Valor},
               {.nome = "--lista", .tipo = TipoOpcao::Lista}},
    .posicionais = {{.nome = "ARQUIVO", .falta = "Falta o nome do arquivo."},
                    {.nome = "OUTRO", .falta = ""}}};

// Each option read as "opção=valor,valor" (a flag alone), in order, then each positional.
std::vector<std::string> Lido(const ArgumentosLidos& a) {
  std::vector<std::string> r;
  for (const Ocorrencia& o : a.ocorrencias) {
    std::string t = o.opcao;
    for (std::size_t i = 0; i < o.valores.size(); ++i) t += (i == 0 ? "=" : ",") + o.valores[i];
    r.push_back(t);
  }
  for (const std::string& p : a.posicionais) r.push_back("[" + p + "]");
  return r;
}

TEST(Argumentos, LinhasDeComando) {
  struct Caso {
    std::vector<std::string> args;
    Resultado resultado;
    std::vector<std::string> lido;  // for Lidos
    std::string erro;               // for Erro
  };
  const Caso casos[] = {
      {{"a"}, Resultado::Lidos, {"[a]"}, ""},
      {{"--marca", "a", "b"}, Resultado::Lidos, {"--marca", "[a]", "[b]"}, ""},
      {{"a", "--valor", "v"}, Resultado::Lidos, {"--valor=v", "[a]"}, ""},
      {{"--valor=v", "a"}, Resultado::Lidos, {"--valor=v", "[a]"}, ""},
      {{"--valor=", "a"}, Resultado::Lidos, {"--valor=", "[a]"}, ""},
      // A value is the next argument whatever it is.
      {{"--valor", "-x", "a"}, Resultado::Lidos, {"--valor=-x", "[a]"}, ""},
      {{"--valor", "--help", "a"}, Resultado::Lidos, {"--valor=--help", "[a]"}, ""},
      // A list takes what follows up to the next option; it may be repeated.
      {{"a", "--lista", "x", "y", "--marca", "--lista", "z"},
       Resultado::Lidos,
       {"--lista=x,y", "--marca", "--lista=z", "[a]"},
       ""},
      {{"--lista", "x", "--", "a"}, Resultado::Lidos, {"--lista=x", "[a]"}, ""},
      // "-" alone is positional; after "--" everything is.
      {{"-"}, Resultado::Lidos, {"[-]"}, ""},
      {{"--", "--help", "-x"}, Resultado::Lidos, {"[--help]", "[-x]"}, ""},
      {{"a", "--", "--"}, Resultado::Lidos, {"[a]", "[--]"}, ""},
      {{"--help"}, Resultado::Ajuda, {}, ""},
      {{"-h", "--nada"}, Resultado::Ajuda, {}, ""},
      {{"a", "-h"}, Resultado::Ajuda, {}, ""},
      {{"--nada", "--help"}, Resultado::Erro, {}, "Opção desconhecida: --nada"},
      {{"-x", "a"}, Resultado::Erro, {}, "Opção desconhecida: -x"},
      {{"--nada=1", "a"}, Resultado::Erro, {}, "Opção desconhecida: --nada=1"},
      {{"a", "--valor"}, Resultado::Erro, {}, "A opção --valor precisa de um valor."},
      {{"a", "--lista"}, Resultado::Erro, {}, "A opção --lista precisa de ao menos um valor."},
      {{"--lista", "-x", "a"},
       Resultado::Erro,
       {},
       "A opção --lista precisa de ao menos um valor."},
      {{"--marca=sim", "a"}, Resultado::Erro, {}, "A opção --marca não recebe valor."},
      {{"a", "b", "c"}, Resultado::Erro, {}, "Argumento a mais: c"},
      {{}, Resultado::Erro, {}, "Falta o nome do arquivo."},
      {{"", "b"}, Resultado::Erro, {}, "Falta o nome do arquivo."},
      {{"--marca"}, Resultado::Erro, {}, "Falta o nome do arquivo."},
  };
  for (const Caso& c : casos) {
    std::string linha;
    for (const auto& a : c.args) linha += "'" + a + "' ";
    SCOPED_TRACE(linha);
    const AnaliseArgumentos r = AnalisarArgumentos(kExemplo, c.args);
    EXPECT_EQ(r.resultado, c.resultado);
    EXPECT_EQ(r.erro, c.erro);
    if (c.resultado == Resultado::Lidos) {
      EXPECT_EQ(Lido(r.argumentos), c.lido);
    }
  }
}

TEST(Argumentos, ValoresLidos) {
  const AnaliseArgumentos r = AnalisarArgumentos(
      kExemplo, {"--valor", "1", "a", "--lista", "x", "--valor=2", "--lista=y", "z"});
  ASSERT_EQ(r.resultado, Resultado::Lidos) << r.erro;
  EXPECT_EQ(r.argumentos.Valor("--valor"), "2");  // the last one given
  EXPECT_EQ(r.argumentos.Valores("--lista"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_FALSE(r.argumentos.Tem("--marca"));
  EXPECT_FALSE(r.argumentos.Valor("--marca").has_value());
  EXPECT_EQ(r.argumentos.Posicional(0), "a");
  EXPECT_EQ(r.argumentos.Posicional(1), "");
  // The arguments each option took, as written.
  ASSERT_EQ(r.argumentos.ocorrencias.size(), 4u);
  EXPECT_EQ(r.argumentos.ocorrencias[0].escrita, (std::vector<std::string>{"--valor", "1"}));
  EXPECT_EQ(r.argumentos.ocorrencias[2].escrita, (std::vector<std::string>{"--valor=2"}));
  EXPECT_EQ(r.argumentos.ocorrencias[3].escrita, (std::vector<std::string>{"--lista=y", "z"}));
}

// Every command of the program: the same message and exit code for a wrong option, an option
// missing its value and an argument too many, its help after the message, "--help" and "-h" on
// standard output, and "--" that makes the rest positional.
TEST(Argumentos, OsMesmosEmTodosOsComandos) {
  using teste::ExecutarCli;
  struct Comando {
    std::string nome;
    std::vector<std::string> validos;  // arguments that make the line complete
    std::string opcaoComValor;         // empty: the command has none
  };
  const Comando comandos[] = {
      {"ler", {"a.dat"}, ""},
      {"gravar", {"a.dat"}, ""},
      {"parametros", {}, "--diretorio"},
      {"atualizar", {}, "--diretorio"},
      {"plano", {}, ""},
      {"manifesto", {"dir", "--versao", "1", "--validade", "1"}, "--versao"},
      {"verificar", {}, "--diretorio"},
      {"agendar", {"logon"}, "--diretorio"},
  };
  for (const Comando& c : comandos) {
    SCOPED_TRACE(c.nome);
    const std::string uso = "Uso: atualizador-cli " + c.nome;
    for (const char* ajuda : {"--help", "-h"}) {
      std::vector<std::string> args = {c.nome};
      args.insert(args.end(), c.validos.begin(), c.validos.end());
      args.push_back(ajuda);
      const auto r = ExecutarCli(args);
      EXPECT_EQ(r.codigo, 0) << ajuda << "\n" << r.erro;
      EXPECT_EQ(r.saida.rfind(uso, 0), 0u) << ajuda << "\n" << r.saida;
      EXPECT_EQ(r.erro, "");
    }
    struct Errado {
      std::vector<std::string> args;  // after the valid ones
      std::string mensagem;
    };
    std::vector<Errado> errados = {
        {{"--nada"}, "Opção desconhecida: --nada"},
        {{"-x"}, "Opção desconhecida: -x"},
        {{"--", "extra", "mais", "outro"}, "Argumento a mais: "},
        // After "--", "--help" is no help.
        {{"--", "--help", "mais", "outro"}, "Argumento a mais: "},
    };
    if (!c.opcaoComValor.empty()) {
      errados.push_back(
          {{c.opcaoComValor}, "A opção " + c.opcaoComValor + " precisa de um valor."});
    }
    for (const Errado& e : errados) {
      std::vector<std::string> args = {c.nome};
      args.insert(args.end(), c.validos.begin(), c.validos.end());
      args.insert(args.end(), e.args.begin(), e.args.end());
      const auto r = ExecutarCli(args);
      SCOPED_TRACE(e.args.front() + " " + e.args.back());
      EXPECT_EQ(r.codigo, 2) << r.erro;
      EXPECT_EQ(r.erro.rfind(e.mensagem, 0), 0u) << r.erro;
      EXPECT_NE(r.erro.find("\n\n" + uso), std::string::npos) << r.erro;
      EXPECT_EQ(r.saida, "");
    }
  }
}

}  // namespace
}  // namespace atualizador::cli
