// atualizador-cli manifesto: the list of the published files that the publisher signs, for a
// directory laid out as the update server serves it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "Comandos.h"
#include "Cripto.h"
#include "Manifesto.h"
#include "PlanoAtualizacao.h"
#include "Texto.h"

namespace atualizador::cli {

namespace {

const char* const kAjudaManifesto =
    "Uso: atualizador-cli manifesto DIRETORIO --versao N --validade DIAS\n"
    "\n"
    "Mostra o manifesto dos arquivos publicados em DIRETORIO, organizado como o servidor de\n"
    "atualização o serve (DIRETORIO/download/vadadi/REZERODuzozi.exe e assim por diante): a\n"
    "versão N, a expiração daqui a DIAS dias e, para cada arquivo da atualização presente, o\n"
    "SHA-256, o tamanho e o caminho. Os arquivos ausentes são citados na saída de erro.\n"
    "Assine o manifesto com minisign e publique os dois arquivos (veja o README).\n";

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
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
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
  std::set<std::string> vistos;
  int ausentes = 0;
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
      manifesto.Arquivos.push_back(std::move(a));
    }
  }
  const std::string texto = EscreverManifesto(manifesto);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fprintf(stderr, "%zu arquivo(s) no manifesto, %d ausente(s); expira em %s.\n",
               manifesto.Arquivos.size(), ausentes, FormatarInstanteUtc(manifesto.Expira).c_str());
  return std::fflush(stdout) == 0 ? kSucesso : kFalha;
}

}  // namespace atualizador::cli
