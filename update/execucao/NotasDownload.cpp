/*
 * Works out where one download's target, part file and notes live, reads the notes back, and
 * tidies leftovers. A note passes through two stages: LerNota fetches its text from the folder,
 * then LerRetomada or LerBaixado parses it, and both take nullopt so the stages chain without a
 * check between them. The tidying uses the same chain to decide whether a part file can still be
 * resumed.
 */
#include "NotasDownload.h"

#include <chrono>
#include <sstream>
#include <system_error>

#include "CabecalhosHttp.h"
#include "Texto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

// A part file older than this is not resumed: what it came from has likely changed anyway.
constexpr auto kIdadeMaximaParcial = std::chrono::hours(24 * 3);

bool TerminaCom(const std::string& s, const std::string& fim) {
  return s.size() >= fim.size() && s.compare(s.size() - fim.size(), fim.size(), fim) == 0;
}

}  // namespace

// Folders the request already holds open are borrowed; the others are opened into this object's
// own members, which the pointers then refer to, so the object must stay where it was built.
// Errors from opening are not reported here: callers learn of them through Abertos(), which covers
// the target and the updater's folder but not the installed copy's.
LocaisDownload::LocaisDownload(const PedidoDownload& pedido) {
  std::error_code ec;
  if (pedido.PastaDestino != nullptr) {
    destino_ = pedido.PastaDestino;
  } else {
    proprioDestino_ = PastaSemLigacao::Abrir(pedido.Destino.parent_path(), ec);
    destino_ = &proprioDestino_;
  }
  nomeDestino_ = pedido.Destino.filename();
  const std::filesystem::path apoio =
      pedido.Apoio.empty() ? ArquivosDoAtualizador(pedido.Destino.parent_path(),
                                                   Utf8DeCaminho(pedido.Destino.filename()))
                           : pedido.Apoio;
  // Only the last component is kept, as the stem for the suffixes; when the request brings its own
  // open folder, the parent part of this path goes unused.
  base_ = apoio.filename();
  if (pedido.PastaApoio != nullptr) {
    apoio_ = pedido.PastaApoio;
  } else {
    // The updater's folder is made when still missing, never through a link.
    const std::filesystem::path pasta = apoio.parent_path();
    const PastaSemLigacao acima = PastaSemLigacao::Abrir(pasta.parent_path(), ec);
    if (acima) proprioApoio_ = acima.Subpasta(pasta.filename(), true, ec);
    apoio_ = &proprioApoio_;
  }
  // With no separate installed copy named, the target itself is what the request is conditioned
  // on.
  if (pedido.Instalado.empty()) {
    instalado_ = destino_;
    nomeInstalado_ = nomeDestino_;
  } else {
    nomeInstalado_ = pedido.Instalado.filename();
    if (pedido.PastaInstalado != nullptr) {
      instalado_ = pedido.PastaInstalado;
    } else if (pedido.Instalado.parent_path() == apoio_->Caminho()) {
      instalado_ = apoio_;
    } else if (pedido.Instalado.parent_path() == destino_->Caminho()) {
      instalado_ = destino_;
    } else {
      proprioInstalado_ = PastaSemLigacao::Abrir(pedido.Instalado.parent_path(), ec);
      instalado_ = &proprioInstalado_;
    }
  }
}

std::optional<std::string> LerNota(const PastaSemLigacao& pasta, const std::filesystem::path& nome,
                                   std::vector<std::string>& avisos) {
  std::error_code ec;
  auto texto = pasta.LerTexto(nome, kTamanhoMaximoNota, ec);
  // The error code separates the cases: nullopt with no error is passed on silently, while a
  // failed read removes the note and adds a warning.
  if (!texto && ec) {
    pasta.Remover(nome);
    avisos.push_back("nota \"" + Utf8DeCaminho(nome) +
                     "\" posta de lado: " + MotivoPostoDeLado(ec));
  }
  return texto;
}

std::optional<NotaRetomada> LerRetomada(const std::optional<std::string>& nota) {
  if (!nota) return std::nullopt;
  std::istringstream in(*nota);
  NotaRetomada r;
  // Two lines are required, the address and then the validator; a note cut short after the first
  // is refused as a whole.
  if (!std::getline(in, r.Url) || !std::getline(in, r.Validador)) return std::nullopt;
  if (r.Url.empty() || !ValidadorDeRetomada(r.Validador)) return std::nullopt;
  return r;
}

std::optional<NotaBaixado> LerBaixado(const std::optional<std::string>& nota) {
  if (!nota) return std::nullopt;
  std::istringstream in(*nota);
  NotaBaixado b;
  std::string linha;
  // Reading the numbers stops before the line's end, so the first getline consumes that remainder
  // and the second gets the date. For "1024 77" followed by a date line, Tamanho is 1024 and
  // Modificacao 77.
  if (!(in >> b.Tamanho >> b.Modificacao) || !std::getline(in, linha) ||
      !std::getline(in, b.UltimaModificacao) || b.UltimaModificacao.empty()) {
    return std::nullopt;
  }
  return b;
}

bool ETagForte(const std::string& v) {
  // The size check keeps a lone quote, which is both first and last character, from passing.
  return v.size() >= 2 && v.front() == '"' && v.back() == '"';
}
bool ValidadorDeRetomada(const std::string& v) {
  return ETagForte(v) || LerDataHttp(v).has_value();
}

std::vector<std::string> LimparParciais(const PastaSemLigacao& pasta) {
  // Names first: removing entries while a folder is read may skip others.
  const std::vector<fs::path> nomes = pasta.Listar();
  const auto agora = fs::file_time_type::clock::now();
  std::vector<std::string> avisos;
  for (const fs::path& caminho : nomes) {
    const std::string nome = Utf8DeCaminho(caminho);
    if (TerminaCom(nome, ".parcial")) {
      const fs::path retomar = fs::path(caminho) += ".retomar";
      const EntradaPasta e = pasta.Consultar(caminho);
      // The note is read only for a regular file within the age limit of 72 hours. A note LerNota
      // sets aside yields nullopt, so its part file goes as well.
      if (e.tipo != EntradaPasta::Tipo::Arquivo || agora - e.modificacao > kIdadeMaximaParcial ||
          !LerRetomada(LerNota(pasta, retomar, avisos))) {
        pasta.Remover(caminho);
        pasta.Remover(retomar);
      }
    } else if (TerminaCom(nome, ".parcial.retomar")) {
      // Cutting 8 characters, the length of ".retomar", gives the part file's name:
      // "A.parcial.retomar" becomes "A.parcial". A note whose part file is gone has nothing to
      // resume.
      if (!pasta.Consultar(CaminhoDeUtf8(nome.substr(0, nome.size() - 8))).Existe()) {
        pasta.Remover(caminho);
      }
    }
  }
  return avisos;
}

// Convenience form for a plain path: a folder that cannot be opened is left alone, and the
// warnings are dropped.
void LimparParciais(const fs::path& diretorio) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(diretorio, ec);
  if (pasta) LimparParciais(pasta);
}

// Judges by name alone, leading dot included, so callers must check the entry's type themselves.
bool ArquivoDoDownload(const fs::path& nome) {
  const std::string n = nome.filename().string();
  return !n.empty() && n[0] == '.' &&
         (TerminaCom(n, ".parcial") || TerminaCom(n, ".parcial.retomar") ||
          TerminaCom(n, ".baixado"));
}

}  // namespace atualizador
