// An Interacao for tests: records every call in order, answers confirmations from a queue, and
// waits for the worker with a condition variable, as a real event loop would, without spinning.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Interacao.h"

namespace atualizador::teste {

struct Evento {
  std::string tipo;   // "Erro", "Confirmar", "Mensagem", "Beep", "Status", "Botoes", "Foco",
                      // "Fechar", "AbrirAguarde", "FecharAguarde", "Arquivo"
  std::string texto;  // the text shown, or "1"/"0" for Botoes, the file name for Arquivo
  bool operator==(const Evento&) const = default;
};

class InteracaoTeste : public Interacao {
 public:
  void Erro(const std::string& texto) override;
  bool Confirmar(const std::string& texto) override;
  void Mensagem(const std::string& texto) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;
  void DefinirStatus(const std::string& texto) override;
  void HabilitarBotoes(bool habilitar) override;
  void FocarDiretorio() override;
  void FecharJanelaPrincipal() override;
  void AbrirAguarde() override;
  void FecharAguarde() override;
  void ArquivoAtual(const std::string& nome, int numero, int total) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;

  // The events of one kind, in order.
  std::vector<std::string> Textos(const std::string& tipo) const;

  std::vector<Evento> eventos;
  std::deque<bool> respostas;                // answers to Confirmar; Yes when empty
  std::function<void()> aoProcessarEventos;  // runs inside each dispatch, like a nested handler
  bool aguardeAberto = false;
  bool botoesHabilitados = true;
  int despertares = 0;  // how often Despertar woke a waiting ProcessarEventosAte
  int esperas = 0;      // how often ProcessarEventosAte went to sleep
  std::int64_t ultimoRecebido = -1;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool acordado_ = false;
};

}  // namespace atualizador::teste
