// Keys and signatures made by Debian's minisign, run as a program (no shell): an implementation
// of the format independent of this project's reader.
#pragma once

#include <filesystem>
#include <string>

namespace atualizador::teste {

struct ParDeChaves {
  std::string Publica;  // the base64 line of the .pub file
  std::filesystem::path Secreta;
};

// The minisign program found on PATH; throws std::runtime_error when there is none.
std::filesystem::path ProgramaMinisign();

// A new key pair without a password, its files in `diretorio` named after `nome`.
ParDeChaves GerarChaves(const std::filesystem::path& diretorio, const std::string& nome);

// The .minisig file of `conteudo` signed with `chaves`: prehashed (minisign's default) or in the
// legacy form, with the given trusted comment.
std::string Assinar(const ParDeChaves& chaves, const std::string& conteudo, bool legado = false,
                    const std::string& comentarioConfiavel = "manifesto de teste");

}  // namespace atualizador::teste
