// A file's delta against an earlier version of it: zstd's "patch from" form, a zstd frame
// compressed with the earlier file (the base) as its prefix, with long-distance matching and a
// window that covers the base and the new file together, so that what did not change is copied
// from the base.
//
// Applying needs the base in memory and a buffer as large as the new file (the frame's content
// size, the window's own bound): MemoriaParaAplicar tells how much, and a caller with a memory
// bound compares the two before it asks for the delta.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace atualizador {

// A delta that could not be made or applied; what() is the Portuguese cause.
class ErroDelta : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The compression level of the publisher's deltas: zstd's highest without its "ultra" levels,
// which only enlarge the match finder's tables.
constexpr int kNivelDelta = 19;

// The base-2 logarithm of the window a delta of a `novo`-byte file against a `base`-byte one
// uses: the smallest that covers both, within zstd's bounds. -1 when no window does (more than
// 2 GiB together on a 64-bit build, 1 GiB on a 32-bit one).
int JanelaDoDelta(std::int64_t base, std::int64_t novo);

// The bytes applying such a delta takes: the base, the new file's buffer and the decoder's own
// state.
std::int64_t MemoriaParaAplicar(std::int64_t base, std::int64_t novo);

// The delta of `novo` against `base`. Throws ErroDelta when the pair is too large for a window
// or the library fails.
std::string CriarDelta(std::string_view base, std::string_view novo, int nivel = kNivelDelta);

// Reads up to `tamanho` bytes into `dados`: how many (0 at the end), -1 on an error.
using LeitorDelta = std::function<std::int64_t(void* dados, std::size_t tamanho)>;
// Writes every byte; false on an error.
using EscritorDelta = std::function<bool(const void* dados, std::size_t tamanho)>;

// Applies the delta read from `ler` (one frame, nothing after it) against `base`, writing the
// result to `escrever` as it comes out. The result must be exactly `tamanho` bytes: a delta
// that announces or yields more is refused as soon as it does, before it is written, so memory
// and disk stay within that size. The window the delta asks for must be at most
// JanelaDoDelta(base.size(), tamanho). `parar`, polled between pieces, stops it (ErroDelta).
// Throws ErroDelta with the cause.
void AplicarDelta(std::string_view base, const LeitorDelta& ler, const EscritorDelta& escrever,
                  std::int64_t tamanho, const std::function<bool()>& parar = {});

// The same from and to memory.
std::string AplicarDelta(std::string_view base, std::string_view delta, std::int64_t tamanho);

}  // namespace atualizador
