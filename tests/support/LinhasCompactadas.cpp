/*
 * Reads a compressed text file into a vector through TZFCompactador, with one ReadLn per line
 * between Open and Close.
 */
#include "LinhasCompactadas.h"

#include "CompactadorTexto.h"

namespace atualizador::teste {

std::vector<std::u16string> LinhasCompactadas(const std::filesystem::path& arquivo) {
  TZFCompactador z;
  z.SetFileName(arquivo);
  z.Open();
  std::vector<std::u16string> linhas;
  do {
    linhas.push_back(z.ReadLn());
  } while (!z.Eof());
  z.Close();
  return linhas;
}

}  // namespace atualizador::teste
