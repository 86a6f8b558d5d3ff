#include "Atualizacao.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "Atalhos.h"
#include "Download.h"
#include "PlanoAtualizacao.h"
#include "Plataforma.h"
#include "Processa.h"
#include "RegistroAtualizacao.h"
#include "Texto.h"
#include "VerificacaoManifesto.h"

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

// Where the old executable is kept while the new one is fetched: ".REZERODuzozi.exe.<n>.anterior"
// beside it, a hard link (no copy, and durable as soon as the directory is) or, where links are
// impossible, a copy flushed to the disk.
bool EhCopiaDoExecutavel(const fs::path& p) {
  const std::string nome = Utf8DeCaminho(p.filename());
  const std::string prefixo = std::string(".") + kExecutavel + ".";
  const std::string sufixo = ".anterior";
  return nome.size() > prefixo.size() + sufixo.size() && nome.rfind(prefixo, 0) == 0 &&
         nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0;
}

bool ArquivoComDados(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

// The copy of the old executable, made before the deletion and kept until a new executable is in
// place. Put back when the run ends without one; never deleted while it is the only copy.
class CopiaDoExecutavel {
 public:
  explicit CopiaDoExecutavel(fs::path executavel) : executavel_(std::move(executavel)) {}
  ~CopiaDoExecutavel() { Resolver(); }
  CopiaDoExecutavel(const CopiaDoExecutavel&) = delete;
  CopiaDoExecutavel& operator=(const CopiaDoExecutavel&) = delete;

  const fs::path& Executavel() const { return executavel_; }
  // The kept copy; empty when there is none.
  const fs::path& Copia() const { return copia_; }

  // Keeps the executable, when it is a regular file, under a fresh name. False when it is one and
  // it could not be kept.
  bool Guardar() {
    std::error_code ec;
    if (!fs::is_regular_file(executavel_, ec)) return true;
    const fs::path dir = executavel_.parent_path();
    std::random_device rd;
    for (int tentativa = 0; tentativa < 16; ++tentativa) {
      fs::path nome = fs::path(u8".") += executavel_.filename();
      nome += "." + std::to_string(rd() % 1000000000u) + ".anterior";
      const fs::path copia = dir / nome;
      if (fs::exists(fs::symlink_status(copia, ec))) continue;
      fs::create_hard_link(executavel_, copia, ec);
      if (ec) {
        ec.clear();
        if (!fs::copy_file(executavel_, copia, fs::copy_options::none, ec) ||
            !SincronizarArquivo(copia)) {
          fs::remove(copia, ec);
          return false;
        }
      }
      SincronizarDiretorio(dir);
      copia_ = copia;
      return true;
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

  // The executable's fetch has ended. A new executable in place: the copy goes. None: the copy
  // goes back. Returns the message to show when it could not go back (the copy then stays).
  std::string Resolver() noexcept {
    if (copia_.empty()) return {};
    if (ArquivoComDados(executavel_)) {
      Descartar();
      return {};
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(executavel_, ec))) {
      fs::rename(copia_, executavel_, ec);
      if (!ec) {
        SincronizarDiretorio(executavel_.parent_path());
        copia_.clear();
        return {};
      }
    }
    try {
      std::string texto =
          "Não foi possível recolocar o aplicativo anterior!\rUma cópia dele está em \"" +
          Utf8DeCaminho(copia_) + "\".";
      copia_.clear();  // kept on disk, for the person to put back
      return texto;
    } catch (...) {
      copia_.clear();
      return {};
    }
  }

 private:
  fs::path executavel_;
  fs::path copia_;
};

// An earlier run that was interrupted (a crash, a kill, a power cut) may have left the install
// directory without its executable and with the copy: the newest copy goes back, and copies that
// are no longer needed go.
void RecuperarExecutavel(const fs::path& executavel) {
  std::error_code ec;
  std::vector<fs::path> copias;
  for (fs::directory_iterator it(executavel.parent_path(), ec), fim; !ec && it != fim;
       it.increment(ec)) {
    if (EhCopiaDoExecutavel(it->path())) copias.push_back(it->path());
  }
  if (copias.empty()) return;
  if (!fs::exists(fs::symlink_status(executavel, ec))) {
    auto maisNova = copias.begin();
    for (auto c = copias.begin(); c != copias.end(); ++c) {
      if (fs::last_write_time(*c, ec) > fs::last_write_time(*maisNova, ec)) maisNova = c;
    }
    fs::rename(*maisNova, executavel, ec);
    if (ec) return;  // every copy stays until one can go back
    SincronizarDiretorio(executavel.parent_path());
    copias.erase(maisNova);
  }
  if (!ArquivoComDados(executavel)) return;
  for (const auto& c : copias) fs::remove(c, ec);
}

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

bool Cancelado(const ExecucaoDownloads& execucao) {
  return execucao.cancelar != nullptr && execucao.cancelar->load();
}

// Fetches the plan's groups in order, each as its rule says. True when every download
// succeeded. The executable's copy is settled as soon as the executable's fetch has ended. A
// cancel stops the run before its next file.
bool BaixarPlano(ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano,
                 const std::string& Path, CopiaDoExecutavel& copia) {
  bool Sucesso = true;
  for (const GrupoDownload& grupo : plano) {
    if (Cancelado(execucao)) return false;
    if (grupo.exigeSucesso && !Sucesso) continue;
    const std::string local = DiretorioLocal(Path, grupo.subdiretorio);
    // A directory that cannot be made is not reported here: its downloads fail and report.
    if (local != Path) CriarDiretorio(CaminhoDeUtf8(local));
    for (const char* nome : grupo.nomes) {
      if (Cancelado(execucao)) return false;
      const bool executavel = std::string_view(nome) == kExecutavel && local == Path;
      // The old executable is deleted by now: the server is asked about its kept copy, which a
      // 304 puts back in place.
      if (!Processa(execucao,
                    {grupo.remoto, local, nome, executavel ? copia.Copia() : fs::path()})) {
        Sucesso = false;
      }
      if (executavel) {
        if (const std::string aviso = copia.Resolver(); !aviso.empty())
          execucao.dialogos.Erro(aviso);
      }
      if (grupo.paraNaFalha && !Sucesso) break;
    }
  }
  return Sucesso;
}

std::string DescreverOpcoes(const OpcoesAtualizacao& o) {
  std::string r = "diretório \"" + o.Path + "\"";
  if (o.AtualizaDlls) r += ", DLLs";
  if (o.WhatsApp) r += ", WhatsApp";
  if (o.CriarIcones) r += ", ícones";
  return r;
}

const char* TextoDoResultado(ResultadoAtualizacao r) {
  switch (r) {
    case ResultadoAtualizacao::Sucesso:
      return "sucesso";
    case ResultadoAtualizacao::FalhaDownload:
      return "falha no download";
    case ResultadoAtualizacao::DiretorioInvalido:
      return "diretório inválido";
    case ResultadoAtualizacao::ExecutavelEmUso:
      return "o executável não pôde ser excluído (em uso)";
    case ResultadoAtualizacao::Cancelada:
      return "cancelada";
    case ResultadoAtualizacao::ManifestoRecusado:
      return "manifesto recusado";
    case ResultadoAtualizacao::Interrompida:
      break;
  }
  return "interrompida por um erro";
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
  RegistroAtualizacao registro(CaminhoDeUtf8(o.Path));
  registro.Inicio(configuracao, DescreverOpcoes(o));
  ResultadoAtualizacao resultado = ResultadoAtualizacao::Interrompida;
  // From here on every way out, an exception included, tells the front end and the log that the
  // run is over.
  struct Fim {
    FrenteAtualizacao& frente;
    RegistroAtualizacao& registro;
    ResultadoAtualizacao& resultado;
    ~Fim() {
      try {
        registro.Fim(TextoDoResultado(resultado));
      } catch (...) {
      }
      try {
        frente.FimExecucao(resultado);
      } catch (...) {
      }
    }
  } fim{frente, registro, resultado};
  frente.InicioExecucao(DownloadsPlanejados(plano));

  CopiaDoExecutavel copia(CaminhoDeUtf8(o.Path + SeparadorDiretorio() + kExecutavel));
  RecuperarExecutavel(copia.Executavel());
  // With keys configured, nothing is deleted or fetched before the signed manifest is verified.
  std::optional<Manifesto> manifesto;
  if (!configuracao.ChavePublica.empty()) {
    try {
      const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch());
      manifesto = ObterManifestoVerificado(configuracao, CaminhoDeUtf8(o.Path) / ".atualizador",
                                           agora.count());
    } catch (const ErroVerificacao& e) {
      registro.Linha(e.what());
      frente.Beep();
      frente.Erro(e.what());
      return resultado = ResultadoAtualizacao::ManifestoRecusado;
    }
    registro.Linha("manifesto assinado verificado: versão " + std::to_string(manifesto->Versao) +
                   ", expira em " + FormatarInstanteUtc(manifesto->Expira) + ", " +
                   std::to_string(manifesto->Arquivos.size()) + " arquivo(s)");
  } else {
    registro.Linha("arquivos não verificados: nenhuma ChavePublica configurada");
  }
  // Part files of earlier runs: kept to be resumed, unless they are stale.
  for (const GrupoDownload& g : plano)
    LimparParciais(CaminhoDeUtf8(DiretorioLocal(o.Path, g.subdiretorio)));
  if (!ExcluirExecutavel(frente, copia.Executavel(), copia)) {
    return resultado = ResultadoAtualizacao::ExecutavelEmUso;
  }

  ExecucaoDownloads execucao{.configuracao = configuracao,
                             .dialogos = frente,
                             .espera = frente,
                             .eventos = frente,
                             .cancelar = cancelar,
                             .registro = &registro,
                             .manifesto = manifesto ? &*manifesto : nullptr,
                             .totalPlanejado = DownloadsPlanejados(plano)};
  const bool Sucesso = BaixarPlano(execucao, plano, o.Path, copia);
  frente.FimDownloads();

  if (Cancelado(execucao)) return resultado = ResultadoAtualizacao::Cancelada;

  // The shortcuts are written whatever the downloads gave.
  if (o.CriarIcones) CriarAtalhos(o);

  if (!Sucesso) return resultado = ResultadoAtualizacao::FalhaDownload;
  frente.Beep();
  frente.Mensagem("Download realizado com sucesso!");
  return resultado = ResultadoAtualizacao::Sucesso;
}

}  // namespace atualizador
