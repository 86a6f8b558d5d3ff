// Whole files as bytes, for the tests: what a file holds, and a file written with given bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace atualizador::teste {

// The bytes of the file; empty when it cannot be read.
inline std::string Ler(const std::filesystem::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or empties the file and writes `conteudo` into it.
inline void Escrever(const std::filesystem::path& arquivo, const std::string& conteudo) {
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << conteudo;
}

}  // namespace atualizador::teste
