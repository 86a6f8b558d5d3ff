// The program's version, one for the project: CMakeLists.txt's project(... VERSION), and the git
// commit it was built from, when known.
#pragma once

#include <string>

namespace atualizador {

// "1.0.0".
const char* VersaoDoPrograma();
// The short commit hash, "-modificado" appended for a checkout with uncommitted changes; empty
// when built without git.
const char* CommitDoPrograma();
// "1.0.0 (commit 0123456789ab)", or "1.0.0" without a commit: what --versao prints and the log's
// first line of a run carries.
std::string VersaoCompleta();

}  // namespace atualizador
