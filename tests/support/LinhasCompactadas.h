// The lines of a compressed text file as the component gives them back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace atualizador::teste {

// Opens the file and calls ReadLn until Eof, at least once, as the programs read a parameters
// file: an empty file gives one empty line, and the last text that ReadLn gives is kept even
// when it is empty. Throws what Open throws when the file cannot be opened.
std::vector<std::u16string> LinhasCompactadas(const std::filesystem::path& arquivo);

}  // namespace atualizador::teste
