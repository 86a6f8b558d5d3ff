#include "Atualizacao.h"

#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "Atalhos.h"
#include "PlanoAtualizacao.h"
#include "Plataforma.h"
#include "Processa.h"
#include "Texto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

bool Existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool DiretorioExiste(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Creates one directory, whose parent must exist; true when it exists afterwards.
bool CriarDiretorio(const fs::path& p) {
  if (DiretorioExiste(p)) return true;
  std::error_code ec;
  fs::create_directory(p, ec);
  return DiretorioExiste(p);
}

// The copy of the old executable, kept beside it from before its deletion until the new one is
// in place. Put back when the run ends without a new executable; removed when one arrived.
class CopiaDoExecutavel {
 public:
  explicit CopiaDoExecutavel(fs::path executavel) : executavel_(std::move(executavel)) {}
  ~CopiaDoExecutavel() { Resolver(); }
  CopiaDoExecutavel(const CopiaDoExecutavel&) = delete;
  CopiaDoExecutavel& operator=(const CopiaDoExecutavel&) = delete;

  const fs::path& Executavel() const { return executavel_; }

  // Copies the executable, when it is a regular file, under a fresh name. False when it is one
  // and the copy could not be made.
  bool Guardar() {
    std::error_code ec;
    if (!fs::is_regular_file(executavel_, ec)) return true;
    std::random_device rd;
    for (int tentativa = 0; tentativa < 16; ++tentativa) {
      fs::path nome = fs::path(u8".") += executavel_.filename();
      nome += ".";
      nome += std::to_string(rd() % 1000000000u);
      nome += ".anterior";
      const fs::path copia = executavel_.parent_path() / nome;
      if (Existe(copia)) continue;
      if (fs::copy_file(executavel_, copia, fs::copy_options::none, ec)) {
        copia_ = copia;
        return true;
      }
      fs::remove(copia, ec);
      return false;
    }
    return false;
  }

  // The deletion did not happen: the copy is not needed.
  void Descartar() noexcept {
    if (copia_.empty()) return;
    std::error_code ec;
    fs::remove(copia_, ec);
    copia_.clear();
  }

  // The fetch has ended: the copy goes back when the new executable is not there, else it goes.
  void Resolver() noexcept {
    if (copia_.empty()) return;
    std::error_code ec;
    if (!Existe(executavel_)) {
      fs::rename(copia_, executavel_, ec);
      if (!ec) {
        copia_.clear();
        return;
      }
    }
    Descartar();
  }

 private:
  fs::path executavel_;
  fs::path copia_;
};

// Deletes the old executable, keeping a copy until the new one is in place. The deletion is also
// how a running application is told apart: on Windows its file cannot be deleted. False when the
// run must stop (its message was shown).
bool ExcluirExecutavel(FrenteAtualizacao& frente, const fs::path& executavel,
                       CopiaDoExecutavel& copia) {
  if (!Existe(executavel)) return true;
  frente.ExcluindoExecutavel(true);
  frente.ProcessarEventos();  // the status line is painted before the work
  const bool guardada = copia.Guardar();
  if (guardada) {
    std::error_code ec;
    fs::remove(executavel, ec);
  }
  frente.ExcluindoExecutavel(false);
  if (!guardada) {
    frente.Beep();
    frente.Mensagem("Não foi possível guardar uma cópia do aplicativo atual!");
    return false;
  }
  if (Existe(executavel)) {
    copia.Descartar();
    frente.Beep();
    frente.Mensagem(
        "Não foi possível deletar o aplicativo!\r"
        "Certifique-se dele não estar em execução!");
    return false;
  }
  return true;
}

// Local directory of a group: the install directory, or a directory below it.
std::string DiretorioLocal(const std::string& Path, const char* subdiretorio) {
  std::string r = Path;
  std::string parte;
  for (const char* c = subdiretorio;; ++c) {
    if (*c == '/' || *c == '\0') {
      if (!parte.empty()) r += SeparadorDiretorio() + parte;
      parte.clear();
      if (*c == '\0') break;
    } else {
      parte += *c;
    }
  }
  return r;
}

// Fetches the plan's groups in order, each as its rule says. True when every download
// succeeded. The executable's copy is settled as soon as the executable's fetch has ended.
bool BaixarPlano(ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano,
                 const std::string& Path, CopiaDoExecutavel& copia) {
  bool Sucesso = true;
  for (const GrupoDownload& grupo : plano) {
    if (grupo.exigeSucesso && !Sucesso) continue;
    const std::string local = DiretorioLocal(Path, grupo.subdiretorio);
    // A directory that cannot be made is not reported here: its downloads fail and report.
    if (local != Path) CriarDiretorio(CaminhoDeUtf8(local));
    for (const char* nome : grupo.nomes) {
      if (!Processa(execucao, {grupo.remoto, local, nome})) Sucesso = false;
      if (std::string_view(nome) == kExecutavel && local == Path) copia.Resolver();
      if (grupo.paraNaFalha && !Sucesso) break;
    }
  }
  return Sucesso;
}

void CriarAtalhos(const OpcoesAtualizacao& o) {
  const std::string W = DiretorioLocal(o.Path, "WhatsApp");
  ReferenciasAtalho referencias;
  CriarAtalho(referencias, o.Path, kExecutavel, "ZELMOR Vadadi.lnk");
  if (o.AtualizaDlls) CriarAtalho(referencias, o.Path, kCaptura, "Vídeo AMCap.lnk");
  if (o.WhatsApp) CriarAtalho(referencias, W, kExecutavelWhatsApp, "ZELMOR WhatsApp.lnk");
}

}  // namespace

ResultadoAtualizacao ExecutarAtualizacao(const Configuracao& configuracao,
                                         FrenteAtualizacao& frente, const OpcoesAtualizacao& opcoes,
                                         const std::atomic<bool>* cancelar) {
  configuracao.ExigirServidor();
  // The directory and the options are taken once, at the start of the run.
  const OpcoesAtualizacao o = opcoes;

  if (!CriarDiretorio(CaminhoDeUtf8(o.Path))) {
    frente.Erro("Não consigo criar o diretório \"" + o.Path + "\" !");
    frente.FimExecucao(ResultadoAtualizacao::DiretorioInvalido);
    return ResultadoAtualizacao::DiretorioInvalido;
  }

  const std::vector<GrupoDownload> plano = PlanoAtualizacao(o.AtualizaDlls, o.WhatsApp);
  ResultadoAtualizacao resultado = ResultadoAtualizacao::Interrompida;
  // From here on every way out, an exception included, tells the front end the run is over.
  struct Fim {
    FrenteAtualizacao& frente;
    ResultadoAtualizacao& resultado;
    ~Fim() {
      try {
        frente.FimExecucao(resultado);
      } catch (...) {
      }
    }
  } fim{frente, resultado};
  frente.InicioExecucao(DownloadsPlanejados(plano));

  CopiaDoExecutavel copia(CaminhoDeUtf8(o.Path + SeparadorDiretorio() + kExecutavel));
  if (!ExcluirExecutavel(frente, copia.Executavel(), copia)) {
    return resultado = ResultadoAtualizacao::ExecutavelEmUso;
  }

  ExecucaoDownloads execucao{
      configuracao, frente, frente, frente, cancelar, 0, DownloadsPlanejados(plano)};
  const bool Sucesso = BaixarPlano(execucao, plano, o.Path, copia);
  frente.FimDownloads();

  // The shortcuts are written whatever the downloads gave.
  if (o.CriarIcones) CriarAtalhos(o);

  if (!Sucesso) return resultado = ResultadoAtualizacao::FalhaDownload;
  frente.Beep();
  frente.Mensagem("Download realizado com sucesso!");
  return resultado = ResultadoAtualizacao::Sucesso;
}

}  // namespace atualizador
