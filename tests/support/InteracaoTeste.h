// A front end for tests: records every dialog and run event in order, answers confirmations from
// a queue, and waits for the worker with a condition variable, as a real event loop would,
// without spinning.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Atualizacao.h"

namespace atualizador::teste {

struct Evento {
  std::string tipo;   // "Erro", "Confirmar", "Mensagem", "Beep", "Inicio", "Manifesto",
                      // "Excluindo", "Conferindo", "Arquivo", "FimDownloads", "Fim"
  std::string texto;  // the text shown; the planned count for Inicio; the file name (or "")
                      // for Manifesto; "1"/"0" for Excluindo and Conferindo; the file name for
                      // Arquivo; the result's name for Fim
  bool operator==(const Evento&) const = default;
};

// The name of a run's result, as recorded in the "Fim" event.
std::string NomeResultado(ResultadoAtualizacao r);

class InteracaoTeste : public FrenteAtualizacao {
 public:
  void Erro(const std::string& texto) override;
  bool Confirmar(const std::string& texto) override;
  void Mensagem(const std::string& texto) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;
  void InicioExecucao(int totalPlanejado) override;
  void BuscandoManifesto(const std::string& arquivo) override;
  void ExcluindoExecutavel(bool emCurso) override;
  void ConferindoArquivos(bool emCurso) override;
  void InicioArquivo(const ArquivoEmCurso& arquivo) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;
  void Andamento(const AndamentoExecucao& andamento) override;
  void FimArquivo(const ArquivoEmCurso& arquivo, const ResultadoDownload& resultado) override;
  void FimDownloads() override;
  void FimExecucao(ResultadoAtualizacao resultado) override;

  // The events of one kind, in order.
  std::vector<std::string> Textos(const std::string& tipo) const;

  std::vector<Evento> eventos;
  // Every file's outcome, in order (kept apart from the events: one per download).
  std::vector<std::pair<ArquivoEmCurso, ResultadoDownload>> fins;
  std::deque<bool> respostas;                // answers to Confirmar; Yes when empty
  std::function<void()> aoProcessarEventos;  // runs inside each dispatch, like a nested handler
  bool aguardeAberto = false;                // between InicioExecucao and FimDownloads
  bool botoesHabilitados = true;             // off between InicioExecucao and FimExecucao
  int despertares = 0;  // how often Despertar woke a waiting ProcessarEventosAte
  int esperas = 0;      // how often ProcessarEventosAte went to sleep
  std::int64_t ultimoRecebido = -1;
  // The run's progress as a whole, each time it was told (kept apart from the events).
  std::vector<AndamentoExecucao> andamentos;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool acordado_ = false;
};

}  // namespace atualizador::teste
