#include "InteracaoTeste.h"

#include <chrono>

namespace atualizador::teste {

void InteracaoTeste::Erro(const std::string& texto) {
  eventos.push_back({"Erro", texto});
}

bool InteracaoTeste::Confirmar(const std::string& texto) {
  eventos.push_back({"Confirmar", texto});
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
    if (pronto()) return;
    std::unique_lock lock(mutex_);
    ++esperas;
    // A real event loop also wakes for timers; a bounded wait stands for them.
    if (cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return acordado_; })) {
      ++despertares;
    }
    acordado_ = false;
  }
}

void InteracaoTeste::Despertar() {
  {
    std::lock_guard lock(mutex_);
    acordado_ = true;
  }
  cv_.notify_all();
}

void InteracaoTeste::DefinirStatus(const std::string& texto) {
  eventos.push_back({"Status", texto});
}

void InteracaoTeste::HabilitarBotoes(bool habilitar) {
  botoesHabilitados = habilitar;
  eventos.push_back({"Botoes", habilitar ? "1" : "0"});
}

void InteracaoTeste::FocarDiretorio() {
  eventos.push_back({"Foco", ""});
}
void InteracaoTeste::FecharJanelaPrincipal() {
  eventos.push_back({"Fechar", ""});
}

void InteracaoTeste::AbrirAguarde() {
  aguardeAberto = true;
  eventos.push_back({"AbrirAguarde", ""});
}

void InteracaoTeste::FecharAguarde() {
  if (!aguardeAberto) return;
  aguardeAberto = false;
  eventos.push_back({"FecharAguarde", ""});
}

void InteracaoTeste::ArquivoAtual(const std::string& nome, int, int) {
  eventos.push_back({"Arquivo", nome});
}

void InteracaoTeste::Progresso(std::int64_t recebidos, std::int64_t) {
  ultimoRecebido = recebidos;
}

std::vector<std::string> InteracaoTeste::Textos(const std::string& tipo) const {
  std::vector<std::string> r;
  for (const auto& e : eventos) {
    if (e.tipo == tipo) r.push_back(e.texto);
  }
  return r;
}

}  // namespace atualizador::teste
