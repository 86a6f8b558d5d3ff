// One file of the update run, from the server to its target: its place in the install
// directory in a run without keys, its name in the staging folder in a signed run (the switch
// then puts it in place with the others; TransacaoInstalacao.h).
//
// The body is received into a part file in the updater's folder of the install directory (the
// same file system) and takes the target's place only when it is complete and passes the checks
// (status, size and, with a verified manifest, the listed size and SHA-256): a failed fetch
// leaves the target as it was. Runs on a worker (BaixarEmSegundoPlano, or one of BaixarLadoALado's
// when a signed run fetches side by side). The part file and the notes kept beside it are
// NotasDownload.h's; the answer judged and stored as it arrives, RecepcaoDownload.h's.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Configuracao.h"
#include "Manifesto.h"
#include "PastaDoAtualizador.h"
#include "PastaSemLigacao.h"

namespace atualizador {

struct GanchosDaExecucao;

// One file to fetch: built once per file (MontarPedido), read by the worker, the log and the
// front end.
struct PedidoDownload {
  std::string Url;                // URLServidor + remote directory + "/" + name
  std::filesystem::path Destino;  // the installed file that the fetch replaces
  std::string Arquivo;            // the file's name, as the wait window shows it
  bool Completo = false;          // fetch the whole file whatever is installed (no conditions)
  // Where the installed copy is while it is not at Destino (the executable's backup, a hard
  // link, while the run has the executable deleted): its size and time decide whether the
  // request is conditional. Empty: Destino.
  std::filesystem::path Instalado;
  // Where the updater keeps this file's own files (ArquivosDoAtualizador). Empty: Destino's
  // directory is taken for the install directory.
  std::filesystem::path Apoio;
  // The folders of Destino and of Apoio (and of Instalado) as the run opened them, without
  // following links: every file of the fetch is reached through them. Null: opened from the
  // paths for this fetch alone.
  const PastaSemLigacao* PastaDestino = nullptr;
  const PastaSemLigacao* PastaApoio = nullptr;
  // The folder of Instalado, when it is neither of those (a file staged away from its place is
  // conditioned on the installed one). Null: Instalado's folder is PastaApoio or PastaDestino.
  const PastaSemLigacao* PastaInstalado = nullptr;
  // The run has a verified manifest: the file must be listed (Esperado), its body must have the
  // listed size and SHA-256 before it takes the target's place, and a 304 (or a resumed part
  // file) counts only when the bytes kept match them.
  bool Verificar = false;
  std::optional<ArquivoManifesto> Esperado;
  // The transfer may go over a connection this thread kept from its last file, and keeps it for
  // the next (PedidoHttp::ReusarConexao).
  bool ReusarConexao = false;
  // When set, gets the identity of the file put at Destino, taken through the handle its bytes
  // were written and checked by (left alone when nothing was put there).
  IdentidadeArquivo* Gravado = nullptr;
};

enum class SituacaoDownload {
  Baixado,     // received whole and put in place
  Retomado,    // an earlier run's part file was continued and put in place
  Inalterado,  // the server said the installed file is current (304); nothing was replaced
  Falhou,      // nothing was replaced; Causa says why
  Cancelado    // the cancel flag was seen; nothing was replaced
};

struct ResultadoDownload {
  SituacaoDownload Situacao = SituacaoDownload::Falhou;
  std::string Causa;       // short Portuguese cause, when Falhou or Cancelado
  int Status = 0;          // the final HTTP status; 0 when no answer came
  std::int64_t Bytes = 0;  // body bytes received by this fetch
  // The file was staged from a delta (Bytes are the delta's), which saved these bytes.
  bool PorDelta = false;
  std::int64_t Economizados = 0;
  // What the log should know besides: a note of the updater's that was not a plain file of its
  // own or was too large, set aside.
  std::vector<std::string> Avisos;
  bool Sucesso() const {
    return Situacao == SituacaoDownload::Baixado || Situacao == SituacaoDownload::Retomado ||
           Situacao == SituacaoDownload::Inalterado;
  }
};

// The request for the file `Arquivo` of the remote directory `Diretorio` (starts with "/", no "/"
// at its end) into the local directory `Path`, as the run builds it: the URL by plain
// concatenation (the base ends with "/", so every path starts with "//"), the target Path +
// separator + Arquivo, the settings' AtualizacaoCompleta, and, when the run has a verified
// manifest, the file's entry in it. Instalado and Apoio are left for the caller.
PedidoDownload MontarPedido(const Configuracao& configuracao, const std::string& Diretorio,
                            const std::string& Path, const std::string& Arquivo,
                            const Manifesto* manifesto = nullptr);

// Bytes of the body received so far and the file's full size (-1 while unknown).
using ProgressoDownload = std::function<void(std::int64_t recebidos, std::int64_t total)>;

// Never throws: every failure is a result. `cancelar` may be set from any thread.
//
// For the target it keeps files of its own at pedido.Apoio: "A.parcial" (the body being
// received, kept after an interrupted transfer that can be resumed), "A.parcial.retomar" (what
// resuming needs: the URL and the answer's validator) and "A.baixado" (the size and
// Last-Modified of the installed file as the last fetch left it, for the conditional request).
// The part file is created anew, never through a link; the file put in place is flushed to the
// disk and must have there the size received.
// `ganchos` (null: the real behaviour) may give the flush of the complete part file and what
// moves the HTTP exchanges.
ResultadoDownload BaixarArquivo(const ConfiguracaoHttp& http, const PedidoDownload& pedido,
                                const std::atomic<bool>& cancelar,
                                const ProgressoDownload& progresso,
                                const GanchosDaExecucao* ganchos = nullptr);

// Called at the start of a run for the updater's folder: removes the part files of earlier
// runs that cannot be resumed (without what resuming needs, or older than three days) and any
// other leftover temporary file of a download. Never throws. Returns what the log should know (a
// note that was no plain file of its own, set aside).
std::vector<std::string> LimparParciais(const PastaSemLigacao& pasta);
void LimparParciais(const std::filesystem::path& diretorio);

// The largest note of a download that is read ("A.parcial.retomar", "A.baixado"): anything
// larger is no note of ours.
constexpr std::size_t kTamanhoMaximoNota = 8 * 1024;

// The name of a file that earlier versions kept beside the installed files (".NAME.parcial",
// ".NAME.parcial.retomar", ".NAME.baixado"); a run tidies them away.
bool ArquivoDoDownload(const std::filesystem::path& nome);

}  // namespace atualizador
