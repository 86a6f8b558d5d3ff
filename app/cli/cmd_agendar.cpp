// atualizador-cli agendar: registers or removes the nightly task (Agendamento.h).
#include <cstdio>
#include <string>

#include "Agendamento.h"
#include "Argumentos.h"
#include "Comandos.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador::cli {

namespace {

const char* const kAjudaAgendar =
    "Uso: atualizador-cli agendar diario HH:MM [OPÇÕES DE atualizar]\n"
    "     atualizador-cli agendar logon [OPÇÕES DE atualizar]\n"
    "     atualizador-cli agendar --remover\n"
    "\n"
    "Cria (ou substitui) no Agendador de Tarefas do Windows a tarefa \\ZELMOR\\Atualizador, que\n"
    "roda \"atualizador-cli atualizar\" com as opções dadas (--diretorio DIR, --dlls, --whatsapp,\n"
    "--sem-icones, --completo) pela conta SYSTEM: todo dia no horário dado (diario) ou quando\n"
    "alguém entra no Windows (logon). Uma execução perdida (computador desligado) roda assim que\n"
    "possível. --remover apaga a tarefa. Precisa ser executado como administrador; o instalador\n"
    "MSI o chama com a propriedade AGENDAMENTO (por exemplo AGENDAMENTO=\"diario 03:00 --dlls\").\n"
    "\n"
    "Código de saída: 0 feito, 1 falha (a causa sai na saída de erro), 2 uso incorreto.\n";

// Takes exactly two digits: "07" gives 7, while "7" and "007" are refused. `valor` is written even
// when it is over the maximum, as with "24" against 23, so it counts only when the result is true.
// The casts are needed because isdigit is undefined for negative chars, such as UTF-8 bytes.
bool Numero(const std::string& texto, int maximo, int& valor) {
  if (texto.size() != 2 || !std::isdigit(static_cast<unsigned char>(texto[0])) ||
      !std::isdigit(static_cast<unsigned char>(texto[1]))) {
    return false;
  }
  valor = (texto[0] - '0') * 10 + (texto[1] - '0');
  return valor <= maximo;
}

// Built on the first call and kept until the program ends, so the references the parser holds to
// it stay valid.
const DefinicaoComando& DefinicaoAgendar() {
  static const DefinicaoComando definicao = [] {
    // Both positionals may be left out as far as the parser goes, because "logon" takes one and
    // --remover none; MontarAgendamento checks what each form needs.
    DefinicaoComando d{
        .ajuda = kAjudaAgendar,
        .opcoes = OpcoesDeAtualizar(),
        .posicionais = {{.nome = "QUANDO", .falta = ""}, {.nome = "HH:MM", .falta = ""}}};
    d.opcoes.push_back({.nome = "--remover"});
    return d;
  }();
  return definicao;
}

// The schedule of the arguments read: the options of atualizar kept as they were written.
std::optional<Agendamento> MontarAgendamento(const ArgumentosLidos& lidos, std::string& erro) {
  // Agendar deals with --remover alone before coming here, so it arrives only in company.
  // LerAgendamento has no such step and refuses it in every case.
  if (lidos.Tem("--remover")) {
    erro = "A opção --remover não se combina com outros argumentos.";
    return std::nullopt;
  }
  Agendamento a;
  const std::string quando = lidos.Posicional(0);
  const std::string hora = lidos.Posicional(1);
  if (quando.empty()) {
    erro = "Falta quando rodar: \"diario HH:MM\" ou \"logon\".";
    return std::nullopt;
  }
  if (quando == "diario" || quando == "diário") {
    // "03:00" splits into "03" and "00". "3:00" fails on the single digit, "03:00:00" because what
    // follows the first colon is not two characters, and a missing time because an empty text has
    // no colon.
    const auto doisPontos = hora.find(':');
    if (doisPontos == std::string::npos || !Numero(hora.substr(0, doisPontos), 23, a.hora) ||
        !Numero(hora.substr(doisPontos + 1), 59, a.minuto)) {
      erro = "Horário inválido: \"" + hora + "\" (use HH:MM, de 00:00 a 23:59).";
      return std::nullopt;
    }
  } else if (quando == "logon" && lidos.posicionais.size() == 1) {
    a.quando = Agendamento::Quando::Logon;
  } else if (quando == "logon") {
    // The test above counts the positionals instead of looking at `hora`, so even an empty extra
    // argument is refused.
    erro = "Argumento a mais: " + hora;
    return std::nullopt;
  } else {
    erro = "Quando rodar inválido: \"" + quando + "\" (use \"diario HH:MM\" ou \"logon\").";
    return std::nullopt;
  }
  // Copies the arguments as written, not the parsed values, so atualizar reads the same line
  // again: "--diretorio=DIR" stays one argument and "--diretorio DIR" stays two. Options given
  // before "diario" or "logon" are kept as well.
  for (const Ocorrencia& o : lidos.ocorrencias) {
    a.argumentos.insert(a.argumentos.end(), o.escrita.begin(), o.escrita.end());
  }
  return a;
}

}  // namespace

std::optional<Agendamento> LerAgendamento(const std::vector<std::string>& args, std::string& erro) {
  AnaliseArgumentos analise = AnalisarArgumentos(DefinicaoAgendar(), args);
  // A request for help is an error here, as the caller wants a schedule. Nothing is printed,
  // unlike in Agendar, which reads through LerArgumentos.
  if (analise.resultado == AnaliseArgumentos::Resultado::Ajuda) {
    erro = "A ajuda não é um agendamento.";
    return std::nullopt;
  }
  if (analise.resultado == AnaliseArgumentos::Resultado::Erro) {
    erro = analise.erro;
    return std::nullopt;
  }
  return MontarAgendamento(analise.argumentos, erro);
}

std::string LinhaDaTarefa(const Agendamento& a) {
  std::string linha = "atualizar";
  for (const std::string& arg : a.argumentos) {
    linha += ' ';
    // An empty argument must be quoted or it would vanish from the line. One without blanks or
    // quotes goes as it is, backslashes included: C:\Dados stays C:\Dados.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      linha += arg;
      continue;
    }
    // CommandLineToArgvW's rules: backslashes double only before a quote.
    linha += '"';
    size_t barras = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++barras;
        continue;
      }
      // Before a quote, the backslashes held back are doubled and one more escapes the quote: a\"b
      // becomes a\\\"b inside the quotes. Before another character they are written as they were.
      linha.append(c == '"' ? barras * 2 + 1 : barras, '\\');
      barras = 0;
      linha += c;
    }
    linha.append(barras * 2, '\\');
    linha += '"';
  }
  return linha;
}

int Agendar(const std::vector<std::string>& args) {
  const DefinicaoComando& definicao = DefinicaoAgendar();
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  // Only --remover by itself removes. With anything beside it, control goes on to
  // MontarAgendamento, which gives the usage error.
  if (lidos->Tem("--remover") && args.size() == 1) {
    bool existia = false;
    const std::string erro = RemoverTarefa(existia);
    if (!erro.empty()) {
      std::fprintf(stderr, "Erro: não foi possível remover a tarefa %s\\%s: %s\n", kPastaDaTarefa,
                   kNomeDaTarefa, erro.c_str());
      return kFalha;
    }
    // Both formats take the same two strings in the same order. A task that was not there is still
    // a success, so the removal can be repeated.
    std::fprintf(stderr, existia ? "Tarefa %s\\%s removida.\n" : "Não havia a tarefa %s\\%s.\n",
                 kPastaDaTarefa, kNomeDaTarefa);
    return kSucesso;
  }
  std::string erro;
  const auto agendamento = MontarAgendamento(*lidos, erro);
  if (!agendamento) return ErroDeUso(definicao, erro);
  // The task gets the path of atualizador-cli in the folder DiretorioDoExecutavel gives, so it
  // does not depend on a search path; a backslash as separator selects the name with ".exe".
  const std::filesystem::path pasta = DiretorioDoExecutavel();
  const std::string executavel = Utf8DeCaminho(
      pasta / (SeparadorDiretorio() == '\\' ? "atualizador-cli.exe" : "atualizador-cli"));
  erro = RegistrarTarefa(*agendamento, executavel);
  if (!erro.empty()) {
    std::fprintf(stderr, "Erro: não foi possível registrar a tarefa %s\\%s: %s\n", kPastaDaTarefa,
                 kNomeDaTarefa, erro.c_str());
    return kFalha;
  }
  // Shows the arguments through LinhaDaTarefa, the same function the registration uses, so the
  // message matches what the task will run.
  std::fprintf(stderr, "Tarefa %s\\%s registrada: \"%s\" %s, pela conta SYSTEM.\n", kPastaDaTarefa,
               kNomeDaTarefa, executavel.c_str(), LinhaDaTarefa(*agendamento).c_str());
  return kSucesso;
}

}  // namespace atualizador::cli
