// atualizador-cli manifesto: the list of the published files that the publisher signs, for a
// directory laid out as the update server serves it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Comandos.h"
#include "Cripto.h"
#include "Delta.h"
#include "Manifesto.h"
#include "PlanoAtualizacao.h"
#include "Texto.h"

namespace atualizador::cli {

namespace {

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
  std::ifstream f(arquivo, std::ios::binary);
  std::string r((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.good() && !f.eof()) {
    throw std::runtime_error("Não foi possível ler " + Utf8DeCaminho(arquivo) + ".");
  }
  return r;
}

// Written under a temporary name and renamed, so a cut never leaves half a delta at its name.
bool GravarArquivoInteiro(const std::filesystem::path& arquivo, const std::string& dados) {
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

struct TotaisDeltas {
  int deltas = 0;
  std::int64_t bytes = 0;
};

// The deltas of the file `a` (published at `arquivo`) from the same path in each earlier
// release that holds a different version: written beside it and listed in `a`. A delta no
// smaller than the file itself is left out: the file is fetched whole then anyway.
bool GerarDeltas(ArquivoManifesto& a, const std::filesystem::path& arquivo,
                 const std::vector<std::filesystem::path>& anteriores, TotaisDeltas& totais) {
  std::string novo;
  bool lido = false;
  for (const std::filesystem::path& raizAnterior : anteriores) {
    const std::filesystem::path antigo = raizAnterior / CaminhoDeUtf8(a.Caminho);
    if (!std::filesystem::is_regular_file(antigo)) continue;
    std::int64_t tamanhoBase = 0;
    const DigestoSha256 base = CalcularSha256DeArquivo(antigo, &tamanhoBase);
    if (base == a.Sha256 || a.DeltaDe(base) != nullptr) continue;
    if (JanelaDoDelta(tamanhoBase, a.Tamanho) < 0) {
      std::fprintf(stderr, "Sem delta de %s: o arquivo e a versão anterior passam do limite.\n",
                   a.Caminho.c_str());
      continue;
    }
    if (!lido) {
      novo = LerArquivoInteiro(arquivo);
      lido = true;
    }
    const std::string delta = CriarDelta(LerArquivoInteiro(antigo), novo);
    if (static_cast<std::int64_t>(delta.size()) >= a.Tamanho) continue;
    DeltaManifesto d{.Base = base,
                     .Sha256 = CalcularSha256(delta),
                     .Tamanho = static_cast<std::int64_t>(delta.size())};
    const std::filesystem::path destino =
        arquivo.parent_path() /
        CaminhoDeUtf8(CaminhoDoDelta(Utf8DeCaminho(arquivo.filename()), base));
    if (!GravarArquivoInteiro(destino, delta)) {
      std::fprintf(stderr, "Não foi possível gravar o delta %s.\n", Utf8DeCaminho(destino).c_str());
      return false;
    }
    a.Deltas.push_back(d);
    ++totais.deltas;
    totais.bytes += d.Tamanho;
  }
  return true;
}

// A non-negative decimal number, digits only.
bool LerInteiro(const std::string& texto, std::uint64_t maximo, std::uint64_t& valor) {
  if (texto.empty() || texto.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (maximo - d) / 10) return false;
    v = v * 10 + d;
  }
  valor = v;
  return true;
}

}  // namespace

int GerarManifesto(const std::vector<std::string>& args) {
  std::string diretorio;
  std::string versao, validade;
  std::vector<std::filesystem::path> anteriores;
  bool deltasPedidos = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--anteriores") {
      deltasPedidos = true;
      while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        anteriores.push_back(CaminhoDeUtf8(args[++i]));
      }
    } else if (a == "--help" || a == "-h") {
      std::fputs(kAjudaManifesto, stdout);
      return kSucesso;
    } else if (a == "--versao" && i + 1 < args.size()) {
      versao = args[++i];
    } else if (a == "--validade" && i + 1 < args.size()) {
      validade = args[++i];
    } else if (!a.empty() && a[0] != '-' && diretorio.empty()) {
      diretorio = a;
    } else {
      std::fprintf(stderr, "Opção inválida: %s\n\n%s", a.c_str(), kAjudaManifesto);
      return kUso;
    }
  }
  if (deltasPedidos && anteriores.empty()) {
    std::fprintf(stderr, "Informe ao menos um diretório depois de --anteriores.\n\n%s",
                 kAjudaManifesto);
    return kUso;
  }
  if (diretorio.empty() || versao.empty() || validade.empty()) {
    std::fprintf(stderr, "Informe DIRETORIO, --versao e --validade.\n\n%s", kAjudaManifesto);
    return kUso;
  }
  Manifesto manifesto;
  std::uint64_t dias = 0;
  if (!LerInteiro(versao, UINT64_MAX, manifesto.Versao)) {
    std::fprintf(stderr, "Versão inválida: %s (um inteiro não negativo).\n", versao.c_str());
    return kUso;
  }
  if (!LerInteiro(validade, 3650000, dias) || dias == 0) {
    std::fprintf(stderr, "Validade inválida: %s (um número de dias, de 1 em diante).\n",
                 validade.c_str());
    return kUso;
  }
  const std::int64_t agora = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  manifesto.Expira = agora + static_cast<std::int64_t>(dias) * 86400;

  const std::filesystem::path raiz = CaminhoDeUtf8(diretorio);
  if (!std::filesystem::is_directory(raiz)) {
    std::fprintf(stderr, "O diretório %s não existe.\n", diretorio.c_str());
    return kFalha;
  }
  for (const std::filesystem::path& anterior : anteriores) {
    if (!std::filesystem::is_directory(anterior)) {
      std::fprintf(stderr, "O diretório %s não existe.\n", Utf8DeCaminho(anterior).c_str());
      return kFalha;
    }
  }
  std::set<std::string> vistos;
  int ausentes = 0;
  TotaisDeltas totais;
  for (const GrupoDownload& g : GruposDownload()) {
    for (const char* nome : g.nomes) {
      const std::string caminho = std::string(g.remoto + 1) + "/" + nome;
      if (!vistos.insert(caminho).second) continue;
      const std::filesystem::path arquivo = raiz / CaminhoDeUtf8(caminho);
      if (!std::filesystem::is_regular_file(arquivo)) {
        std::fprintf(stderr, "Arquivo ausente, fora do manifesto: %s\n", caminho.c_str());
        ++ausentes;
        continue;
      }
      ArquivoManifesto a;
      a.Caminho = caminho;
      a.Sha256 = CalcularSha256DeArquivo(arquivo, &a.Tamanho);
      try {
        if (!GerarDeltas(a, arquivo, anteriores, totais)) return kFalha;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Delta de %s: %s\n", caminho.c_str(), e.what());
        return kFalha;
      }
      manifesto.Arquivos.push_back(std::move(a));
    }
  }
  const std::string texto = EscreverManifesto(manifesto);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fprintf(stderr, "%zu arquivo(s) no manifesto, %d ausente(s); expira em %s.\n",
               manifesto.Arquivos.size(), ausentes, FormatarInstanteUtc(manifesto.Expira).c_str());
  if (!anteriores.empty()) {
    std::fprintf(stderr, "%d delta(s) gravado(s) ao lado dos arquivos, %lld byte(s).\n",
                 totais.deltas, static_cast<long long>(totais.bytes));
  }
  return std::fflush(stdout) == 0 ? kSucesso : kFalha;
}

}  // namespace atualizador::cli
