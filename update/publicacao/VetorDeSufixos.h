// The suffix array of a text: the starting positions of its suffixes in lexicographic order
// (bytes compared as unsigned; a suffix that is a prefix of another comes first). Built in
// linear time by induced sorting (SA-IS), in five to seven bytes of memory per byte of text; the
// publisher's delta finds the longest match of any piece of a new file in the earlier one by
// binary search over it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace atualizador {

// The largest text VetorDeSufixos takes: its positions are 32-bit.
inline constexpr std::int64_t kMaximoVetorDeSufixos = 0x7FFFFFFE;

// The suffix array of `texto`. Throws std::length_error past kMaximoVetorDeSufixos bytes and
// std::bad_alloc when memory runs out.
std::vector<std::int32_t> VetorDeSufixos(std::string_view texto);

}  // namespace atualizador
