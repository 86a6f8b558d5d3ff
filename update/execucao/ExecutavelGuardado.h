// The application's executable kept while a run replaces it: "REZERODuzozi.exe.<n>.anterior" in
// the updater's folder, a hard link (no copy, and durable as soon as the folder is) or, where
// links are impossible, a copy flushed to the disk. It goes back when the run ends without a new
// executable, and is never deleted while it is the only copy.
#pragma once

#include <filesystem>
#include <string>

#include "FrenteAtualizacao.h"
#include "PastaSemLigacao.h"
#include "PastasDaExecucao.h"

namespace atualizador {

// The copy of the old executable, made before the deletion and kept until a new executable is in
// place. Put back when the run ends without one; never deleted while it is the only copy.
class CopiaDoExecutavel {
 public:
  CopiaDoExecutavel(const PastaSemLigacao& instalacao, const PastaSemLigacao& apoio)
      : instalacao_(instalacao), apoio_(apoio) {}
  ~CopiaDoExecutavel() { Resolver(); }
  CopiaDoExecutavel(const CopiaDoExecutavel&) = delete;
  CopiaDoExecutavel& operator=(const CopiaDoExecutavel&) = delete;

  // The kept copy; empty when there is none.
  std::filesystem::path Copia() const;
  // Its name in the updater's folder; empty when there is none.
  const std::filesystem::path& NomeDaCopia() const { return copia_; }

  // Keeps the executable, when it is a regular file, under a fresh name. False when it is one and
  // it could not be kept.
  bool Guardar();

  // The deletion did not happen: the copy is not needed.
  void Descartar() noexcept;

  // The executable's fetch has ended. A new executable in place: the copy goes. None: the copy
  // goes back. Returns the message to show when it could not go back (the copy then stays).
  std::string Resolver() noexcept;

 private:
  const PastaSemLigacao& instalacao_;
  const PastaSemLigacao& apoio_;
  std::filesystem::path copia_;  // its name in the updater's folder
};

// An earlier run that was interrupted (a crash, a kill, a power cut) may have left the install
// directory without its executable and with the copy: the newest copy goes back, and copies that
// are no longer needed go. Copies that earlier versions kept beside the executable
// (".REZERODuzozi.exe.<n>.anterior") are moved into the updater's folder first.
void RecuperarExecutavel(const PastasDaExecucao& pastas);

// Deletes the old executable, keeping a copy until the new one is in place. The deletion is also
// how a running application is told apart: on Windows its file cannot be deleted. False when the
// run must stop (its message was shown).
bool ExcluirExecutavel(FrenteAtualizacao& frente, const PastaSemLigacao& instalacao,
                       CopiaDoExecutavel& copia);

}  // namespace atualizador
