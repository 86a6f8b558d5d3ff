// The updater's own folder in an install directory (".atualizador"): what it holds besides the
// downloads' files, and how a run opens it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "PastaSemLigacao.h"

namespace atualizador {

// The folder of the install directory that holds every file of the updater's own: the part
// files and notes of the downloads, the kept executable, the log and the lock. The application's
// folders hold the application's files and nothing else.
inline constexpr const char* kPastaAtualizador = ".atualizador";

// Where the updater keeps the files that belong to `relativo`, a file of the install directory
// `instalacao` ("REZERODuzozi.exe", "WhatsApp/locales/af.pak"): the start of their paths in the
// updater's folder, to which each adds its suffix. The relative path is spelled as one name ("/"
// as "%2F", a backslash as "%5C", "%" as "%25"), so that files of different folders never meet.
std::filesystem::path ArquivosDoAtualizador(const std::filesystem::path& instalacao,
                                            const std::string& relativo);

// In the updater's folder: the staged files of a signed run, the current files moved aside
// during its switch, and the journal of a switch in progress.
inline constexpr const char* kPastaPreparo = "preparo";
inline constexpr const char* kPastaAnteriores = "anteriores";
inline constexpr const char* kDiarioTroca = "troca.diario";
// In the staging folder: the version of the manifest its files were staged for.
inline constexpr const char* kVersaoPreparo = "versao";

// The name a file of the install directory has in the staging folder and among the files moved
// aside: its path below the install directory as one name (ArquivosDoAtualizador's spelling).
std::filesystem::path NomeNoPreparo(const std::string& relativo);

// The lock file: a run holds it from its start to its end, the commands that write a file in
// that directory while they write it.
inline constexpr const char* kArquivoTrava = "atualizacao.trava";

// The manifest of the last run that installed every file: it tells a file altered on the
// workstation from one the publisher changed since.
inline constexpr const char* kManifestoInstalado = "manifesto.instalado";

// Why a note or record of the updater's was set aside (LerTexto's error), in a few words.
std::string MotivoPostoDeLado(const std::error_code& ec);

// The updater's folder of the install directory `instalacao`, opened without following a link;
// made (0755) when missing and `criar`. One that is not the running account's alone
// (PastaSemLigacao::DaContaAtual: another user's, or one group or others may write) is never
// used: whatever it holds may have been put there by someone else. It is renamed aside, under
// a fresh name, and made anew; `aviso` says so, for the log. Closed when it is missing (and not
// to be made) or cannot be opened, `ec` then saying why.
PastaSemLigacao AbrirPastaDoAtualizador(const PastaSemLigacao& instalacao, bool criar,
                                        std::error_code& ec, std::string& aviso);

}  // namespace atualizador
