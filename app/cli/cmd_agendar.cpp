// atualizador-cli agendar: registers or removes the nightly task (Agendamento.h).
#include <cstdio>
#include <string>

#include "Agendamento.h"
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

bool Numero(const std::string& texto, int maximo, int& valor) {
  if (texto.size() != 2 || !std::isdigit(static_cast<unsigned char>(texto[0])) ||
      !std::isdigit(static_cast<unsigned char>(texto[1]))) {
    return false;
  }
  valor = (texto[0] - '0') * 10 + (texto[1] - '0');
  return valor <= maximo;
}

}  // namespace

std::optional<Agendamento> LerAgendamento(const std::vector<std::string>& args, std::string& erro) {
  Agendamento a;
  size_t i = 0;
  if (args.empty()) {
    erro = "falta quando rodar: \"diario HH:MM\" ou \"logon\"";
    return std::nullopt;
  }
  if (args[0] == "diario" || args[0] == "diário") {
    const std::string hora = args.size() > 1 ? args[1] : "";
    const auto doisPontos = hora.find(':');
    if (doisPontos == std::string::npos || !Numero(hora.substr(0, doisPontos), 23, a.hora) ||
        !Numero(hora.substr(doisPontos + 1), 59, a.minuto)) {
      erro = "horário inválido: \"" + hora + "\" (use HH:MM, de 00:00 a 23:59)";
      return std::nullopt;
    }
    i = 2;
  } else if (args[0] == "logon") {
    a.quando = Agendamento::Quando::Logon;
    i = 1;
  } else {
    erro = "quando rodar inválido: \"" + args[0] + "\" (use \"diario HH:MM\" ou \"logon\")";
    return std::nullopt;
  }
  for (; i < args.size(); ++i) {
    const std::string& o = args[i];
    if (o == "--dlls" || o == "--whatsapp" || o == "--sem-icones" || o == "--completo" ||
        o.rfind("--diretorio=", 0) == 0) {
      a.argumentos.push_back(o);
    } else if (o == "--diretorio" && i + 1 < args.size()) {
      a.argumentos.push_back(o);
      a.argumentos.push_back(args[++i]);
    } else {
      erro = "opção de atualizar inválida: " + o;
      return std::nullopt;
    }
  }
  return a;
}

std::string LinhaDaTarefa(const Agendamento& a) {
  std::string linha = "atualizar";
  for (const std::string& arg : a.argumentos) {
    linha += ' ';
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
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kAjudaAgendar, stdout);
    return kSucesso;
  }
  if (args.size() == 1 && args[0] == "--remover") {
    bool existia = false;
    const std::string erro = RemoverTarefa(existia);
    if (!erro.empty()) {
      std::fprintf(stderr, "Erro: não foi possível remover a tarefa %s\\%s: %s\n", kPastaDaTarefa,
                   kNomeDaTarefa, erro.c_str());
      return kFalha;
    }
    std::fprintf(stderr, existia ? "Tarefa %s\\%s removida.\n" : "Não havia a tarefa %s\\%s.\n",
                 kPastaDaTarefa, kNomeDaTarefa);
    return kSucesso;
  }
  std::string erro;
  const auto agendamento = LerAgendamento(args, erro);
  if (!agendamento) {
    std::fprintf(stderr, "Erro: %s.\n\n%s", erro.c_str(), kAjudaAgendar);
    return kUso;
  }
  const std::filesystem::path pasta = DiretorioDoExecutavel();
  const std::string executavel = Utf8DeCaminho(
      pasta / (SeparadorDiretorio() == '\\' ? "atualizador-cli.exe" : "atualizador-cli"));
  erro = RegistrarTarefa(*agendamento, executavel);
  if (!erro.empty()) {
    std::fprintf(stderr, "Erro: não foi possível registrar a tarefa %s\\%s: %s\n", kPastaDaTarefa,
                 kNomeDaTarefa, erro.c_str());
    return kFalha;
  }
  std::fprintf(stderr, "Tarefa %s\\%s registrada: \"%s\" %s, pela conta SYSTEM.\n", kPastaDaTarefa,
               kNomeDaTarefa, executavel.c_str(), LinhaDaTarefa(*agendamento).c_str());
  return kSucesso;
}

}  // namespace atualizador::cli
