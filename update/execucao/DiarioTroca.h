// The journal of a switch ("troca.diario" in the updater's folder): the one place that writes it
// and reads it back.
//
// A header line and one line per file, flushed to the disk (with the folder that holds it)
// before the first file moves; then, once every file is in place and the folders are flushed,
// "fim", flushed too. What each file's step reached is read back from where its bytes are
// (staged, in place, moved aside), so the steps need no line of their own.
//
//   troca 1
//   arquivo <size> <sha-256 hex> <1 when a current file existed, else 0> <path below the directory>
//   fim          every file is in place; what went aside may go
//
// The third field says whether the switch had a current file to move aside: only such a file
// may be put back from "anteriores" when a switch is undone.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Cripto.h"
#include "PastaDoAtualizador.h"
#include "PastaSemLigacao.h"

namespace atualizador {

// One file of the journal.
struct LinhaDiario {
  std::string relativo;  // its path below the install directory
  std::int64_t tamanho = 0;
  DigestoSha256 sha256{};
  bool existia = false;  // a current file was there, to be moved aside before the new one
};

// What a journal read back holds.
struct LeituraDiario {
  enum class Estado {
    Ausente,     // there is none
    Descartado,  // unreadable, cut short or forged: `aviso` says which, nothing it lists moves
    Lido         // `linhas` and `fim` are what was written
  };
  Estado estado = Estado::Ausente;
  std::string aviso;  // Descartado: the log's line, in Portuguese
  std::vector<LinhaDiario> linhas;
  bool fim = false;  // the switch reached its end: every file was in place
};

class DiarioTroca {
 public:
  explicit DiarioTroca(const PastaSemLigacao& apoio) : apoio_(apoio) {}

  // Creates the journal anew with the header and a line per file, flushed with its folder. A
  // journal already there (one no run settled) is never replaced: false with `criado` false.
  // False with `criado` true: made but not written whole (Remover then takes it away).
  bool Criar(const std::vector<LinhaDiario>& linhas, bool& criado);
  // Appends "fim", flushed: every file is in place.
  bool Concluir();
  // Closes and deletes it, the folder flushed.
  void Remover();
  // Closes it, leaving it where it is.
  void Fechar() { arquivo_.Fechar(); }

  // Reads the journal in `apoio` back. A journal that names anything but a plain path of
  // `permitidos`, a file twice, a size over `tamanhoMaximo`, a line it cannot read or another
  // header is forged; one whose last line is cut short was never used (nothing had moved).
  static LeituraDiario Ler(const PastaSemLigacao& apoio, const std::set<std::string>& permitidos,
                           std::int64_t tamanhoMaximo);

 private:
  const PastaSemLigacao& apoio_;
  ArquivoAberto arquivo_;
};

}  // namespace atualizador
