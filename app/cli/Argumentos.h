// The arguments of an atualizador-cli command, read by one parser for every command: each command
// declares its options, its positionals and its help, and every command gets the same messages,
// "--help"/"-h" and "--" (everything after it is positional).
//
// An option starts with "-" and has more than that one character ("-" alone is positional). An
// option with a value takes the next argument whatever it is ("--diretorio -x" names "-x"), or
// the text after "=" ("--diretorio=DIR"); an option with a list takes the arguments that follow
// while they are not empty and do not start with "-" ("--anteriores A B"), at least one, and may
// be repeated. "--help" or "-h" shows the help where it comes, unless it is an option's value or
// comes after "--".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atualizador::cli {

enum class TipoOpcao {
  Marca,  // on or off: "--dlls"
  Valor,  // one value: "--diretorio DIR"
  Lista,  // one or more values: "--anteriores DIR..."
};

struct Opcao {
  std::string nome;  // with its dashes: "--diretorio"
  TipoOpcao tipo = TipoOpcao::Marca;
};

struct Posicional {
  std::string nome;  // as the help names it: "ARQUIVO"
  // The message when it is missing or empty; empty: the positional may be left out.
  std::string falta;
};

struct DefinicaoComando {
  std::string ajuda;  // the whole help text, "Uso: ..." first
  std::vector<Opcao> opcoes;
  std::vector<Posicional> posicionais;  // in order; no more than these are accepted
};

// One option as it was given.
struct Ocorrencia {
  std::string opcao;                 // its name: "--diretorio"
  std::vector<std::string> valores;  // none for a flag
  std::vector<std::string> escrita;  // the arguments it took, as written
};

struct ArgumentosLidos {
  std::vector<Ocorrencia> ocorrencias;  // in the order given
  std::vector<std::string> posicionais;

  bool Tem(std::string_view opcao) const;
  // The value of its last occurrence.
  std::optional<std::string> Valor(std::string_view opcao) const;
  // The values of every occurrence, in order.
  std::vector<std::string> Valores(std::string_view opcao) const;
  // The positional at `indice`, or empty.
  std::string Posicional(std::size_t indice) const;
};

struct AnaliseArgumentos {
  enum class Resultado { Lidos, Ajuda, Erro };
  Resultado resultado = Resultado::Lidos;
  std::string erro;  // the Portuguese message, for Erro
  ArgumentosLidos argumentos;
};

// Reads `args` (the arguments after the command's name) as `definicao` declares them.
AnaliseArgumentos AnalisarArgumentos(const DefinicaoComando& definicao,
                                     const std::vector<std::string>& args);

// Wrong usage: the message and the command's help on standard error; gives kUso.
int ErroDeUso(const DefinicaoComando& definicao, const std::string& mensagem);

// The arguments read, or nothing when the command ends here: its help shown on standard output
// (`codigo` kSucesso) or its usage wrong (ErroDeUso, `codigo` kUso).
std::optional<ArgumentosLidos> LerArgumentos(const DefinicaoComando& definicao,
                                             const std::vector<std::string>& args, int& codigo);

}  // namespace atualizador::cli
