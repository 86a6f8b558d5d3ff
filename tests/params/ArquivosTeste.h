// Helpers of the parameters tests: temporary directories and compressed files written and read
// through the component.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "DiretorioTemporario.h"
#include "LinhasCompactadas.h"

namespace atualizador::teste {

// Writes the lines through the component (one WriteLn each).
void EscreverCompactado(const std::filesystem::path& arquivo,
                        const std::vector<std::u16string>& linhas);

}  // namespace atualizador::teste
