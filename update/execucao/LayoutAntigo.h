// Earlier versions kept the notes and part files of the downloads beside the files
// (".NAME.baixado", ".NAME.parcial", ".NAME.parcial.retomar") and the log in the install
// directory: a run moves them into the updater's folder under their new names, or deletes them
// when that name is taken.
#pragma once

#include "PastasDaExecucao.h"

namespace atualizador {

// Tidies the install directory and the WhatsApp folders the run has open.
void ArrumarLayoutAntigo(const PastasDaExecucao& pastas);

}  // namespace atualizador
