// atualizador-cli manifesto: the list of the published files that the publisher signs, for a
// directory laid out as the update server serves it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "Argumentos.h"
#include "Comandos.h"
#include "Cripto.h"
#include "Delta.h"
#include "Manifesto.h"
#include "PlanoAtualizacao.h"
#include "Texto.h"

namespace atualizador::cli {

namespace {

// Builds the manifest of a release folder and, when earlier releases are given, writes a delta
// beside each file that changed. The arguments become a PedidoManifesto, whose manifest starts
// with version and expiry and gains one entry for each file found. A file's entry is complete,
// deltas included, before it joins the manifest. The text is printed only after the last file, so
// an error on the way leaves standard output empty, though deltas written by then stay in the
// folder.
const char* const kAjudaManifesto =
    "Uso: atualizador-cli manifesto DIRETORIO --versao N --validade DIAS\n"
    "                               [--anteriores DIRETORIO_ANTERIOR...]\n"
    "\n"
    "Mostra o manifesto dos arquivos publicados em DIRETORIO, organizado como o servidor de\n"
    "atualização o serve (DIRETORIO/download/vadadi/REZERODuzozi.exe e assim por diante): a\n"
    "versão N, a expiração daqui a DIAS dias e, para cada arquivo da atualização presente, o\n"
    "SHA-256, o tamanho e o caminho. Os arquivos ausentes são citados na saída de erro.\n"
    "Com --anteriores, para cada arquivo que difere do mesmo arquivo de uma versão anterior\n"
    "(cada DIRETORIO_ANTERIOR organizado do mesmo modo), grava em DIRETORIO, ao lado do\n"
    "arquivo, um delta que transforma o anterior no novo, e o lista no manifesto abaixo do\n"
    "arquivo; as estações que têm a versão anterior baixam só o delta.\n"
    "Assine o manifesto com minisign e publique os dois arquivos (veja o README).\n";

// The whole file; throws std::runtime_error with a Portuguese cause.
std::string LerArquivoInteiro(const std::filesystem::path& arquivo) {
  // Binary mode keeps the bytes as they are on disk, which the digests and deltas depend on. A
  // file that cannot be opened has its fail bit set without the end bit, and that is what the test
  // below turns into an exception.
  std::ifstream f(arquivo, std::ios::binary);
  std::string r((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.good() && !f.eof()) {
    throw std::runtime_error("Não foi possível ler " + Utf8DeCaminho(arquivo) + ".");
  }
  return r;
}

// Written under a temporary name and renamed, so a cut never leaves half a delta at its name.
bool GravarArquivoInteiro(const std::filesystem::path& arquivo, const std::string& dados) {
  // The suffix is added to the full name, so the temporary file lies in the same folder as its
  // target and the rename does not have to cross file systems.
  std::filesystem::path temporario = arquivo;
  temporario += ".tmp";
  {
    std::ofstream f(temporario, std::ios::binary | std::ios::trunc);
    f.write(dados.data(), static_cast<std::streamsize>(dados.size()));
    if (!f.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporario, arquivo, ec);
  if (ec) std::filesystem::remove(temporario, ec);
  return !ec;
}

// Counts over the whole run, shared by the calls of GerarDeltas; they serve only the summary on
// standard error.
struct TotaisDeltas {
  int deltas = 0;
  std::int64_t bytes = 0;
};

// Writes `delta` of that form from `base` beside the published file and lists it in `a`.
bool GravarDelta(ArquivoManifesto& a, const std::filesystem::path& arquivo,
                 const DigestoSha256& base, FormaDelta forma, const std::string& delta,
                 TotaisDeltas& totais) {
  const std::filesystem::path destino =
      arquivo.parent_path() /
      CaminhoDeUtf8(CaminhoDoDelta(Utf8DeCaminho(arquivo.filename()), base, forma));
  if (!GravarArquivoInteiro(destino, delta)) {
    std::fprintf(stderr, "Não foi possível gravar o delta %s.\n", Utf8DeCaminho(destino).c_str());
    return false;
  }
  a.Deltas.push_back(DeltaManifesto{.Base = base,
                                    .Sha256 = CalcularSha256(delta),
                                    .Tamanho = static_cast<std::int64_t>(delta.size()),
                                    .Forma = forma});
  ++totais.deltas;
  totais.bytes += static_cast<std::int64_t>(delta.size());
  return true;
}

// The deltas of the file `a` (published at `arquivo`) from the same path in each earlier
// release that holds a different version: written beside it and listed in `a`. The form
// Prefixo, which every program that knows deltas applies, when it is smaller than the file;
// the form Somas, which newer programs prefer, when it is smaller still. A delta no smaller than
// the file itself is left out: the file is fetched whole then anyway.
bool GerarDeltas(ArquivoManifesto& a, const std::filesystem::path& arquivo,
                 const std::vector<std::filesystem::path>& anteriores, TotaisDeltas& totais) {
  std::string novo;
  bool lido = false;
  for (const std::filesystem::path& raizAnterior : anteriores) {
    const std::filesystem::path antigo = raizAnterior / CaminhoDeUtf8(a.Caminho);
    if (!std::filesystem::is_regular_file(antigo)) continue;
    std::int64_t tamanhoBase = 0;
    const DigestoSha256 base = CalcularSha256DeArquivo(antigo, &tamanhoBase);
    if (base == a.Sha256 || a.DeltaDe(base, FormaDelta::Prefixo) != nullptr ||
        a.DeltaDe(base, FormaDelta::Somas) != nullptr) {
      continue;
    }
    const bool prefixo = DeltaPossivel(FormaDelta::Prefixo, tamanhoBase, a.Tamanho);
    const bool somas = DeltaPossivel(FormaDelta::Somas, tamanhoBase, a.Tamanho);
    if (!prefixo && !somas) {
      std::fprintf(stderr, "Sem delta de %s: o arquivo e a versão anterior passam do limite.\n",
                   a.Caminho.c_str());
      continue;
    }
    if (!lido) {
      novo = LerArquivoInteiro(arquivo);
      lido = true;
    }
    const std::string anterior = LerArquivoInteiro(antigo);
    std::int64_t menor = a.Tamanho;
    if (prefixo) {
      const std::string delta = CriarDelta(anterior, novo);
      if (static_cast<std::int64_t>(delta.size()) < menor) {
        if (!GravarDelta(a, arquivo, base, FormaDelta::Prefixo, delta, totais)) return false;
        menor = static_cast<std::int64_t>(delta.size());
      }
    }
    if (somas) {
      const std::string delta = CriarDeltaDeSomas(anterior, novo);
      if (static_cast<std::int64_t>(delta.size()) < menor &&
          !GravarDelta(a, arquivo, base, FormaDelta::Somas, delta, totais)) {
        return false;
      }
    }
  }
  return true;
}

// A non-negative decimal number, digits only.
bool LerInteiro(const std::string& texto, std::uint64_t maximo, std::uint64_t& valor) {
  // The largest 64-bit number has 20 digits, so longer text is refused at once, even when it is
  // padded with zeros.
  if (texto.empty() || texto.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so v never overflows or passes maximo. With maximo 3650000, the
    // last digit of "3650001" compares 365000 with 3649999 / 10 = 364999 and is refused; for
    // "3650000" the limit is 365000 and it passes.
    if (v > (maximo - d) / 10) return false;
    v = v * 10 + d;
  }
  valor = v;
  return true;
}

// What the command line asks for.
struct PedidoManifesto {
  std::filesystem::path raiz;
  Manifesto manifesto;  // its version and expiry
  std::vector<std::filesystem::path> anteriores;
};

// The request of the arguments read, or the message of what is wrong with them.
std::optional<PedidoManifesto> LerPedido(const ArgumentosLidos& lidos, std::string& erro) {
  const std::string diretorio = lidos.Posicional(0);
  const std::optional<std::string> versao = lidos.Valor("--versao");
  const std::optional<std::string> validade = lidos.Valor("--validade");
  if (diretorio.empty() || !versao || versao->empty() || !validade || validade->empty()) {
    erro = "Informe DIRETORIO, --versao e --validade.";
    return std::nullopt;
  }
  PedidoManifesto p;
  p.raiz = CaminhoDeUtf8(diretorio);
  std::uint64_t dias = 0;
  // Version 0 is accepted, and the upper limit is the full range of the field.
  if (!LerInteiro(*versao, UINT64_MAX, p.manifesto.Versao)) {
    erro = "Versão inválida: " + *versao + " (um inteiro não negativo).";
    return std::nullopt;
  }
  // Zero days would give a manifest that has expired as soon as it is made. The upper limit also
  // keeps the seconds computed below far inside 64 bits.
  if (!LerInteiro(*validade, 3650000, dias) || dias == 0) {
    erro = "Validade inválida: " + *validade + " (um número de dias, de 1 em diante).";
    return std::nullopt;
  }
  const std::int64_t agora = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  // Seconds since the epoch: 30 days add 30 * 86400 = 2592000 to the present time.
  p.manifesto.Expira = agora + static_cast<std::int64_t>(dias) * 86400;
  for (const std::string& anterior : lidos.Valores("--anteriores")) {
    p.anteriores.push_back(CaminhoDeUtf8(anterior));
  }
  return p;
}

// Each file of the update present under the root, with its deltas; false (the cause on standard
// error) when a delta cannot be made.
bool ListarArquivos(PedidoManifesto& p, int& ausentes, TotaisDeltas& totais) {
  // Groups may name the same remote file more than once; the path is listed the first time and
  // passed over afterwards, whether it was present or absent.
  std::set<std::string> vistos;
  for (const GrupoDownload& g : GruposDownload()) {
    for (const char* nome : g.nomes) {
      // Skips the first character of the remote folder, so that "/download/vadadi" gives
      // "download/vadadi/NAME". The path must be relative: joined to the root below, an absolute
      // one would replace it.
      const std::string caminho = std::string(g.remoto + 1) + "/" + nome;
      if (!vistos.insert(caminho).second) continue;
      const std::filesystem::path arquivo = p.raiz / CaminhoDeUtf8(caminho);
      if (!std::filesystem::is_regular_file(arquivo)) {
        std::fprintf(stderr, "Arquivo ausente, fora do manifesto: %s\n", caminho.c_str());
        // An absent file is counted and reported but does not fail the command.
        ++ausentes;
        continue;
      }
      ArquivoManifesto a;
      a.Caminho = caminho;
      a.Sha256 = CalcularSha256DeArquivo(arquivo, &a.Tamanho);
      try {
        if (!GerarDeltas(a, arquivo, p.anteriores, totais)) return false;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Delta de %s: %s\n", caminho.c_str(), e.what());
        return false;
      }
      p.manifesto.Arquivos.push_back(std::move(a));
    }
  }
  return true;
}

}  // namespace

int GerarManifesto(const std::vector<std::string>& args) {
  const DefinicaoComando definicao{
      .ajuda = kAjudaManifesto,
      .opcoes = {{.nome = "--versao", .tipo = TipoOpcao::Valor},
                 {.nome = "--validade", .tipo = TipoOpcao::Valor},
                 {.nome = "--anteriores", .tipo = TipoOpcao::Lista}},
      .posicionais = {{.nome = "DIRETORIO", .falta = "Informe DIRETORIO, --versao e --validade."}}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  std::string erro;
  std::optional<PedidoManifesto> pedido = LerPedido(*lidos, erro);
  if (!pedido) return ErroDeUso(definicao, erro);

  // The earlier folders are checked along with the root. Otherwise a mistyped one would look like
  // a release that holds none of the files, and the deltas would be missing without an error.
  std::vector<std::filesystem::path> pastas = {pedido->raiz};
  pastas.insert(pastas.end(), pedido->anteriores.begin(), pedido->anteriores.end());
  for (const std::filesystem::path& pasta : pastas) {
    if (!std::filesystem::is_directory(pasta)) {
      std::fprintf(stderr, "O diretório %s não existe.\n", Utf8DeCaminho(pasta).c_str());
      return kFalha;
    }
  }
  int ausentes = 0;
  TotaisDeltas totais;
  if (!ListarArquivos(*pedido, ausentes, totais)) return kFalha;
  const Manifesto& manifesto = pedido->manifesto;
  const std::string texto = EscreverManifesto(manifesto);
  // Only the manifest goes to standard output, so it can be redirected to the file to be signed;
  // the summary goes to standard error.
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fprintf(stderr, "%zu arquivo(s) no manifesto, %d ausente(s); expira em %s.\n",
               manifesto.Arquivos.size(), ausentes, FormatarInstanteUtc(manifesto.Expira).c_str());
  if (!pedido->anteriores.empty()) {
    std::fprintf(stderr, "%d delta(s) gravado(s) ao lado dos arquivos, %lld byte(s).\n",
                 totais.deltas, static_cast<long long>(totais.bytes));
  }
  return std::fflush(stdout) == 0 ? kSucesso : kFalha;
}

}  // namespace atualizador::cli
