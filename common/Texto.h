// Conversions between the UTF-8 texts of the program and the UTF-16 code units that the
// compressed text files and the Windows API speak; ASCII lower case.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace atualizador {

// Invalid UTF-8 becomes U+FFFD, one for each byte that starts no valid sequence.
std::u16string Utf8ParaUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ParaUtf8(std::u16string_view utf16);
// A path from a UTF-8 text, on every platform.
std::filesystem::path CaminhoDeUtf8(const std::string& utf8);
// A path as a UTF-8 text.
std::string Utf8DeCaminho(const std::filesystem::path& caminho);

// The text with its ASCII capitals A-Z in lower case, every other unit as it was: what names
// compared without case (HTTP headers and schemes, host names, file extensions) need.
template <typename Caractere>
std::basic_string<Caractere> Minusculas(std::basic_string<Caractere> texto) {
  for (Caractere& c : texto) {
    if (c >= Caractere('A') && c <= Caractere('Z')) c = static_cast<Caractere>(c - 'A' + 'a');
  }
  return texto;
}

}  // namespace atualizador
