// Whole files as bytes, for the tests: what a file holds, a file written with given bytes, the
// names in a directory, a snapshot of a tree and the files installed in an install directory.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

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

// The names of the entries of `dir`, sorted; none when it does not exist.
inline std::vector<std::string> Nomes(const std::filesystem::path& dir) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    r.push_back(e.path().filename().string());
  }
  std::sort(r.begin(), r.end());
  return r;
}

// What a tree holds, by path relative to `dir`: the bytes of each file, "-> target" for each
// link, "(pasta)" for each directory.
inline std::map<std::string, std::string> Retrato(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string nome = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      r[nome] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      r[nome] = Ler(e.path());
    } else {
      r[nome] = "(pasta)";
    }
  }
  return r;
}

// The application's files in an install directory and their bytes, by path relative to it: every
// file below it but those in the updater's own folder (.atualizador).
inline std::map<std::string, std::string> ArquivosInstalados(
    const std::filesystem::path& instalacao) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> r;
  for (auto it = fs::recursive_directory_iterator(instalacao);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".atualizador") {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      r[fs::relative(it->path(), instalacao).string()] = Ler(it->path());
    }
  }
  return r;
}

}  // namespace atualizador::teste
