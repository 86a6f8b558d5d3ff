// The Interacao of atualizador-cli: dialogs become Portuguese lines on standard error, the
// confirmation is asked on the terminal, and the wait for a download sleeps on a condition
// variable that the worker wakes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "Interacao.h"

namespace atualizador::cli {

class InteracaoTerminal : public Interacao {
 public:
  // `assumirSim`: every confirmation is answered Yes without asking. Without it, a confirmation
  // needs a terminal on standard input; otherwise it is refused (answered No) with a message.
  explicit InteracaoTerminal(bool assumirSim, std::FILE* saida = stderr);

  void Erro(const std::string& texto) override;
  bool Confirmar(const std::string& texto) override;
  void Mensagem(const std::string& texto) override;
  void Beep() override;
  void ProcessarEventos() override {}
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;
  void DefinirStatus(const std::string& texto) override;
  void HabilitarBotoes(bool) override {}
  void FocarDiretorio() override {}
  void FecharJanelaPrincipal() override {}
  void AbrirAguarde() override {}
  void FecharAguarde() override;
  void ArquivoAtual(const std::string& nome, int numero, int total) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;

 private:
  void Linha(const std::string& texto);
  void TerminarProgresso();

  bool assumirSim_;
  std::FILE* saida_;
  bool terminal_;
  bool linhaDeProgresso_ = false;
  std::string arquivo_;
  std::int64_t ultimoMostrado_ = -1;
  std::chrono::steady_clock::time_point ultimoRegistro_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool acordado_ = false;
};

}  // namespace atualizador::cli
