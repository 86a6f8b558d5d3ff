// What differs between Windows and the other systems, chosen at build time: the directory
// separator, the default install directory and where the running program lies.
#pragma once

#include <cstdint>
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

// Starts writing `tamanho` bytes of `arquivo` from `inicio` to the disk without waiting, so the
// disk works while more data arrives and the final flush has little left to do. Only a hint:
// nothing happens where the system has no such call, and failures are left to that final flush.
void IniciarGravacaoNoDisco(std::FILE* arquivo, std::int64_t inicio, std::int64_t tamanho);

}  // namespace atualizador
