// What the Windows side of the folders without links (pasta_windows.cpp) and of the open files
// (arquivo_aberto_windows.cpp) share: the handle kept as an integer, FILETIME and the file clock,
// a handle's information.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace atualizador::alca_windows {

inline constexpr DWORD kCompartilharTudo = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE ComoHandle(std::intptr_t alca) {
  return reinterpret_cast<HANDLE>(alca);
}

inline std::intptr_t Inteiro(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

inline std::int64_t Juntar(DWORD alto, DWORD baixo) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(alto) << 32) | baixo);
}

// FILETIME counts 100 ns ticks from 1601-01-01 UTC.
using Tiques = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
constexpr std::int64_t kTiquesAte1970 = 116444736000000000;

// The file clock's epoch in FILETIME ticks. Converting through the epoch keeps every step
// within 64 bits, where the file clock's own to_sys would overflow past 2262.
inline std::int64_t EpocaDoRelogio() {
  const auto epoca =
      std::filesystem::file_time_type::clock::to_sys(std::filesystem::file_time_type{});
  return std::chrono::floor<Tiques>(epoca.time_since_epoch()).count() + kTiquesAte1970;
}

inline std::filesystem::file_time_type TempoDe(const FILETIME& t) {
  using Duracao = std::filesystem::file_time_type::duration;
  const std::int64_t tiques = Juntar(t.dwHighDateTime, t.dwLowDateTime) - EpocaDoRelogio();
  // FILETIME spans some 29,000 years, the file clock less: beyond it, its limits.
  const std::int64_t minimo = std::chrono::duration_cast<Tiques>(Duracao::min()).count();
  const std::int64_t maximo = std::chrono::duration_cast<Tiques>(Duracao::max()).count();
  const std::int64_t dentro = tiques < minimo ? minimo : tiques > maximo ? maximo : tiques;
  return std::filesystem::file_time_type(std::chrono::duration_cast<Duracao>(Tiques(dentro)));
}

inline bool FiletimeDe(std::filesystem::file_time_type quando, FILETIME& t) {
  const std::int64_t tiques =
      std::chrono::floor<Tiques>(quando.time_since_epoch()).count() + EpocaDoRelogio();
  if (tiques < 0) return false;
  t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(tiques) & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(tiques) >> 32);
  return true;
}

inline bool Informacao(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  info = {};
  return GetFileInformationByHandle(h, &info) != 0;
}

}  // namespace atualizador::alca_windows
