// What the two delta forms share of libzstd: contexts released on every way out, and a
// library error turned into the delta's own.
#pragma once

#include <zstd.h>

#include <memory>
#include <string>
#include <string_view>

#include "Delta.h"

namespace atualizador::zstd {

struct LiberarCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct LiberarDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using Compressor = std::unique_ptr<ZSTD_CCtx, LiberarCCtx>;
using Descompressor = std::unique_ptr<ZSTD_DCtx, LiberarDCtx>;

// Throws ErroDelta "etapa: the library's error" when `r` is one.
inline void Exigir(std::size_t r, const char* etapa) {
  if (ZSTD_isError(r)) throw ErroDelta(std::string(etapa) + ": " + ZSTD_getErrorName(r));
}

// `dados` compressed into one frame with the parameters already set on `c`.
inline std::string Comprimir(ZSTD_CCtx* c, std::string_view dados) {
  std::string r(ZSTD_compressBound(dados.size()), '\0');
  const std::size_t n = ZSTD_compress2(c, r.data(), r.size(), dados.data(), dados.size());
  Exigir(n, "compressão");
  r.resize(n);
  return r;
}

}  // namespace atualizador::zstd
