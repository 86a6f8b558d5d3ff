/*
 * Fetches the manifest and its detached signature from the server and returns the parsed manifest
 * only once the signature, the expiry and the version have all been accepted. The keys are read
 * first, then both files are downloaded into memory under a size limit, and the text is parsed
 * only after its signature holds. The last version accepted is kept in a small record in the state
 * folder, which makes an older manifest fail even when it is properly signed. Failures in these
 * steps surface as ErroVerificacao with a message for the person.
 */
#include "VerificacaoManifesto.h"

#include <optional>
#include <system_error>

#include "ClienteHttp.h"
#include "Minisign.h"
#include "Texto.h"

namespace atualizador {

const char* const kArquivoManifesto = "manifesto.txt";
const char* const kArquivoAssinatura = "manifesto.txt.minisig";

namespace {

namespace fs = std::filesystem;

const char* const kArquivoVersao = "manifesto.versao";
// The record is one short line: anything larger is no record of ours.
constexpr std::size_t kTamanhoMaximoVersao = 4096;

// A small body kept in memory; any other answer than 200, or more than the limit, fails.
class ReceptorTexto : public ReceptorHttp {
 public:
  explicit ReceptorTexto(std::int64_t limite) : limite_(limite) {}
  // The status is stored before anything is refused, so that Baixar can word its error by it.
  bool Resposta(const RespostaHttp& r) override {
    status_ = r.Status;
    if (r.Status != 200) return false;
    // An announced length over the limit is refused before any body is taken; Corpo counts the
    // bytes again, whatever was announced.
    if (r.TamanhoConteudo > limite_) return grande_ = true, false;
    return true;
  }
  bool Corpo(const char* dados, std::size_t tamanho) override {
    // Checked before appending, so texto_ never holds more than limite_ bytes. With a limit of 100
    // and 90 held, a block of 10 is taken and one of 11 refused.
    if (static_cast<std::int64_t>(texto_.size() + tamanho) > limite_) return grande_ = true, false;
    texto_.append(dados, tamanho);
    return true;
  }
  bool Continuar(std::int64_t) override { return true; }

  // Stays 0 until an answer arrives, which Baixar's test for 200 also rejects.
  int status_ = 0;
  bool grande_ = false;
  std::string texto_;

 private:
  std::int64_t limite_;
};

std::string Baixar(const ConfiguracaoHttp& http, const std::string& url, std::int64_t limite,
                   const char* nome) {
  PedidoHttp pedido;
  pedido.Url = url;
  pedido.SomenteHttps = url.rfind("https://", 0) == 0;
  ReceptorTexto receptor(limite);
  FimTransferencia fim;
  try {
    fim = TransferirHttp(http, pedido, receptor);
  } catch (const ErroHttp& e) {
    throw ErroVerificacao(std::string("Não foi possível obter ") + nome +
                          " do servidor: " + e.what() + ".");
  }
  // The status and the limit are tested before completeness: a transfer the receptor refused may
  // also count as unfinished, and would otherwise be reported with the vaguer message.
  if (receptor.status_ != 200) {
    throw ErroVerificacao(std::string("O servidor não tem ") + nome + " (resposta HTTP " +
                          std::to_string(receptor.status_) + ").");
  }
  if (receptor.grande_) {
    throw ErroVerificacao(std::string("O arquivo ") + nome + " do servidor passa do limite de " +
                          std::to_string(limite) + " bytes.");
  }
  if (fim != FimTransferencia::Completa) {
    throw ErroVerificacao(std::string("O arquivo ") + nome + " chegou incompleto.");
  }
  return receptor.texto_;
}

}  // namespace

// Drops one leading "/" because manifest paths are relative: "/app" and "x.dll" give "app/x.dll".
std::string CaminhoNoManifesto(const std::string& diretorioRemoto, const std::string& nome) {
  const size_t inicio = !diretorioRemoto.empty() && diretorioRemoto[0] == '/' ? 1 : 0;
  return diretorioRemoto.substr(inicio) + "/" + nome;
}

std::string UrlDoManifesto(const std::string& urlServidor, const char* arquivo) {
  std::string r = urlServidor;
  if (r.empty() || r.back() != '/') r += '/';
  return r + arquivo;
}

// Returns 0 when no record exists, which lets any version through; a record that is there but
// cannot be read or parsed throws instead of counting as 0.
std::uint64_t VersaoAceita(const PastaSemLigacao& pastaEstado) {
  const fs::path arquivo = pastaEstado.Caminho() / kArquivoVersao;
  std::error_code ec;
  const auto texto = pastaEstado.LerTexto(kArquivoVersao, kTamanhoMaximoVersao, ec);
  // The record is written whole ("versao N\n"), so anything else is damage: refusing keeps an
  // attacker who can spoil it from rolling the version back by that.
  try {
    // Tested before the missing text, since only ec tells a failed read from an absent record. The
    // throw is caught just below, so unreadable and malformed records share one message.
    if (ec) throw ErroManifesto("ilegível");
    if (!texto) return 0;
    // The record holds just the version line, so a fixed expiry line is added to let the manifest
    // parser read it. "versao 7\n" gives 7, and the 1970 date is discarded.
    return LerManifesto(*texto + "expira 1970-01-01T00:00:00Z\n").Versao;
  } catch (const ErroManifesto&) {
    throw ErroVerificacao("O registro da versão aceita (\"" + Utf8DeCaminho(arquivo) +
                          "\") está danificado; apague-o para aceitar de novo qualquer versão "
                          "assinada.");
  }
}

std::uint64_t VersaoAceita(const fs::path& pastaEstado) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(pastaEstado, ec);
  if (!pasta) {
    // A folder that does not exist yet has accepted nothing; any other failure to open it must not
    // pass for that.
    if (ec == std::errc::no_such_file_or_directory) return 0;
    throw ErroVerificacao("Não foi possível abrir o diretório \"" + Utf8DeCaminho(pastaEstado) +
                          "\".");
  }
  return VersaoAceita(pasta);
}

Manifesto ObterManifestoVerificado(const Configuracao& configuracao, const fs::path& pastaEstado,
                                   std::int64_t agora) {
  std::error_code ec;
  // The error of the creation is not examined, as opening the folder next decides whether it can
  // be used.
  fs::create_directories(pastaEstado, ec);
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(pastaEstado, ec);
  if (!pasta) {
    throw ErroVerificacao("Não foi possível abrir o diretório \"" + Utf8DeCaminho(pastaEstado) +
                          "\".");
  }
  return ObterManifestoVerificado(configuracao, pasta, agora);
}

Manifesto ObterManifestoVerificado(const Configuracao& configuracao,
                                   const PastaSemLigacao& pastaEstado, std::int64_t agora) {
  std::vector<ChavePublica> chaves;
  try {
    // Read before any download, so a bad key setting is reported without contacting the server.
    chaves = LerChavesPublicas(configuracao.ChavePublica);
  } catch (const ErroAssinatura& e) {
    throw ErroVerificacao(std::string("Configuração ChavePublica inválida: ") + e.what());
  }
  // Both files before the manifest is read: nothing of it counts until it is verified.
  const std::string texto =
      Baixar(configuracao.Http, UrlDoManifesto(configuracao.URLServidor, kArquivoManifesto),
             kTamanhoMaximoManifesto, kArquivoManifesto);
  const std::string assinatura =
      Baixar(configuracao.Http, UrlDoManifesto(configuracao.URLServidor, kArquivoAssinatura),
             kTamanhoMaximoAssinatura, kArquivoAssinatura);
  try {
    // The signature covers the exact bytes received, so texto must reach this call unaltered.
    VerificarAssinatura(texto, LerAssinatura(assinatura), chaves);
  } catch (const ErroAssinatura& e) {
    throw ErroVerificacao(std::string("Manifesto recusado: ") + e.what());
  }
  Manifesto manifesto;
  try {
    manifesto = LerManifesto(texto);
  } catch (const ErroManifesto& e) {
    throw ErroVerificacao(e.what());
  }
  // The instant of expiry itself is already too late: with Expira at 1000, an agora of 999 passes
  // and 1000 is refused.
  if (manifesto.Expira <= agora) {
    throw ErroVerificacao("Manifesto recusado: expirou em " +
                          FormatarInstanteUtc(manifesto.Expira) +
                          " (UTC). O servidor deve publicar um manifesto assinado mais novo.");
  }
  const std::uint64_t aceita = VersaoAceita(pastaEstado);
  // An equal version passes, so the same release can be run again. With 7 on record, 6 is refused,
  // 7 is accepted without a write, and 8 is accepted and recorded.
  if (manifesto.Versao < aceita) {
    throw ErroVerificacao("Manifesto recusado: a versão " + std::to_string(manifesto.Versao) +
                          " é anterior à versão " + std::to_string(aceita) +
                          ", já aceita neste diretório.");
  }
  // The second condition also writes a record for a manifest of version 0, which is not greater
  // than the 0 of a missing record.
  if (manifesto.Versao > aceita || aceita == 0) {
    std::error_code ec;
    // Recorded before the manifest is returned, so the version counts as accepted even if the run
    // fails later. If the record cannot be written the manifest is withheld, because a later run
    // could then accept an older one.
    if (!pastaEstado.GravarTexto(kArquivoVersao,
                                 "versao " + std::to_string(manifesto.Versao) + "\n", ec)) {
      throw ErroVerificacao("Não foi possível registrar a versão aceita do manifesto em \"" +
                            Utf8DeCaminho(pastaEstado.Caminho() / kArquivoVersao) + "\".");
    }
  }
  return manifesto;
}

}  // namespace atualizador
