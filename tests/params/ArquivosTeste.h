// Helpers of the parameters tests: temporary directories and compressed files written and read
// through the component.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DiretorioTemporario.h"
#include "LinhasCompactadas.h"

namespace atualizador::teste {

// Writes the lines through the component (one WriteLn each).
void EscreverCompactado(const std::filesystem::path& arquivo,
                        const std::vector<std::u16string>& linhas);
// The raw bytes of a file.
std::string Bytes(const std::filesystem::path& arquivo);

}  // namespace atualizador::teste
