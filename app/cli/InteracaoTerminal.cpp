/*
 * Turns the events of an update run into text on one stream, asks for confirmation on standard
 * input, and lets the waiting thread sleep until it is woken. Whole lines go through Linha, which
 * first closes a progress line left open; `linhaDeProgresso_` tells whether there is one.
 * InicioArquivo sets the name that the progress lines show, and FimArquivo adds to the counters
 * that FimExecucao sums up. On a terminal, once Andamento has given a text, it takes the place of
 * Progresso's byte counts. `mutex_` guards only the wake flag, not the output state.
 */
#include "InteracaoTerminal.h"

#include <iostream>
#include <string>

#include "Plataforma.h"

namespace atualizador::cli {

// Whether the output is a terminal is decided once, here, from `saida`. Confirmar tests standard
// input separately, since either one can be redirected alone.
InteracaoTerminal::InteracaoTerminal(bool assumirSim, std::FILE* saida)
    : assumirSim_(assumirSim), saida_(saida), terminal_(EhTerminal(saida)) {}

// Messages of several lines are joined by CR; on a terminal each line gets a line of its own.
void InteracaoTerminal::Linha(const std::string& texto) {
  // Without this the text would be glued to the end of a progress line still open.
  TerminarProgresso();
  std::string s = texto;
  for (auto& c : s) {
    if (c == '\r') c = '\n';
  }
  std::fprintf(saida_, "%s\n", s.c_str());
  std::fflush(saida_);
}

void InteracaoTerminal::Erro(const std::string& texto) {
  Linha("Erro: " + texto);
}

bool InteracaoTerminal::Confirmar(const std::string& texto) {
  // This comes before the terminal test, so --sim also works where nobody can answer, as in a
  // scheduled task. The line still records the question and its answer.
  if (assumirSim_) {
    Linha(texto + " sim (--sim)");
    return true;
  }
  if (!EhTerminal(stdin)) {
    Linha(texto);
    Linha("Não há terminal para confirmar; use --sim para confirmar sem perguntar.");
    return false;
  }
  TerminarProgresso();
  std::fprintf(saida_, "%s [s/N] ", texto.c_str());
  std::fflush(saida_);
  std::string resposta;
  // End of input counts as No, as does any answer but the five spellings below, a bare Enter
  // included.
  if (!std::getline(std::cin, resposta)) return false;
  return resposta == "s" || resposta == "S" || resposta == "sim" || resposta == "Sim" ||
         resposta == "SIM";
}

void InteracaoTerminal::Mensagem(const std::string& texto) {
  Linha(texto);
}

void InteracaoTerminal::Beep() {
  if (terminal_) {
    std::fputc('\a', saida_);
    std::fflush(saida_);
  }
}

// `pronto` runs with `mutex_` held, so it must not call Despertar, which locks the same mutex. A
// wake that comes before the wait starts is not lost, because `acordado_` keeps it; the 250 ms
// limit has the condition tested again even without a wake.
void InteracaoTerminal::ProcessarEventosAte(const std::function<bool()>& pronto) {
  std::unique_lock lock(mutex_);
  while (!pronto()) {
    cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return acordado_; });
    acordado_ = false;
  }
}

void InteracaoTerminal::Despertar() {
  {
    std::lock_guard lock(mutex_);
    acordado_ = true;
  }
  // Notified after the lock is released, so the woken thread can take the mutex at once.
  cv_.notify_all();
}

void InteracaoTerminal::BuscandoManifesto(const std::string& arquivo) {
  if (!arquivo.empty()) Linha("Buscando " + arquivo + "...");
}

void InteracaoTerminal::ExcluindoExecutavel(bool emCurso) {
  if (emCurso) Linha(kTextoExcluindoExecutavel);
}

void InteracaoTerminal::ConferindoArquivos(bool emCurso) {
  if (emCurso) Linha(kTextoConferindoArquivos);
}

// `andamentoEscrito_` starts true, so a run that never reported progress adds no empty line here.
void InteracaoTerminal::FimDownloads() {
  // Into a file, the last progress is written when it was not.
  if (!terminal_ && !andamentoEscrito_) Linha(andamento_);
  andamentoEscrito_ = true;
  TerminarProgresso();
}

void InteracaoTerminal::Redesenhar() {
  std::string linha = andamento_;
  if (!arquivo_.empty()) linha += (linha.empty() ? "" : " \u2014 ") + arquivo_;
  // CR goes back to the start of the line and ESC[K erases it, so a shorter text leaves no tail of
  // the longer one before it.
  std::fprintf(saida_, "\r\033[K%s", linha.c_str());
  linhaDeProgresso_ = true;
  std::fflush(saida_);
}

void InteracaoTerminal::Andamento(const AndamentoExecucao& andamento) {
  andamento_ = TextoAndamento(andamento);
  andamentoEscrito_ = false;
  if (terminal_) {
    Redesenhar();
    return;
  }
  const auto agora = std::chrono::steady_clock::now();
  // A text skipped here stays marked as unwritten, and FimDownloads writes it if no later one was.
  // With updates 0, 2 and 6 seconds after a written line, the last one is written.
  if (agora - ultimoAndamento_ < std::chrono::seconds(5)) return;
  ultimoAndamento_ = agora;
  andamentoEscrito_ = true;
  Linha(andamento_);
}

void InteracaoTerminal::InicioArquivo(const ArquivoEmCurso& arquivo) {
  if (!terminal_) TerminarProgresso();
  arquivo_ = '[';
  arquivo_ += std::to_string(arquivo.numero);
  arquivo_ += '/';
  arquivo_ += std::to_string(arquivo.total);
  arquivo_ += "] ";
  arquivo_ += arquivo.nome;
  // -1 is no real count, so even a first report of 0 bytes differs from it and is shown.
  ultimoMostrado_ = -1;
  // Counting from the file's start means that in a log a file done within 5 seconds gives its name
  // and no byte lines.
  ultimoRegistro_ = std::chrono::steady_clock::now();
  if (terminal_) {
    Redesenhar();
    return;
  }
  std::fputs(arquivo_.c_str(), saida_);
  std::fputc('\n', saida_);
  std::fflush(saida_);
}

void InteracaoTerminal::Progresso(std::int64_t recebidos, std::int64_t total) {
  // On a terminal the run's progress (Andamento) is the line.
  if (terminal_ && !andamento_.empty()) return;
  if (recebidos == ultimoMostrado_) return;
  ultimoMostrado_ = recebidos;
  // A terminal gets a line rewritten in place; a log, a line every few seconds of a long file.
  const auto agora = std::chrono::steady_clock::now();
  if (!terminal_) {
    if (agora - ultimoRegistro_ < std::chrono::seconds(5)) return;
  }
  ultimoRegistro_ = agora;
  const char* inicio = terminal_ ? "\r\033[K" : "";
  const char* fim = terminal_ ? "" : "\n";
  // A negative total means the size is not known, and only the bytes received are shown.
  if (total >= 0) {
    std::fprintf(saida_, "%s%s: %lld de %lld bytes%s", inicio, arquivo_.c_str(),
                 static_cast<long long>(recebidos), static_cast<long long>(total), fim);
  } else {
    std::fprintf(saida_, "%s%s: %lld bytes%s", inicio, arquivo_.c_str(),
                 static_cast<long long>(recebidos), fim);
  }
  // In a log each line already ended in a newline, so there is nothing to close later.
  linhaDeProgresso_ = terminal_;
  std::fflush(saida_);
}

// Under the fixed error text of a failed file, the cause, so the person can act on it.
void InteracaoTerminal::FimArquivo(const ArquivoEmCurso& arquivo,
                                   const ResultadoDownload& resultado) {
  // Bytes are added before the outcome is looked at, so those of a failed or cancelled file count
  // in the summary too.
  bytes_ += resultado.Bytes;
  if (resultado.PorDelta) {
    ++porDelta_;
    economizados_ += resultado.Economizados;
  }
  switch (resultado.Situacao) {
    case SituacaoDownload::Baixado:
      ++baixados_;
      return;
    case SituacaoDownload::Retomado:
      ++retomados_;
      return;
    case SituacaoDownload::Inalterado:
      ++inalterados_;
      return;
    case SituacaoDownload::Falhou:
    case SituacaoDownload::Cancelado:
      // A cancelled file counts as a failure. These two outcomes alone leave the switch and reach
      // the line with the cause.
      ++falhas_;
      break;
  }
  Linha("  " + arquivo.nome + ": " +
        (resultado.Causa.empty() ? std::string("falha sem causa conhecida") : resultado.Causa));
}

// These four results end without a summary; any other prints it, even with all counters at zero.
// The counters are not reset here, so they add up over the object's life.
void InteracaoTerminal::FimExecucao(ResultadoAtualizacao resultado) {
  if (resultado == ResultadoAtualizacao::DiretorioInvalido ||
      resultado == ResultadoAtualizacao::ExecutavelEmUso ||
      resultado == ResultadoAtualizacao::EmAndamento ||
      resultado == ResultadoAtualizacao::ManifestoRecusado) {
    return;
  }
  Linha("Resumo: " + std::to_string(baixados_) + " baixado(s), " + std::to_string(retomados_) +
        " retomado(s), " + std::to_string(inalterados_) + " inalterado(s), " +
        std::to_string(falhas_) + " com falha; " + std::to_string(bytes_) + " bytes recebidos" +
        (porDelta_ > 0 ? "; " + std::to_string(porDelta_) + " por delta, " +
                             std::to_string(economizados_) + " bytes economizados."
                       : std::string(".")));
}

void InteracaoTerminal::TerminarProgresso() {
  if (linhaDeProgresso_) {
    std::fputc('\n', saida_);
    linhaDeProgresso_ = false;
  }
}

}  // namespace atualizador::cli
