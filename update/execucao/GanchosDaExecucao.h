// What a test may put in place of parts of a run; the programs leave every member empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "ClienteHttp.h"
#include "PastaSemLigacao.h"
#include "TransacaoInstalacao.h"

namespace atualizador {

struct GanchosDaExecucao {
  GanchoTroca troca;
  std::function<std::uintmax_t(const std::filesystem::path&)> espacoLivre;
  bool (*sincronizar)(ArquivoAberto&) = nullptr;
  TransferenciaHttp transferir = nullptr;
};

}  // namespace atualizador
