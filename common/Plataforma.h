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

#include "PastaSemLigacao.h"

namespace atualizador {

class ArquivoAberto;
class PastaSemLigacao;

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

// COM for the calling thread as a single-threaded apartment (Windows); elsewhere nothing to do.
// True when it was initialised and EncerrarApartamentoCom must follow on the same thread.
bool IniciarApartamentoCom();
void EncerrarApartamentoCom();

// The directory of the running executable; empty when it cannot be told.
std::filesystem::path DiretorioDoExecutavel();

// The environment variables whose names start with `prefixo`, values as UTF-8.
std::map<std::string, std::string> VariaveisDoAmbiente(const std::string& prefixo);

// Where Group Policy keeps the updater's settings, under HKEY_LOCAL_MACHINE and then
// HKEY_CURRENT_USER.
inline constexpr const char* kChavePolitica = "Software\\Policies\\ZELMOR\\Atualizador";
// The values of that key, by name: each from HKEY_LOCAL_MACHINE when it is there and not empty,
// else from HKEY_CURRENT_USER (an empty machine value hides nothing). Texts (REG_SZ,
// REG_EXPAND_SZ as written) in UTF-8, and numbers (REG_DWORD, REG_QWORD) in decimal; a value of
// another type is left out. Empty outside Windows.
std::map<std::string, std::string> ValoresDaPolitica();
// The machine's policy values alone, read the same way: to tell the machine's from the user's.
std::map<std::string, std::string> ValoresDaPoliticaDaMaquina();

// Where the installer (MSI) writes the settings it was given, under HKEY_LOCAL_MACHINE: a key of
// its own, apart from the policy key, which Group Policy owns.
inline constexpr const char* kChaveInstalador = "Software\\ZELMOR\\Atualizador";
// The values of that key, read as the policy's. Empty outside Windows.
std::map<std::string, std::string> ValoresDoInstalador();

// The source under which the runs are written to the Windows event log (Application); the MSI
// registers it, with the message table of atualizador-cli.exe.
inline constexpr const char* kOrigemEventos = "Atualizador ZELMOR";
enum class TipoEvento { Informacao, Aviso, Erro };
// Writes `texto` to the Windows event log under kOrigemEventos, so that a run nobody watches (a
// task of the SYSTEM account) shows in the tools administrators read. Nothing elsewhere. False
// when it could not be written.
bool RegistrarEvento(TipoEvento tipo, const std::string& texto);

// From now on an interruption of the process (Ctrl-C, the terminal closed, a polite kill; on
// Windows the console's close and logoff events) sets `cancelar` instead of ending it, and a
// closed pipe fails the write instead of killing the process. `cancelar` must live until the
// process ends.
void InstalarCancelamento(std::atomic<bool>& cancelar);

// The run that the cancel stops has ended and what it had to put back is back. On Windows the
// handler of the console's close, logoff and shutdown events (which the process does not
// survive for long) waits for this, a few seconds at most, before it lets the process end;
// elsewhere nothing waits for it.
void SinalizarFimDaExecucao();

#ifdef _WIN32
// The console event handler that InstalarCancelamento installs, callable by the tests (the
// system cannot be made to send a close event): sets the cancel flag and, for the close, logoff
// and shutdown events, waits up to `limite` for SinalizarFimDaExecucao. Returns whether the
// event was handled; `fimVisto`, when given, whether the end was signalled within the wait.
bool TratarEventoDoConsole(unsigned long evento, std::chrono::milliseconds limite,
                           bool* fimVisto = nullptr);
#endif

// std::fopen for a path of the file system (wide characters on Windows); `modo` as fopen's.
std::FILE* AbrirArquivo(const std::filesystem::path& caminho, const char* modo);

// Whether `caminho` itself is a symbolic link or, on Windows, any reparse point (a junction, a
// mount point), whatever it points to. False when it does not exist.
bool EhLigacao(const std::filesystem::path& caminho);

// Makes a directory hidden where the system has such an attribute (FILE_ATTRIBUTE_HIDDEN on
// Windows; elsewhere a leading dot in its name is what hides it and nothing is done).
void OcultarDiretorio(const std::filesystem::path& diretorio);

// An exclusive lock on a file, held until the object goes (flock on POSIX, LockFileEx on
// Windows): between processes, and between two objects of the same process. The lock file is
// created when missing (never through a link) and stays in place afterwards.
class TravaDeArquivo {
 public:
  enum class Situacao { Obtida, Ocupada, Falhou };
  TravaDeArquivo() = default;
  ~TravaDeArquivo() { Soltar(); }
  TravaDeArquivo(const TravaDeArquivo&) = delete;
  TravaDeArquivo& operator=(const TravaDeArquivo&) = delete;
  TravaDeArquivo(TravaDeArquivo&& outra) noexcept : alca_(outra.alca_) { outra.alca_ = -1; }
  TravaDeArquivo& operator=(TravaDeArquivo&& outra) noexcept {
    if (this != &outra) {
      Soltar();
      alca_ = outra.alca_;
      outra.alca_ = -1;
    }
    return *this;
  }

  // Takes the lock without waiting: Ocupada when someone else holds it.
  Situacao Travar(const std::filesystem::path& arquivo);
  // The same for the file `nome` of a folder opened without following links.
  Situacao Travar(const PastaSemLigacao& pasta, const std::filesystem::path& nome);
  void Soltar() noexcept;

 private:
  std::intptr_t alca_ = -1;  // the descriptor, or the HANDLE on Windows
};

// Whether the stream is a terminal (a console on Windows), not a file or a pipe.
bool EhTerminal(std::FILE* arquivo);
// Gives `novo`, a file just created exclusively in `pasta` and still empty, the attributes of
// the file `modelo` of `pasta` that must hold before any byte is written, through its handle: on
// POSIX, when `modelo` is a regular file (the name itself, never what a link there points to),
// its permission bits and, when the process runs as the administrator, its owner and group, so
// that the new file never grants more than the old one and its user can still read it. Nothing
// on Windows, where the file was created with a DACL for this user alone (the old file's DACL
// comes with PrepararSubstituicao). False with `ec` set when they cannot be given.
bool DarAtributosDoModelo(const PastaSemLigacao& pasta, const std::filesystem::path& modelo,
                          ArquivoAberto& novo, std::error_code& ec);

// Readies `novo`, complete and on the disk, to be renamed over `destino` of `pasta`: on Windows
// it is given, through the handles, the DACL and the attributes (hidden, system, archive) of the
// regular file at `destino`, what ReplaceFileW would have carried over; a missing destination,
// or a link there, gives nothing. Nothing on POSIX, where DarAtributosDoModelo gave them. False
// with `ec` set when they cannot be given.
bool PrepararSubstituicao(const PastaSemLigacao& pasta, const std::filesystem::path& destino,
                          ArquivoAberto& novo, std::error_code& ec);

// Opens the existing character device `nome` of `pasta` (/dev/null, /dev/full) to write, never
// following a link at that name and never waiting: anything else is refused
// (errc::not_supported). Always refused on Windows, where devices have no names in folders.
ArquivoAberto AbrirDispositivoEscrita(const PastaSemLigacao& pasta,
                                      const std::filesystem::path& nome, std::error_code& ec);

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
void IniciarGravacaoNoDisco(std::intptr_t arquivo, std::int64_t inicio, std::int64_t tamanho);

}  // namespace atualizador
