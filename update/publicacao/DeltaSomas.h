// The form Somas of a delta (Delta.h), made by CriarDeltaDeSomas and applied here.
//
// What zstd's frame holds, integers as unsigned LEB128 (the seek zigzag-encoded):
//
//   "ZDSOMAS1"  <base's size>  <result's size>
//   then, until the result is whole, instructions:
//   <seek>  <a>  <b>  <a bytes>  <b bytes>
//
// An instruction moves the position in the base by `seek` (from 0 at the start), writes the
// `a` bytes that follow each added to the base's byte at that position (the position moving on
// with them), then the `b` bytes after them as they are. Every instruction writes at least one
// byte, and reads the base only within it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "Delta.h"

namespace atualizador {

inline constexpr std::string_view kMagicaSomas = "ZDSOMAS1";

// The cause given when the base that `esperar` waits for never comes.
inline constexpr const char* kBaseMudou = "o arquivo instalado mudou desde a conferência";

// AplicarDelta of the form Somas. Throws ErroDelta with the cause.
void AplicarSomas(std::string_view base, const LeitorDelta& ler, const EscritorDelta& escrever,
                  std::int64_t tamanho, const std::function<bool()>& parar,
                  const EsperaBase& esperar);

}  // namespace atualizador
