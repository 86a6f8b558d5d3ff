// The nightly task: "atualizador-cli atualizar" as a task of the Task Scheduler, run by the SYSTEM
// account, registered and removed by the program itself (atualizador-cli agendar), which the MSI
// calls when it installs with AGENDAMENTO and when it uninstalls.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace atualizador::cli {

// The task's folder and name in the Task Scheduler: \ZELMOR\Atualizador.
inline constexpr const char* kPastaDaTarefa = "\\ZELMOR";
inline constexpr const char* kNomeDaTarefa = "Atualizador";

struct Agendamento {
  enum class Quando { Diario, Logon };
  Quando quando = Quando::Diario;
  int hora = 3, minuto = 0;             // for Diario
  std::vector<std::string> argumentos;  // of "atualizar", each one as given
};

// Reads agendar's arguments "diario HH:MM [opções]" or "logon [opções]", the options being
// atualizar's, kept as written; nothing, with the Portuguese reason in `erro`, when they are not
// (--remover is no schedule).
std::optional<Agendamento> LerAgendamento(const std::vector<std::string>& args, std::string& erro);

// The command line of the task's action: atualizar and its arguments, each quoted as the
// Windows command line reads it.
std::string LinhaDaTarefa(const Agendamento& a);

// Registers the task (replacing one of the same name) to run `executavel` with LinhaDaTarefa(a);
// Windows only. Empty on success, else the Portuguese cause (with the API's code).
std::string RegistrarTarefa(const Agendamento& a, const std::string& executavel);
// Removes it; `existia` tells whether there was one. Empty on success, else the cause.
std::string RemoverTarefa(bool& existia);

}  // namespace atualizador::cli
