// Desktop shortcuts of the update run.
//
// On Windows a shell link (.lnk) made by the system's shell link object; elsewhere, where the
// application runs under Wine, a freedesktop launcher (.desktop) that starts it through wine.
// Either is written through a file created exclusively beside it (ArquivoTemporario) and renamed
// over the old one.
#pragma once

#include <memory>
#include <string>

namespace atualizador {

// The current user's desktop folder, without a separator at its end; empty when the system
// gives none. Windows: SHGetFolderPathW(CSIDL_DESKTOP). Elsewhere: the XDG desktop directory
// (XDG_DESKTOP_DIR, else the one named in user-dirs.dirs, else ~/Desktop).
std::string PastaDesktop();

// What the shortcuts of one run share: on Windows, the references to the last shell link object
// (as IShellLinkW and IPersistStream), which each call replaces and the run releases at its end.
class ReferenciasAtalho {
 public:
  ReferenciasAtalho();
  ~ReferenciasAtalho();
  ReferenciasAtalho(const ReferenciasAtalho&) = delete;
  ReferenciasAtalho& operator=(const ReferenciasAtalho&) = delete;

  struct Estado;
  std::unique_ptr<Estado> estado;
};

// Writes the shortcut `atalho` (a file name such as "ZELMOR Vadadi.lnk") on the desktop, which
// starts `diretorio` + separator + `executavel` in `diretorio`, described by `executavel`.
// A shortcut of the same name is replaced. Failures while writing are not reported. On Windows
// the shell link object that cannot be created, or lacks one of its interfaces, throws
// std::runtime_error.
void CriarAtalho(ReferenciasAtalho& referencias, const std::string& diretorio,
                 const std::string& executavel, const std::string& atalho);

}  // namespace atualizador
