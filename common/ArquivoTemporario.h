// A file replaced whole: the new contents are written under a temporary name in the target's own
// directory and renamed over the target only when complete, so that an interruption (a failure,
// a full disk, a crash, a kill) leaves either the old file or the complete new one.
#pragma once

#include <filesystem>
#include <system_error>

namespace atualizador {

class ArquivoTemporario {
 public:
  // Chooses a name that does not exist yet beside `destino` (".<name>.<random>.parcial"); the
  // file itself is made by whoever writes it.
  explicit ArquivoTemporario(std::filesystem::path destino);
  // Removes the temporary file unless Confirmar succeeded.
  ~ArquivoTemporario();
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

  // Makes the temporary file, empty, under a fresh name if the chosen one was taken meanwhile:
  // created exclusively, readable by its owner only, then given the destination's permissions
  // (and, run as the administrator, its owner and group) before any byte is written, so that
  // the contents are never readable by more people than the old file's. A file that is written
  // after this call keeps those attributes. False with `ec` set when it cannot be made.
  bool Criar(std::error_code& ec);

  const std::filesystem::path& Caminho() const { return caminho_; }

  // Flushes the written temporary file to the disk and renames it over the destination.
  // Throws std::filesystem::filesystem_error when either fails (a temporary file that was never
  // made included); the destination is then as it was.
  void Confirmar();
  // Removes the temporary file now; nothing happens when it does not exist.
  void Descartar() noexcept;

 private:
  std::filesystem::path destino_;
  std::filesystem::path caminho_;
  bool confirmado_ = false;
  bool alheio_ = false;

  void EscolherNome();
};

}  // namespace atualizador
