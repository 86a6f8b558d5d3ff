// The check of the installed files against a signed manifest: each file of the plan is hashed
// (in the background, while the manifest is fetched) and compared with the manifest and with the
// record of the last run that installed every file. What matches is not asked for; what differs
// from both was altered on the workstation; what differs is a base a delta may start from.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Cripto.h"
#include "Manifesto.h"
#include "PastaSemLigacao.h"
#include "PastasDaExecucao.h"
#include "PlanoAtualizacao.h"
#include "RegistroAtualizacao.h"

namespace atualizador {

// An installed file of the plan as read before the manifest arrives.
struct Instalado {
  std::int64_t tamanho = 0;
  DigestoSha256 digesto{};
};

// The installed files compared with the signed manifest before anything is asked for, keyed by
// their path below the install directory.
struct Conferencia {
  // Size and SHA-256 as listed: the file is not requested.
  std::set<std::string> iguais;
  // Installed, but not as listed, nor as the last complete run left it: altered on the
  // workstation; its fetch repairs it.
  std::set<std::string> alterados;
  bool executavelIgual = false;
  std::int64_t bytesConferidos = 0;  // bytes hashed
  // The SHA-256 of each file installed but not as listed: the base a delta may start from.
  std::map<std::string, DigestoSha256> diferentes;
};

// An installed file of the plan, reached through its folder.
struct ArquivoDoPlano {
  std::string relativo;
  const PastaSemLigacao* pasta;
  std::filesystem::path nome;
};

// The plan's files whose folders exist (and were opened) now.
std::vector<ArquivoDoPlano> ArquivosDoPlano(const std::vector<GrupoDownload>& plano,
                                            const PastasDaExecucao& pastas);

// Hashes every regular installed file of the list (links and missing files are left out): run
// in the background while the manifest is fetched, since the link's round trips and the disk's
// reading then overlap. Two threads share the files (the worker that runs it and one more), each
// taking the next file as it is free. Stops early when `parar` or the run's cancel is set. Keyed
// by the files' paths below the install directory; empty when anything failed (nothing then
// counts as checked: every file is asked for).
std::map<std::string, Instalado> LerInstalados(const std::vector<ArquivoDoPlano>& arquivos,
                                               const std::atomic<bool>& parar,
                                               const std::atomic<bool>* cancelar) noexcept;

// Compares what was read with the manifest and with `anterior`, the last complete run's.
Conferencia Conferir(const std::map<std::string, Instalado>& instalados, const Manifesto& manifesto,
                     const std::optional<Manifesto>& anterior,
                     const std::vector<GrupoDownload>& plano);

// The last complete run's manifest (kManifestoInstalado), read through the updater's folder
// within the manifest's own size; anything but a plain file of its own there (a link, a FIFO, a
// device, something huge) is removed with a line in the log, and the run goes on as if there
// were no record.
std::optional<Manifesto> LerManifestoInstalado(const PastaSemLigacao& apoio,
                                               RegistroAtualizacao& registro);

// Written through a temporary name, so a cut leaves the old record or the new one.
void GravarManifestoInstalado(const PastaSemLigacao& apoio, const Manifesto& manifesto);

}  // namespace atualizador
