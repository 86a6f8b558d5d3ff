/*
 * Plays the user's side of an update without a screen: it records notifications as typed events,
 * answers confirmations from a queue and keeps flags for the wait window and the buttons.
 * ProcessarEventosAte runs a small event loop that Despertar can wake through a flag guarded by
 * mutex_. The events and the other flags are changed without that lock, so those calls must not
 * race with each other or with a test reading them.
 */
#include "InteracaoTeste.h"

#include <chrono>

namespace atualizador::teste {

void InteracaoTeste::Erro(const std::string& texto) {
  eventos.push_back({"Erro", texto});
}

bool InteracaoTeste::Confirmar(const std::string& texto) {
  eventos.push_back({"Confirmar", texto});
  // An empty queue means yes: with only false queued, the first question is declined and later
  // ones are accepted.
  if (respostas.empty()) return true;
  const bool r = respostas.front();
  respostas.pop_front();
  return r;
}

void InteracaoTeste::Mensagem(const std::string& texto) {
  eventos.push_back({"Mensagem", texto});
}
void InteracaoTeste::Beep() {
  eventos.push_back({"Beep", ""});
}

void InteracaoTeste::ProcessarEventos() {
  if (aoProcessarEventos) aoProcessarEventos();
}

void InteracaoTeste::ProcessarEventosAte(const std::function<bool()>& pronto) {
  for (;;) {
    ProcessarEventos();
    // Tested after the events and outside the lock, so pronto may itself call Despertar without
    // deadlock. A wake that arrives before the wait is kept in acordado_ and ends it at once.
    if (pronto()) return;
    std::unique_lock lock(mutex_);
    // Counts each wait, while despertares counts those that ended with the flag set, so the
    // difference is the waits that timed out.
    ++esperas;
    // A real event loop also wakes for timers; a bounded wait stands for them.
    if (cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return acordado_; })) {
      ++despertares;
    }
    // Several wakes before this point merge into one; the next turn processes events and tests
    // pronto again.
    acordado_ = false;
  }
}

void InteracaoTeste::Despertar() {
  {
    // Setting the flag under the mutex keeps a wake from slipping between the waiter's test of it
    // and its sleep.
    std::lock_guard lock(mutex_);
    acordado_ = true;
  }
  cv_.notify_all();
}

void InteracaoTeste::InicioExecucao(int totalPlanejado) {
  aguardeAberto = true;
  botoesHabilitados = false;
  eventos.push_back({"Inicio", std::to_string(totalPlanejado)});
}

void InteracaoTeste::BuscandoManifesto(const std::string& arquivo) {
  eventos.push_back({"Manifesto", arquivo});
}

void InteracaoTeste::ExcluindoExecutavel(bool emCurso) {
  eventos.push_back({"Excluindo", emCurso ? "1" : "0"});
}

void InteracaoTeste::ConferindoArquivos(bool emCurso) {
  eventos.push_back({"Conferindo", emCurso ? "1" : "0"});
}

void InteracaoTeste::InicioArquivo(const ArquivoEmCurso& arquivo) {
  eventos.push_back({"Arquivo", arquivo.nome});
}

void InteracaoTeste::Progresso(std::int64_t recebidos, std::int64_t) {
  // Just the latest value is kept, so the event list does not depend on how often progress is
  // reported.
  ultimoRecebido = recebidos;
}

void InteracaoTeste::Andamento(const AndamentoExecucao& andamento) {
  andamentos.push_back(andamento);
}

void InteracaoTeste::FimArquivo(const ArquivoEmCurso& arquivo, const ResultadoDownload& resultado) {
  fins.emplace_back(arquivo, resultado);
}

void InteracaoTeste::FimDownloads() {
  // The buttons stay disabled here; FimExecucao enables them.
  aguardeAberto = false;
  eventos.push_back({"FimDownloads", ""});
}

void InteracaoTeste::FimExecucao(ResultadoAtualizacao resultado) {
  // Cleared here too, so the flag ends false even when FimDownloads was not called.
  aguardeAberto = false;
  botoesHabilitados = true;
  eventos.push_back({"Fim", NomeResultado(resultado)});
}

std::string NomeResultado(ResultadoAtualizacao r) {
  switch (r) {
    case ResultadoAtualizacao::Sucesso:
      return "Sucesso";
    case ResultadoAtualizacao::FalhaDownload:
      return "FalhaDownload";
    case ResultadoAtualizacao::DiretorioInvalido:
      return "DiretorioInvalido";
    case ResultadoAtualizacao::ExecutavelEmUso:
      return "ExecutavelEmUso";
    case ResultadoAtualizacao::Cancelada:
      return "Cancelada";
    case ResultadoAtualizacao::ManifestoRecusado:
      return "ManifestoRecusado";
    case ResultadoAtualizacao::EmAndamento:
      return "EmAndamento";
    case ResultadoAtualizacao::Interrompida:
      return "Interrompida";
  }
  // Reached by a value outside the listed cases.
  return "?";
}

std::vector<std::string> InteracaoTeste::Textos(const std::string& tipo) const {
  std::vector<std::string> r;
  for (const auto& e : eventos) {
    if (e.tipo == tipo) r.push_back(e.texto);
  }
  return r;
}

}  // namespace atualizador::teste
