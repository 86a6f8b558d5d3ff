// A file of a signed run staged from its delta instead of whole: when the installed file is a
// version the manifest lists a delta from, the delta is fetched into the staging folder, checked
// against its SHA-256, applied against the installed file (read through its folder) into the
// staged file, and the result checked against the manifest. Whatever fails (the delta missing
// or altered, the installed file changed meanwhile, the result wrong, the memory bound) leaves
// nothing staged and says so in the log: the file is then fetched whole, as without deltas.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "BaixarEmSegundoPlano.h"
#include "Cripto.h"
#include "Manifesto.h"
#include "PastaSemLigacao.h"

namespace atualizador {

// One file's delta as the run knows it.
struct PedidoDelta {
  std::string relativo;  // below the install directory, for the log
  std::string nome;      // as the front end shows it
  std::string url;       // the whole file's URL: the delta's is beside it
  const ArquivoManifesto* esperado = nullptr;
  DigestoSha256 base{};                        // the installed file's SHA-256, from the run's check
  const PastaSemLigacao* pastaBase = nullptr;  // the installed file's folder and name
  std::filesystem::path nomeBase;
  const PastaSemLigacao* preparo = nullptr;  // the staging folder and the staged file's name
  std::filesystem::path noPreparo;
  const PastaSemLigacao* apoio = nullptr;  // the updater's folder, for the transfer's own files
  std::filesystem::path arquivosDoAtualizador;  // ArquivosDoAtualizador of the delta
};

enum class DesfechoDelta {
  Preparado,  // the staged file holds what the manifest lists
  Inteiro,    // no delta for this base, or it failed: the file is to be fetched whole
  Cancelado,  // the run's cancel was seen: nothing staged
};

// The run's deltas so far, for the summary and the log.
struct TotaisDeltas {
  int arquivos = 0;
  std::int64_t recebidos = 0;     // the deltas' bytes
  std::int64_t economizados = 0;  // the whole files' bytes less the deltas'
};

// The suffix of the delta's file in the staging folder, beside the staged file's name.
inline constexpr const char* kSufixoDeltaNoPreparo = ".delta";

// Tries the delta of `pedido` (see above). On Preparado the front end has heard of the file
// (InicioArquivo, then FimArquivo with SituacaoDownload::Baixado, PorDelta set) and it counts in
// `totais`; on Inteiro it has heard nothing, and the log has the cause when a listed delta was
// tried. Never throws.
DesfechoDelta PrepararPorDelta(ExecucaoDownloads& execucao, const PedidoDelta& pedido,
                               TotaisDeltas& totais);

}  // namespace atualizador
