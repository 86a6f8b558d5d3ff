// A file's delta against an earlier version of it (the base), in one of two forms:
//
// - Prefixo: zstd's "patch from" form, a zstd frame of the new file compressed with the base as
//   its prefix, with long-distance matching and a window that covers the base and the new file
//   together, so that what did not change is copied from the base. Applying needs the base in
//   memory and a buffer as large as the new file (the frame's content size, the window's own
//   bound).
// - Somas: the new file as pieces of the base with a difference added to each byte, and the new
//   bytes between them, the whole compressed by zstd. A rebuilt executable, where every address
//   past a change moved, is mostly such pieces with sparse, repeated differences, which the
//   first form can only copy in short runs; this one carries them in a fraction of the bytes.
//   Applying needs the base in memory and zstd's window (kJanelaSomas), the result streamed out.
//
// MemoriaParaAplicar tells how much each needs, and a caller with a memory bound compares the
// two before it asks for the delta.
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

enum class FormaDelta { Prefixo, Somas };

// The compression level of the publisher's deltas: zstd's highest without its "ultra" levels,
// which only enlarge the match finder's tables.
constexpr int kNivelDelta = 19;

// The base-2 logarithm of the zstd window of a delta of the form Somas: what the decoder holds
// besides the base.
constexpr int kJanelaSomas = 23;

// The base-2 logarithm of the window a delta of the form Prefixo of a `novo`-byte file against a
// `base`-byte one uses: the smallest that covers both, within zstd's bounds. -1 when no window
// does (more than 2 GiB together on a 64-bit build, 1 GiB on a 32-bit one).
int JanelaDoDelta(std::int64_t base, std::int64_t novo);

// Whether a delta of that form can be made and applied for such a pair at all (the form
// Prefixo within its window, the form Somas within the positions of its search).
bool DeltaPossivel(FormaDelta forma, std::int64_t base, std::int64_t novo);

// The bytes applying a delta of that form takes: the base, the new file's buffer (Prefixo) or
// the window (Somas, at most the new file's size), and 8 MiB for the decoder's own state and
// the pieces in flight.
std::int64_t MemoriaParaAplicar(FormaDelta forma, std::int64_t base, std::int64_t novo);

// The delta of `novo` against `base` in the form Prefixo. Throws ErroDelta when the pair is too
// large for a window or the library fails.
std::string CriarDelta(std::string_view base, std::string_view novo, int nivel = kNivelDelta);

// The delta of `novo` against `base` in the form Somas. Throws ErroDelta when the base is too
// large for the search, and std::bad_alloc when memory runs out (about six bytes per byte of the
// base, and twice the new file).
std::string CriarDeltaDeSomas(std::string_view base, std::string_view novo);

// Reads up to `tamanho` bytes into `dados`: how many (0 at the end), -1 on an error.
using LeitorDelta = std::function<std::int64_t(void* dados, std::size_t tamanho)>;
// Writes every byte; false on an error.
using EscritorDelta = std::function<bool(const void* dados, std::size_t tamanho)>;
// Returns once the base's first `n` bytes may be read (a base still being read from its file);
// false when they never will be.
using EsperaBase = std::function<bool(std::int64_t n)>;

// Applies the delta of that form read from `ler` (one zstd frame, nothing after it) against
// `base`, writing the result to `escrever` as it comes out. The result must be exactly
// `tamanho` bytes: a delta that announces or yields more is refused as soon as it does, before
// it is written, so memory and disk stay within that size. The window the delta asks for must
// be at most JanelaDoDelta(base.size(), tamanho) (Prefixo) or kJanelaSomas (Somas). `parar`,
// polled between pieces, stops it (ErroDelta). With `esperar`, no byte of the base is read
// before it said so: the form Somas asks as it goes, the form Prefixo for the whole base first;
// a base that never comes is refused as changed. Throws ErroDelta with the cause.
void AplicarDelta(FormaDelta forma, std::string_view base, const LeitorDelta& ler,
                  const EscritorDelta& escrever, std::int64_t tamanho,
                  const std::function<bool()>& parar = {}, const EsperaBase& esperar = {});

// The same from and to memory.
std::string AplicarDelta(FormaDelta forma, std::string_view base, std::string_view delta,
                         std::int64_t tamanho);

}  // namespace atualizador
