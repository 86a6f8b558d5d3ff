// A file replaced whole: the new contents are written under a temporary name in the target's own
// directory and renamed over the target only when complete, so that an interruption (a failure,
// a full disk, a crash, a kill) leaves either the old file or the complete new one.
//
// Whoever may write in that directory may put a link or a file of their own at the temporary
// name at any moment. So the directory is opened once without following a link
// (PastaSemLigacao), and the temporary file is created exclusively through it and then written,
// flushed and renamed over the target through the handle it was created with: it is never
// reopened by name. A link put in its place receives none of the contents, and is never renamed
// over the target.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "PastaSemLigacao.h"

namespace atualizador {

class ArquivoTemporario {
 public:
  // Opens the directory of `destino` (a link at its last component is refused, reported by
  // Criar) and chooses a name that does not exist yet in it (".<name>.<random>.parcial"); the
  // file itself is made by Criar.
  explicit ArquivoTemporario(std::filesystem::path destino);
  // Removes the temporary file unless Confirmar succeeded.
  ~ArquivoTemporario();
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

  // Makes the temporary file, empty, under a fresh name if the chosen one was taken meanwhile:
  // created exclusively, readable by its owner only, then given through its handle the
  // destination's permissions (and, run as the administrator, its owner and group) before any
  // byte is written, so that the contents are never readable by more people than the old
  // file's. False with `ec` set when it cannot be made.
  bool Criar(std::error_code& ec);

  // The file made by Criar, open to read and write at its start: the new contents are written
  // through it, never through the name. Not open before Criar or when Criar failed. Must stay
  // open until Confirmar.
  ArquivoAberto& Arquivo() { return arquivo_; }

  // The temporary file's path, for messages only: the program never opens it.
  const std::filesystem::path& Caminho() const { return caminho_; }

  // Flushes the written temporary file to the disk and renames it over the destination, both
  // through its handle; the rename is refused when the temporary name no longer holds that
  // file. Throws std::filesystem::filesystem_error when any of that fails (a temporary file that
  // was never made by Criar included); the destination is then as it was.
  void Confirmar();
  // Removes the temporary file now, while its name still holds the file made by Criar: someone
  // else's file put at that name stays. Nothing happens when Criar made nothing.
  void Descartar() noexcept;

 private:
  std::filesystem::path destino_;
  PastaSemLigacao pasta_;
  std::error_code erroPasta_;   // why the directory could not be opened
  std::filesystem::path nome_;  // of the temporary file, in pasta_
  std::filesystem::path caminho_;
  ArquivoAberto arquivo_;
  bool confirmado_ = false;

  void EscolherNome();
};

// For the tests: `gancho` is called with the path of each file that the program has just created
// exclusively to write into (the temporary file of ArquivoTemporario::Criar, the database
// connection's key file, a file that the compressed text component creates by name), before a
// byte goes to it, so that a test can play the local user who puts a link or a file of their own
// at that name. Empty removes it.
void DefinirAposCriarExclusivo(std::function<void(const std::filesystem::path&)> gancho);
// Called by those writers right after the create; nothing when no hook is set.
void AposCriarExclusivo(const std::filesystem::path& caminho);

}  // namespace atualizador
