// A fresh directory under the system's temporary directory, removed with its contents by the
// destructor.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace atualizador::teste {

// Makes a fresh directory under the system's temporary directory and gives its path; removing
// it is the caller's (a server removes its own once it has stopped).
std::filesystem::path CriarDiretorioTemporario();

class DiretorioTemporario {
 public:
  DiretorioTemporario();
  ~DiretorioTemporario();
  DiretorioTemporario(const DiretorioTemporario&) = delete;
  DiretorioTemporario& operator=(const DiretorioTemporario&) = delete;

  const std::filesystem::path& Caminho() const { return caminho_; }
  // The names of the entries of the directory, sorted.
  std::vector<std::string> Nomes() const;

 private:
  std::filesystem::path caminho_;
};

}  // namespace atualizador::teste
