// What differs between Windows and the other systems, chosen at build time: the directory
// separator, the default install directory and where the running program lies.
#pragma once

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

// Creates `caminho` for writing (binary) and opens it; null when the name exists already or the
// file cannot be made. Never opens or truncates an existing file.
std::FILE* CriarArquivoNovo(const std::filesystem::path& caminho);

// Puts `origem` in the place of `destino`, replacing it when it exists, in one step. On Windows
// an existing destination keeps its attributes and access rights. Throws
// std::filesystem::filesystem_error; `destino` is then as it was.
void SubstituirArquivo(const std::filesystem::path& origem, const std::filesystem::path& destino);

}  // namespace atualizador
