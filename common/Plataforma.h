// What differs between Windows and the other systems, chosen at build time: the directory
// separator, the default install directory, where the running program lies, how a file that
// replaces another is made and judged, and how the process keeps its secrets to itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace atualizador {

// '\\' on Windows, '/' elsewhere. Local paths are built as directory + separator + name.
char SeparadorDiretorio();

// "C:\ZELMOR Vadadi" on Windows; elsewhere "<WINEPREFIX, or ~/.wine>/drive_c/ZELMOR Vadadi",
// where the application lives in a Wine prefix.
std::string DiretorioPadrao();

#ifdef _WIN32
// Libraries loaded by name from now on come from the system directory only: not the program's
// directory, the current directory or PATH, where others may put a DLL of the same name. Called
// first thing by each Windows program.
void RestringirBuscaDeBibliotecas();
#endif

// The directory of the running executable; empty when it cannot be told.
std::filesystem::path DiretorioDoExecutavel();

// The environment variables whose names start with `prefixo`, values as UTF-8.
std::map<std::string, std::string> VariaveisDoAmbiente(const std::string& prefixo);

// Writes the file's data to the disk (fsync on POSIX, FlushFileBuffers on Windows).
// False when the file cannot be opened or flushed.
bool SincronizarArquivo(const std::filesystem::path& arquivo);

// Makes a directory's entries (a file created, linked or renamed in it) durable: fsync of the
// directory on POSIX; on Windows the file system journals them and nothing is needed.
bool SincronizarDiretorio(const std::filesystem::path& diretorio);

// From now on an interruption of the process (Ctrl-C, the terminal closed, a polite kill; on
// Windows the console's close and logoff events) sets `cancelar` instead of ending it, and a
// closed pipe fails the write instead of killing the process. `cancelar` must live until the
// process ends.
void InstalarCancelamento(std::atomic<bool>& cancelar);

// std::fopen for a path of the file system (wide characters on Windows); `modo` as fopen's.
std::FILE* AbrirArquivo(const std::filesystem::path& caminho, const char* modo);

// Whether the stream is a terminal (a console on Windows), not a file or a pipe.
bool EhTerminal(std::FILE* arquivo);
// Creates `novo`, which must not exist yet, readable and writable by its owner only; then, when
// `modelo` names an existing file, gives it that file's permissions and, when the process runs
// as the administrator, its owner and group, so that the new file never grants more than the
// old one and its user can still read it. The file is left empty and closed. False with `ec` set
// when the file cannot be made (std::errc::file_exists when the name is taken) or does not get
// those attributes (it is then removed). On Windows: created with a protected DACL for this user
// alone; the old file's attributes and DACL come with the replacement.
bool CriarArquivoExclusivo(const std::filesystem::path& novo, const std::filesystem::path& modelo,
                           std::error_code& ec);

// Puts `origem` in the place of `destino`, replacing it when it exists, in one step. On Windows
// an existing destination keeps its attributes and access rights. Throws
// std::filesystem::filesystem_error; `destino` is then as it was.
void SubstituirArquivo(const std::filesystem::path& origem, const std::filesystem::path& destino);

// Whether this user may replace the regular file `arquivo` by one of its own. Judged with the
// real user's own right; the administrator, who may write anything, is refused a file that
// grants write permission to nobody (on Windows: a file with the read-only attribute).
bool PodeSubstituirArquivo(const std::filesystem::path& arquivo);

// Keeps the process's memory out of crash dumps, for it holds the central password: no core
// file and, on Linux, no access through ptrace or /proc by other processes of the same user.
// Called first thing by both programs.
void ProtegerMemoriaDoProcesso();

// Whether `host` (a name or a numeric address) resolves within `limite`. The system's resolver
// takes no time-out of its own and may wait far longer for a name server that does not answer;
// false with `erro` (the resolver's message, or the time-out) otherwise. The lookup left behind
// at a time-out ends by itself.
bool ResolverNome(const std::string& host, std::chrono::seconds limite, std::string& erro);

// Overwrites the text's whole buffer with zeros (in a way the compiler keeps) and empties it.
void ApagarSegredo(std::string& texto) noexcept;
void ApagarSegredo(std::u16string& texto) noexcept;

// Starts writing `tamanho` bytes of `arquivo` from `inicio` to the disk without waiting, so the
// disk works while more data arrives and the final flush has little left to do. Only a hint:
// nothing happens where the system has no such call, and failures are left to that final flush.
void IniciarGravacaoNoDisco(std::FILE* arquivo, std::int64_t inicio, std::int64_t tamanho);

}  // namespace atualizador
