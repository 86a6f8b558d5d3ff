/*
 * Writes a compressed text file with one WriteLn per line and throws std::runtime_error naming the
 * path when CreateFile refuses or, after Close, a write failure is reported, so a bad fixture
 * stops its test.
 */
#include "ArquivosTeste.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "CompactadorTexto.h"

namespace atualizador::teste {

namespace fs = std::filesystem;

void EscreverCompactado(const fs::path& arquivo, const std::vector<std::u16string>& linhas) {
  TZFCompactador z;
  z.SetFileName(arquivo);
  if (!z.CreateFile()) throw std::runtime_error("CreateFile falhou: " + arquivo.string());
  for (const auto& l : linhas) z.WriteLn(l);
  z.Close();
  if (z.FalhaGravacao()) throw std::runtime_error("gravação falhou: " + arquivo.string());
}

}  // namespace atualizador::teste
