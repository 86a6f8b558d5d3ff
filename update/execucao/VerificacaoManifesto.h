// The publisher's signed manifest at the start of an update run, when public keys are
// configured: fetched with its signature before anything is touched, verified against the keys,
// its expiry against the clock and its version against the highest one accepted before for the
// install directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "Configuracao.h"
#include "Espera.h"
#include "Manifesto.h"
#include "PastaSemLigacao.h"

namespace atualizador {

// The manifest was refused or could not be fetched; what() is the Portuguese cause.
class ErroVerificacao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run's cancel flag was set while the manifest was fetched: nothing was verified or recorded.
class VerificacaoCancelada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the fetch of the manifest's two files goes along with the run; every member may be left
// out.
struct AcompanhamentoManifesto {
  // Set from any thread: the transfer stops within about a second (VerificacaoCancelada).
  const std::atomic<bool>* cancelar = nullptr;
  // The user-interface thread's wait: the two files are then fetched on two worker threads
  // while the calling thread keeps dispatching events, and both are joined before the call goes
  // on.
  Espera* espera = nullptr;
  // On the calling thread: kArquivoManifesto before the two files are asked for (both at once),
  // and an empty name once the fetch is over, whatever way.
  std::function<void(const std::string& arquivo)> aoBaixar;
};

// Files on the server, beside the remote directories.
extern const char* const kArquivoManifesto;   // "manifesto.txt"
extern const char* const kArquivoAssinatura;  // "manifesto.txt.minisig"
constexpr std::int64_t kTamanhoMaximoManifesto = 1 << 20;
constexpr std::int64_t kTamanhoMaximoAssinatura = 4096;

// The remote address of a published file, as the manifest lists it: the remote directory
// without its first "/", a "/", the name.
std::string CaminhoNoManifesto(const std::string& diretorioRemoto, const std::string& nome);

// The base URL with a "/" at its end, for the manifest's two files.
std::string UrlDoManifesto(const std::string& urlServidor, const char* arquivo);

// Fetches and verifies the manifest (configuracao.ChavePublica must hold the keys); `agora` in
// seconds since 1970 UTC. The version accepted is kept in `pastaEstado` (created when missing),
// written only once the manifest is verified. Each file is fetched under the same rules as any
// other of the run: HttpTempoSemDados and HttpVelocidadeMinima. Throws ErroVerificacao, or
// VerificacaoCancelada.
Manifesto ObterManifestoVerificado(const Configuracao& configuracao,
                                   const PastaSemLigacao& pastaEstado, std::int64_t agora,
                                   const AcompanhamentoManifesto& acompanhamento = {});
// The same with the folder opened (and made when missing) from its path.
Manifesto ObterManifestoVerificado(const Configuracao& configuracao,
                                   const std::filesystem::path& pastaEstado, std::int64_t agora,
                                   const AcompanhamentoManifesto& acompanhamento = {});

// The highest version accepted before for the folder; 0 when there is none. Throws
// ErroVerificacao when the record exists but is no plain file within a few KiB, or cannot be
// read.
std::uint64_t VersaoAceita(const PastaSemLigacao& pastaEstado);
std::uint64_t VersaoAceita(const std::filesystem::path& pastaEstado);

}  // namespace atualizador
