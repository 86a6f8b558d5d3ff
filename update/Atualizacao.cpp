#include "Atualizacao.h"

#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "Atalhos.h"
#include "Plataforma.h"
#include "Processa.h"
#include "Texto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

const std::array<const char*, 5> aArquivosDLL = {"dbxdrivers.ini", "dbxconnections.ini",
                                                 "dbxmys.dll", "libmysql.dll", "libeay32.dll"};

const std::array<const char*, 12> aArquivosRelease = {"cef_sandbox.lib",
                                                      "chrome_elf.dll",
                                                      "d3dcompiler_47.dll",
                                                      "libcef.dll",
                                                      "libcef.lib",
                                                      "libEGL.dll",
                                                      "libGLESv2.dll",
                                                      "snapshot_blob.bin",
                                                      "v8_context_snapshot.bin",
                                                      "vk_swiftshader.dll",
                                                      "vk_swiftshader_icd.json",
                                                      "vulkan-1.dll"};

const std::array<const char*, 5> aArquivosResources = {"chrome_100_percent.pak",
                                                       "chrome_200_percent.pak", "icudtl.dat",
                                                       "Resiurces.txt", "resources.pak"};

const std::array<const char*, 55> aArquivosLocales = {
    "af.pak", "am.pak",  "ar.pak",    "bg.pak",    "bn.pak",     "ca.pak",    "cs.pak",    "da.pak",
    "de.pak", "el.pak",  "en-GB.pak", "en-US.pak", "es-419.pak", "es.pak",    "et.pak",    "fa.pak",
    "fi.pak", "fil.pak", "fr.pak",    "gu.pak",    "he.pak",     "hi.pak",    "hr.pak",    "hu.pak",
    "id.pak", "it.pak",  "ja.pak",    "kn.pak",    "ko.pak",     "lt.pak",    "lv.pak",    "ml.pak",
    "mr.pak", "ms.pak",  "nb.pak",    "nl.pak",    "pl.pak",     "pt-BR.pak", "pt-PT.pak", "ro.pak",
    "ru.pak", "sk.pak",  "sl.pak",    "sr.pak",    "sv.pak",     "sw.pak",    "ta.pak",    "te.pak",
    "th.pak", "tr.pak",  "uk.pak",    "ur.pak",    "vi.pak",     "zh-CN.pak", "zh-TW.pak"};

const char* const kExecutavel = "REZERODuzozi.exe";
const char* const kExecutavelWhatsApp = "ZODEZEVavodEze.exe";
const char* const kCaptura = "amcap.exe";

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

int DownloadsPlanejados(const OpcoesAtualizacao& o) {
  return 1 + (o.AtualizaDlls ? 1 + static_cast<int>(aArquivosDLL.size()) : 0) +
         (o.WhatsApp ? 1 + static_cast<int>(aArquivosDLL.size() + aArquivosRelease.size() +
                                            aArquivosResources.size() + aArquivosLocales.size())
                     : 0);
}

}  // namespace

ResultadoAtualizacao BitBtn1Click(const Configuracao& configuracao, Interacao& interacao,
                                  const OpcoesAtualizacao& opcoes) {
  configuracao.ExigirServidor();
  // The directory and the options are taken once, at the start of the run.
  const OpcoesAtualizacao o = opcoes;
  const std::string Path = o.Path;
  const char sep = SeparadorDiretorio();

  // 1. Install directory, one level.
  if (!DiretorioExiste(CaminhoDeUtf8(Path)) && !CriarDiretorio(CaminhoDeUtf8(Path))) {
    interacao.Erro("Não consigo criar o diretório \"" + Path + "\" !");
    interacao.FocarDiretorio();
    return ResultadoAtualizacao::DiretorioInvalido;
  }

  auto contexto = std::make_shared<ContextoAtualizacao>(configuracao, interacao);

  // 2. Lock the window. 12. The final block, on every way out from here on.
  interacao.HabilitarBotoes(false);
  struct BlocoFinal {
    Interacao& interacao;
    std::shared_ptr<ContextoAtualizacao> contexto;
    ~BlocoFinal() {
      contexto->Soltar();
      try {
        interacao.FecharAguarde();
      } catch (...) {
      }
      try {
        interacao.HabilitarBotoes(true);
      } catch (...) {
      }
    }
  } blocoFinal{interacao, contexto};

  // 3. Wait window.
  interacao.AbrirAguarde();

  // 4. Old executable: kept as a copy until the new one is in place.
  const fs::path executavel = CaminhoDeUtf8(Path + sep + kExecutavel);
  CopiaDoExecutavel copia(executavel);
  if (Existe(executavel)) {
    interacao.DefinirStatus("Excluindo o executável atual...");
    interacao.ProcessarEventos();
    const bool guardada = copia.Guardar();
    if (guardada) {
      std::error_code ec;
      fs::remove(executavel, ec);
    }
    interacao.DefinirStatus("");
    if (!guardada) {
      interacao.Beep();
      interacao.Mensagem("Não foi possível guardar uma cópia do aplicativo atual!");
      return ResultadoAtualizacao::ExecutavelEmUso;
    }
    if (Existe(executavel)) {
      copia.Descartar();
      interacao.Beep();
      interacao.Mensagem(
          "Não foi possível deletar o aplicativo!\r"
          "Certifique-se dele não estar em execução!");
      return ResultadoAtualizacao::ExecutavelEmUso;
    }
  }

  // 5. Flag.
  bool Sucesso = true;
  ExecucaoDownloads execucao{contexto, interacao, 0, DownloadsPlanejados(o)};
  auto buscar = [&](const std::string& arquivo, const std::string& remoto,
                    const std::string& local) {
    if (!Processa(execucao, local, remoto, arquivo)) Sucesso = false;
  };
  auto buscarLista = [&](const auto& lista, const std::string& remoto, const std::string& local) {
    for (const char* arquivo : lista) {
      buscar(arquivo, remoto, local);
      if (!Sucesso) break;
    }
  };

  // 6. Application.
  buscar(kExecutavel, "/download/vadadi", Path);
  copia.Resolver();

  // 7. Driver files and capture tool.
  if (o.AtualizaDlls) {
    buscarLista(aArquivosDLL, "/download/dll", Path);
    buscar(kCaptura, "/download", Path);
  }

  // 8. WhatsApp module.
  const std::string W = Path + sep + "WhatsApp";
  if (o.WhatsApp) {
    if (!DiretorioExiste(CaminhoDeUtf8(W))) CriarDiretorio(CaminhoDeUtf8(W));
    buscar(kExecutavelWhatsApp, "/download/vadadi", W);
    if (Sucesso) buscarLista(aArquivosDLL, "/download/dll", W);
    if (Sucesso) buscarLista(aArquivosRelease, "/download/zapruntime/Release", W);
    if (Sucesso) buscarLista(aArquivosResources, "/download/zapruntime/Resources", W);
    if (Sucesso) {
      const std::string L = W + sep + "locales";
      if (!DiretorioExiste(CaminhoDeUtf8(L))) CriarDiretorio(CaminhoDeUtf8(L));
      buscarLista(aArquivosLocales, "/download/zapruntime/Resources/locales", L);
    }
  }

  // 9. Close the wait window.
  interacao.FecharAguarde();
  interacao.DefinirStatus("");

  // 10. Shortcuts, whatever Sucesso holds.
  if (o.CriarIcones) {
    ReferenciasAtalho referencias;
    CriarAtalho(referencias, Path, kExecutavel, "ZELMOR Vadadi.lnk");
    if (o.AtualizaDlls) CriarAtalho(referencias, Path, kCaptura, "Vídeo AMCap.lnk");
    if (o.WhatsApp) CriarAtalho(referencias, W, kExecutavelWhatsApp, "ZELMOR WhatsApp.lnk");
  }

  // 11. Result.
  if (!Sucesso) return ResultadoAtualizacao::FalhaDownload;
  interacao.Beep();
  interacao.Mensagem("Download realizado com sucesso!");
  interacao.FecharJanelaPrincipal();
  return ResultadoAtualizacao::Sucesso;
}

}  // namespace atualizador
