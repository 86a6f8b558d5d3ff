// A signed release put in place whole or not at all.
//
// With a verified manifest the run receives every file it fetches into a staging folder of the
// updater's folder ("preparo", the same volume as the application's folders), checked there
// against the manifest. Only when every file of the run is staged does the switch put them in
// place: each current file is moved aside into "anteriores", then the staged one is renamed in.
// The journal ("troca.diario", DiarioTroca.h), listing every file with its size and SHA-256, is
// written and flushed to the disk before the first file moves, and "fim" is appended and
// flushed once the last is in place (the folders flushed first). A switch cut at any point (a kill,
// a crash, a power cut) is finished or undone by the next command that touches the directory, each
// file's step read from where its bytes are; a switch that fails (a file held open, a rename
// refused) moves back what was already moved: all old or all new, never a mix.
//
// Every file is reached through the folders the run opened without following links. Nothing
// read back from the updater's folder widens what the switch may touch: a journal names only
// files of the plan, each once, or it is discarded as forged and nothing moves; the staged
// files are checked again through the very handles they are then moved by. A journal that
// cannot be settled is never deleted: the run stops before staging, and the next one tries
// again.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Cripto.h"
#include "DiarioTroca.h"
#include "PastaDoAtualizador.h"
#include "PastaSemLigacao.h"

namespace atualizador {

// One file of the switch.
struct ItemTroca {
  std::string relativo;                    // its path below the install directory
  const PastaSemLigacao* pasta = nullptr;  // its folder there
  std::filesystem::path nome;              // its name in that folder
  std::int64_t tamanho = 0;                // as the manifest lists it
  DigestoSha256 sha256{};
  // The staged file as it was when its bytes were checked against the manifest, through the
  // handle that wrote them (a file this run fetched, which no other account may write). Empty:
  // its size and SHA-256 are checked again at the switch.
  std::optional<IdentidadeArquivo> conferido;
};

// The steps of a switch, told to the seam (GanchoTroca) after each is done (and flushed).
enum class PassoTroca {
  DiarioGravado,      // the journal lists every file; nothing moved yet
  AntigoPostoDeLado,  // the current file `indice` is in "anteriores"
  NovoNoLugar,        // the staged file `indice` is in place
  Concluida           // the journal says done; the files moved aside are still there
};

// What the seam asks for after a step.
enum class DecisaoTroca {
  Seguir,    // go on
  Falhar,    // as if that step had failed: the switch moves everything back
  Abandonar  // as if the process had died there: the switch stops and leaves all as it is
};

// A test's seam, handed to TrocarArquivos: called after every step of the switch. Empty: the
// normal course.
using GanchoTroca = std::function<DecisaoTroca(PassoTroca passo, std::size_t indice)>;

struct ResultadoTroca {
  bool ok = false;
  bool abandonada = false;  // stopped by the seam's Abandonar: nothing moved back
  std::string causa;        // Portuguese, for the log and the dialog
};

// Puts the staged files of `itens` (in `preparo`, by NomeNoPreparo) in place. Each staged file
// is opened (AbrirParaMover) and moved by that handle; through it, before anything moves, its
// identity is compared with the one it was checked as (or, with none, its size and SHA-256 are
// checked again): one that is no longer what was checked stops the switch. A journal
// already in the updater's folder (one no run settled) stops it too, and stays. On failure every
// file is as before the switch (the staged ones back in `preparo`, to be used by the next run).
// `gancho`, when given, is asked after each step (PassoTroca).
ResultadoTroca TrocarArquivos(const PastaSemLigacao& apoio, const PastaSemLigacao& preparo,
                              const PastaSemLigacao& anteriores,
                              const std::vector<ItemTroca>& itens, const GanchoTroca& gancho = {});

// The bytes free for the program on the volume of `pasta`; the largest number when it cannot
// be told (nothing is refused for it). `medidor`, when given (a test's seam), answers instead of
// the volume's figure.
std::uintmax_t EspacoLivre(
    const std::filesystem::path& pasta,
    const std::function<std::uintmax_t(const std::filesystem::path&)>& medidor = {});

// The paths below the install directory of every file any plan may install
// ("WhatsApp/locales/am.pak"): the only ones a journal may name.
const std::set<std::string>& CaminhosDoPlano();

// The largest file a journal may list unless told otherwise: HttpTamanhoMaximo's default.
inline constexpr std::int64_t kTamanhoMaximoNoDiario = std::int64_t{4} << 30;

// What the recovery of a switch may do.
struct LimitesRecuperacao {
  // The largest file a journal line may list (the run's HttpTamanhoMaximo): a line above it
  // is refused, and so is the journal.
  std::int64_t tamanhoMaximo = kTamanhoMaximoNoDiario;
  // Seen between files and during each file's hashing: the journal then stays.
  const std::atomic<bool>* cancelar = nullptr;
};

struct ResultadoRecuperacao {
  std::vector<std::string> avisos;  // what the log should know; empty without a journal
  // A journal is left that could not be settled (or the recovery was cancelled): it stays in
  // the updater's folder, and nothing may be staged or switched until a run settles it.
  bool pendente = false;
  bool cancelada = false;
  std::string causa;  // when pendente: Portuguese, naming the file or folder that holds it
};

// Finishes or undoes a switch that an earlier process left (its journal in `apoio`), before
// anything else touches the directory: finished when every new file is in place and matches
// the SHA-256 the journal lists, undone otherwise (a file put back from "anteriores" only where
// the journal says a current file existed). Each listed file is hashed at most once. A journal
// naming anything but files of the plan (CaminhosDoPlano), a file twice, or a size over the
// limit is discarded as forged, and nothing moves. The files' folders below `instalacao` are
// opened through it (PastasAbaixo).
ResultadoRecuperacao RecuperarTroca(const PastaSemLigacao& instalacao, const PastaSemLigacao& apoio,
                                    const LimitesRecuperacao& limites = {});

}  // namespace atualizador
