// What differs between Windows and the other systems, chosen at build time: the directory
// separator, the default install directory and where the running program lies.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace atualizador {

// '\\' on Windows, '/' elsewhere. Local paths are built as directory + separator + name.
char SeparadorDiretorio();

// "C:\ZELMOR Vadadi" on Windows; elsewhere "<WINEPREFIX, or ~/.wine>/drive_c/ZELMOR Vadadi",
// where the application lives in a Wine prefix.
std::string DiretorioPadrao();

// The directory of the running executable; empty when it cannot be told.
std::filesystem::path DiretorioDoExecutavel();

// The environment variables whose names start with `prefixo`, values as UTF-8.
std::map<std::string, std::string> VariaveisDoAmbiente(const std::string& prefixo);

// Makes a directory's entries (a file created, linked or renamed in it) durable: fsync of the
// directory on POSIX; on Windows the file system journals them and nothing is needed.
bool SincronizarDiretorio(const std::filesystem::path& diretorio);

// From now on an interruption of the process (Ctrl-C, the terminal closed, a polite kill; on
// Windows the console's close and logoff events) sets `cancelar` instead of ending it, and a
// closed pipe fails the write instead of killing the process. `cancelar` must live until the
// process ends.
void InstalarCancelamento(std::atomic<bool>& cancelar);

// Whether the stream is a terminal (a console on Windows), not a file or a pipe.
bool EhTerminal(std::FILE* arquivo);

}  // namespace atualizador
