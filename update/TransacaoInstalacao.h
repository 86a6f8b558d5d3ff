// A signed release put in place whole or not at all.
//
// With a verified manifest the run receives every file it fetches into a staging folder of the
// updater's folder ("preparo", the same volume as the application's folders), checked there
// against the manifest. Only when every file of the run is staged does the switch put them in
// place: each current file is moved aside into "anteriores", then the staged one is renamed in.
// The journal ("troca.diario"), listing every file with its size and SHA-256, is written and
// flushed to the disk before the first file moves, and "fim" is appended and flushed once the
// last is in place (the folders flushed first). A switch cut at any point (a kill, a crash, a
// power cut) is finished or undone by the next command that touches the directory, each file's
// step read from where its bytes are; a switch that fails (a file held open, a rename refused)
// moves back what was already moved: all old or all new, never a mix.
//
// Every file is reached through the folders the run opened without following links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Cripto.h"
#include "PastaSemLigacao.h"

namespace atualizador {

// In the updater's folder: the staged files, the current files moved aside during a switch, and
// the journal of a switch in progress.
inline constexpr const char* kPastaPreparo = "preparo";
inline constexpr const char* kPastaAnteriores = "anteriores";
inline constexpr const char* kDiarioTroca = "troca.diario";
// In the staging folder: the version of the manifest its files were staged for.
inline constexpr const char* kVersaoPreparo = "versao";

// The name a file of the install directory has in the staging folder and among the files moved
// aside: its path below the install directory as one name (ArquivosDoAtualizador's spelling).
std::filesystem::path NomeNoPreparo(const std::string& relativo);

// One file of the switch.
struct ItemTroca {
  std::string relativo;                    // its path below the install directory
  const PastaSemLigacao* pasta = nullptr;  // its folder there
  std::filesystem::path nome;              // its name in that folder
  std::int64_t tamanho = 0;                // as the manifest lists it
  DigestoSha256 sha256{};
};

// The steps of a switch, told to the test seam after each is done (and flushed).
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

// For the tests: called after every step of every switch. Empty puts the normal course back.
using GanchoTroca = std::function<DecisaoTroca(PassoTroca passo, std::size_t indice)>;
void DefinirGanchoDaTroca(GanchoTroca gancho);

struct ResultadoTroca {
  bool ok = false;
  bool abandonada = false;  // stopped by the seam's Abandonar: nothing moved back
  std::string causa;        // Portuguese, for the log and the dialog
};

// Puts the staged files of `itens` (in `preparo`, by NomeNoPreparo) in place. On failure every
// file is as before the switch (the staged ones back in `preparo`, to be used by the next run).
ResultadoTroca TrocarArquivos(const PastaSemLigacao& apoio, const PastaSemLigacao& preparo,
                              const PastaSemLigacao& anteriores,
                              const std::vector<ItemTroca>& itens);

// The bytes free for the program on the volume of `pasta`; the largest number when it cannot
// be told (nothing is refused for it).
std::uintmax_t EspacoLivre(const std::filesystem::path& pasta);
// For the tests: what EspacoLivre answers instead of the volume's figure. Empty puts the
// volume's figure back.
void DefinirEspacoLivre(std::function<std::uintmax_t(const std::filesystem::path&)> medidor);

// Finishes or undoes a switch that an earlier process left (its journal in `apoio`), before
// anything else touches the directory: finished when every new file is in place and matches
// the SHA-256 the journal lists, undone otherwise. Returns what the log should know (nothing
// when there was no journal).
std::vector<std::string> RecuperarTroca(const PastaSemLigacao& instalacao,
                                        const PastaSemLigacao& apoio);

}  // namespace atualizador
