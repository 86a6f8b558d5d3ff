// What a run may be given in place of its real behaviour: the seams the tests (and only they)
// fill. Every member left empty is the real behaviour; the run hands them down to the code that
// does the step, never through a global.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "ClienteHttp.h"
#include "PastaSemLigacao.h"
#include "TransacaoInstalacao.h"

namespace atualizador {

struct GanchosDaExecucao {
  // Told after every step of the switch (TrocarArquivos), and may fail it or abandon it there.
  GanchoTroca troca = {};
  // What the free space of the updater's folder's volume is taken to be (EspacoLivre).
  std::function<std::uintmax_t(const std::filesystem::path&)> espacoLivre = {};
  // The flush of a complete part file before it takes its place (ArquivoAberto::Sincronizar).
  bool (*sincronizar)(ArquivoAberto&) = nullptr;
  // What moves each HTTP exchange of the downloads (TransferirHttp).
  TransferenciaHttp transferir = nullptr;
};

}  // namespace atualizador
