// The front end of atualizador-cli: dialogs become Portuguese lines on standard error, the
// confirmation is asked on the terminal, the run's events become progress lines, and the wait
// for a download sleeps on a condition variable that the worker wakes. On a terminal the run's
// progress is one line rewritten in place; into a file or a pipe it is plain lines, a few
// seconds apart, without any control character.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "Atualizacao.h"

namespace atualizador::cli {

class InteracaoTerminal : public FrenteAtualizacao {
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

  void InicioExecucao(int) override {}
  void BuscandoManifesto(const std::string& arquivo) override;
  void ExcluindoExecutavel(bool emCurso) override;
  void ConferindoArquivos(bool emCurso) override;
  void InicioArquivo(const ArquivoEmCurso& arquivo) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;
  void Andamento(const AndamentoExecucao& andamento) override;
  void FimArquivo(const ArquivoEmCurso& arquivo, const ResultadoDownload& resultado) override;
  void FimDownloads() override;
  void FimExecucao(ResultadoAtualizacao resultado) override;

 private:
  void Linha(const std::string& texto);
  void TerminarProgresso();
  // The terminal's line, rewritten: the run's progress and the file last started.
  void Redesenhar();

  bool assumirSim_;
  std::FILE* saida_;
  bool terminal_;
  bool linhaDeProgresso_ = false;
  std::string arquivo_;
  // What the run's files came to, for its summary line.
  int baixados_ = 0;
  int retomados_ = 0;
  int inalterados_ = 0;
  int falhas_ = 0;
  std::int64_t bytes_ = 0;
  int porDelta_ = 0;               // files staged from a delta
  std::int64_t economizados_ = 0;  // the bytes those deltas saved
  std::int64_t ultimoMostrado_ = -1;
  std::chrono::steady_clock::time_point ultimoRegistro_{};
  // The run's progress as last told, and when a plain line last gave it.
  std::string andamento_;
  bool andamentoEscrito_ = true;
  std::chrono::steady_clock::time_point ultimoAndamento_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool acordado_ = false;
};

}  // namespace atualizador::cli
