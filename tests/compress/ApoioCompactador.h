// Helpers of the component's tests: bytes of files and memory targets, the code of a symbol,
// the invariants of the code tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "CompactadorTexto.h"
#include "DiretorioTemporario.h"

namespace atualizador::teste {

using Bytes = std::vector<std::uint8_t>;

Bytes Conteudo(const std::filesystem::path& p);
void PorConteudo(const std::filesystem::path& p, const Bytes& b);

// The code that symbol `s` would get now, read off the component's tree.
std::string Codigo(const TZFCompactador& z, int s);

// Every invariant of the code tree; an empty text when all hold.
std::string Invariantes(const TZFCompactador& z);

// Bytes of a memory target after `escrever`, taken as a caller does: WriteStream, Stream, Close.
Bytes Gravar(const std::function<void(TZFCompactador&)>& escrever);

// The same through a file and Close (the padding of Close, not of WriteStream).
Bytes GravarArquivo(const std::function<void(TZFCompactador&)>& escrever);

// Up to `maximo` characters from U+0001 to U+00FF, without CR and LF.
std::u16string TextoAleatorio(std::mt19937& gen, std::size_t maximo);

// The lines joined, each ended by CR LF.
std::u16string Linhas(std::initializer_list<std::u16string_view> linhas);

}  // namespace atualizador::teste
