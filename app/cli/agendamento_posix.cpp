// The nightly task outside Windows: there is no Task Scheduler; cron or a systemd timer runs
// "atualizador-cli atualizar" instead.
#include "Agendamento.h"

namespace atualizador::cli {

namespace {
const char* const kSoWindows =
    "o Agendador de Tarefas só existe no Windows; aqui, agende \"atualizador-cli atualizar\" "
    "pelo cron ou por um timer do systemd";
}

std::string RegistrarTarefa(const Agendamento&, const std::string&) {
  return kSoWindows;
}

std::string RemoverTarefa(bool& existia) {
  existia = false;
  return kSoWindows;
}

}  // namespace atualizador::cli
