/*
 * Sweeps the install directory, then two WhatsApp folders when the run has them open, and moves
 * the old-style download files it finds into the updater's folder. Each old name is split into
 * file name and suffix, and the new name is built from the file's path below the install directory
 * plus that same suffix. The old log is looked for in the install directory alone.
 */
#include "LayoutAntigo.h"

#include <string>
#include <string_view>
#include <vector>

#include "Download.h"
#include "RegistroAtualizacao.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

// One folder; `relativo` is its path below the install directory ("" for itself).
void ArrumarLayoutAntigo(const PastasDaExecucao& pastas, const PastaSemLigacao& pasta,
                         const std::string& relativo) {
  std::error_code ec;
  std::vector<fs::path> nomes;
  for (const fs::path& nome : pasta.Listar()) {
    if (ArquivoDoDownload(nome) && pasta.Consultar(nome).tipo != EntradaPasta::Tipo::Pasta) {
      nomes.push_back(nome);
    }
  }
  for (const fs::path& antigo : nomes) {
    const std::string nome = Utf8DeCaminho(antigo);
    std::string sufixo;
    for (const char* s : {".parcial.retomar", ".parcial", ".baixado"}) {
      const std::string_view sv(s);
      // The extra 1 is the leading dot, so a suffix counts only when at least one character of
      // file name remains before it.
      if (nome.size() > sv.size() + 1 &&
          nome.compare(nome.size() - sv.size(), sv.size(), sv) == 0) {
        sufixo = s;
        break;
      }
    }
    // Drops the leading dot and the suffix: ".a.exe.parcial" has 14 characters and its suffix 8,
    // so 5 are taken from position 1, giving "a.exe".
    const std::string arquivo = nome.substr(1, nome.size() - 1 - sufixo.size());
    const fs::path novo =
        fs::path(ArquivosDoAtualizador({}, relativo.empty() ? arquivo : relativo + "/" + arquivo)
                     .filename()) += sufixo;
    if (!pastas.apoio.Consultar(novo).Existe()) pasta.Renomear(antigo, pastas.apoio, novo, ec);
    // Runs whatever happened above: after a successful move the old name is already gone, so this
    // matters when the new name was taken or the move failed.
    pasta.Remover(antigo);
  }
  if (relativo.empty()) {
    const fs::path log = RegistroAtualizacao::kNome;
    if (pasta.Consultar(log).tipo == EntradaPasta::Tipo::Arquivo) {
      if (!pastas.apoio.Consultar(log).Existe()) pasta.Renomear(log, pastas.apoio, log, ec);
      pasta.Remover(log);
    }
  }
}

}  // namespace

void ArrumarLayoutAntigo(const PastasDaExecucao& pastas) {
  ArrumarLayoutAntigo(pastas, pastas.instalacao, "");
  for (const char* sub : {"WhatsApp", "WhatsApp/locales"}) {
    if (const PastaSemLigacao* pasta = pastas.Aberta(sub)) ArrumarLayoutAntigo(pastas, *pasta, sub);
  }
}

}  // namespace atualizador
