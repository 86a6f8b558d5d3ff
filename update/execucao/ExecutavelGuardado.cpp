/*
 * Keeps a copy of the installed executable in the updater's folder while a run deletes it, and
 * puts it back when nothing took its place. ExcluirExecutavel has Guardar make the copy before it
 * removes the executable; Resolver then drops the copy if an executable with data is installed, or
 * renames it back. The name in copia_ links these steps: while it is empty, Descartar and Resolver
 * do nothing. RecuperarExecutavel does the same repair from the folder listings alone, for copies
 * no object tracks.
 */
#include "ExecutavelGuardado.h"

#include <cstdint>
#include <random>
#include <vector>

#include "PlanoAtualizacao.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

// Whether `p` names a kept copy: "REZERODuzozi.exe.<n>.anterior" in the updater's folder or, as
// earlier versions kept it (`layoutAntigo`), ".REZERODuzozi.exe.<n>.anterior" beside the
// executable.
bool EhCopiaDoExecutavel(const fs::path& p, bool layoutAntigo) {
  const std::string nome = Utf8DeCaminho(p.filename());
  const std::string prefixo = std::string(layoutAntigo ? "." : "") + kExecutavel + ".";
  const std::string sufixo = ".anterior";
  // The size must be strictly greater, so something has to stand between prefix and suffix:
  // "REZERODuzozi.exe.anterior" has 25 characters against 17 + 9 and is refused, although both
  // ends match by sharing a dot.
  return nome.size() > prefixo.size() + sufixo.size() && nome.rfind(prefixo, 0) == 0 &&
         nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0;
}

// An empty file does not count as an executable, so it never causes the kept copies to be deleted.
bool ArquivoComDados(const PastaSemLigacao& pasta, const fs::path& nome) {
  const EntradaPasta e = pasta.Consultar(nome);
  return e.tipo == EntradaPasta::Tipo::Arquivo && e.tamanho > 0;
}

// Copies a regular file between two folders through handles: the copy is created anew and
// flushed to the disk. False (and no copy left) when it cannot.
bool CopiarArquivo(const PastaSemLigacao& origem, const fs::path& nome,
                   const PastaSemLigacao& destino, const fs::path& novoNome) {
  std::error_code ec;
  ArquivoAberto de = origem.AbrirLeitura(nome, ec);
  if (!de) return false;
  ArquivoAberto para = destino.Criar(novoNome, ec, 0755);
  if (!para) return false;
  std::vector<char> bloco(1 << 20);
  for (;;) {
    const std::int64_t n = de.Ler(bloco.data(), bloco.size());
    if (n == 0) break;
    // Zero ends the loop and a negative count is a read error. A partial copy is removed, since
    // RecuperarExecutavel could later take it for a good one.
    if (n < 0 || !para.Escrever(bloco.data(), static_cast<std::size_t>(n))) {
      destino.RemoverAberto(para, novoNome);
      return false;
    }
  }
  if (!para.Sincronizar()) {
    destino.RemoverAberto(para, novoNome);
    return false;
  }
  return true;
}

}  // namespace

fs::path CopiaDoExecutavel::Copia() const {
  return copia_.empty() ? fs::path() : apoio_.Caminho() / copia_;
}

bool CopiaDoExecutavel::Guardar() {
  // With no regular file to keep this succeeds without a copy, and copia_ stays as it was.
  if (instalacao_.Consultar(kExecutavel).tipo != EntradaPasta::Tipo::Arquivo) return true;
  std::random_device rd;
  for (int tentativa = 0; tentativa < 16; ++tentativa) {
    const fs::path copia = CaminhoDeUtf8(std::string(kExecutavel) + "." +
                                         std::to_string(rd() % 1000000000u) + ".anterior");
    // Only a taken name leads to another try; a failed link and copy gives up at once.
    if (apoio_.Consultar(copia).Existe()) continue;
    std::error_code ec;
    // A hard link needs no data copied and keeps the bytes when the executable's own name is
    // removed; copying is the fallback.
    if (!instalacao_.Vincular(kExecutavel, apoio_, copia, ec) &&
        !CopiarArquivo(instalacao_, kExecutavel, apoio_, copia)) {
      return false;
    }
    apoio_.Sincronizar();
    copia_ = copia;
    return true;
  }
  return false;
}

void CopiaDoExecutavel::Descartar() noexcept {
  if (copia_.empty()) return;
  apoio_.Remover(copia_);
  copia_.clear();
}

std::string CopiaDoExecutavel::Resolver() noexcept {
  if (copia_.empty()) return {};
  if (ArquivoComDados(instalacao_, kExecutavel)) {
    Descartar();
    return {};
  }
  std::error_code ec;
  // Renames only onto a free name: an empty file or other entry standing there is left alone, and
  // the person is told where the copy is.
  if (!instalacao_.Consultar(kExecutavel).Existe() &&
      apoio_.Renomear(copia_, instalacao_, kExecutavel, ec)) {
    instalacao_.Sincronizar();
    copia_.clear();
    return {};
  }
  try {
    // The text is built before copia_ is cleared, because Copia() reads it.
    std::string texto =
        "Não foi possível recolocar o aplicativo anterior!\rUma cópia dele está em \"" +
        Utf8DeCaminho(Copia()) + "\".";
    copia_.clear();  // kept on disk, for the person to put back
    return texto;
  } catch (...) {
    copia_.clear();
    return {};
  }
}

void RecuperarExecutavel(const PastasDaExecucao& pastas) {
  struct Copia {
    const PastaSemLigacao* pasta;
    fs::path nome;
  };
  std::vector<Copia> antigas;
  for (const fs::path& nome : pastas.instalacao.Listar()) {
    if (EhCopiaDoExecutavel(nome, true)) antigas.push_back({&pastas.instalacao, nome});
  }
  std::error_code ec;
  for (const Copia& a : antigas) {
    // Drops the leading dot: ".REZERODuzozi.exe.42.anterior" becomes
    // "REZERODuzozi.exe.42.anterior".
    const fs::path nova = CaminhoDeUtf8(Utf8DeCaminho(a.nome).substr(1));
    if (!pastas.apoio.Consultar(nova).Existe()) {
      pastas.instalacao.Renomear(a.nome, pastas.apoio, nova, ec);
    }
  }
  std::vector<Copia> copias;
  for (const fs::path& nome : pastas.apoio.Listar()) {
    if (EhCopiaDoExecutavel(nome, false) &&
        pastas.apoio.Consultar(nome).tipo == EntradaPasta::Tipo::Arquivo) {
      copias.push_back({&pastas.apoio, nome});
    }
  }
  // One that could not be moved still counts.
  for (const Copia& a : antigas) {
    // A copy that was moved is gone from its old name, so it is not listed twice.
    if (pastas.instalacao.Consultar(a.nome).tipo == EntradaPasta::Tipo::Arquivo) {
      copias.push_back(a);
    }
  }
  if (copias.empty()) return;
  if (!pastas.instalacao.Consultar(kExecutavel).Existe()) {
    auto maisNova = copias.begin();
    for (auto c = copias.begin(); c != copias.end(); ++c) {
      // The latest modification time wins; on a tie the first one listed stays.
      if (c->pasta->Consultar(c->nome).modificacao >
          maisNova->pasta->Consultar(maisNova->nome).modificacao) {
        maisNova = c;
      }
    }
    if (!maisNova->pasta->Renomear(maisNova->nome, pastas.instalacao, kExecutavel, ec)) {
      return;  // every copy stays until one can go back
    }
    pastas.instalacao.Sincronizar();
    // This entry is now the executable, so it leaves the list of copies to delete.
    copias.erase(maisNova);
  }
  if (!ArquivoComDados(pastas.instalacao, kExecutavel)) return;
  for (const Copia& c : copias) c.pasta->Remover(c.nome);
}

bool ExcluirExecutavel(FrenteAtualizacao& frente, const PastaSemLigacao& instalacao,
                       CopiaDoExecutavel& copia) {
  if (!instalacao.Consultar(kExecutavel).Existe()) return true;
  frente.ExcluindoExecutavel(true);
  frente.ProcessarEventos();  // the status line is painted before the work
  const bool guardada = copia.Guardar();
  if (guardada) instalacao.Remover(kExecutavel);
  frente.ExcluindoExecutavel(false);
  if (!guardada) {
    frente.Beep();
    frente.Mensagem("Não foi possível guardar uma cópia do aplicativo atual!");
    return false;
  }
  // Success is judged by looking again; if the executable is still there, its copy is not needed.
  if (instalacao.Consultar(kExecutavel).Existe()) {
    copia.Descartar();
    frente.Beep();
    frente.Mensagem(
        "Não foi possível deletar o aplicativo!\r"
        "Certifique-se dele não estar em execução!");
    return false;
  }
  return true;
}

}  // namespace atualizador
