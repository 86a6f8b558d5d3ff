/*
 * Creates uniquely named directories and ties the lifetime of one to an object, while direct
 * callers of CriarDiretorioTemporario keep the removal to themselves.
 */
#include "DiretorioTemporario.h"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace atualizador::teste {

namespace fs = std::filesystem;

fs::path CriarDiretorioTemporario() {
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // real path.
  std::string modelo = (fs::temp_directory_path() / "atualizador-teste-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp falhou");
  return modelo;
}

DiretorioTemporario::DiretorioTemporario() : caminho_(CriarDiretorioTemporario()) {}

DiretorioTemporario::~DiretorioTemporario() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(caminho_, ec);
}

std::vector<std::string> DiretorioTemporario::Nomes() const {
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(caminho_)) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

}  // namespace atualizador::teste
