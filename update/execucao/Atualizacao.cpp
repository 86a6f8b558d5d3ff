#include "Atualizacao.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Atalhos.h"
#include "BaixarEmSegundoPlano.h"
#include "Cripto.h"
#include "Download.h"
#include "Manifesto.h"
#include "PlanoAtualizacao.h"
#include "Plataforma.h"
#include "PreparoPorDelta.h"
#include "RegistroAtualizacao.h"
#include "Texto.h"
#include "TrabalhoAoFundo.h"
#include "TransacaoInstalacao.h"
#include "VerificacaoManifesto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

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

// The run's folders, each opened once without following links and held to the end of the run:
// the install directory, the updater's folder and, as the run reaches them, the WhatsApp
// folders. Every file the run touches in them is reached through these.
struct PastasDaExecucao {
  PastaSemLigacao instalacao;
  PastaSemLigacao apoio;
  std::map<std::string, PastaSemLigacao> abaixo;  // "WhatsApp", "WhatsApp/locales"

  // The folder of a group ("" for the install directory, else a path below it with "/"),
  // opened (and made first, with `criar`) once; null when it cannot be, `ec` then saying why.
  const PastaSemLigacao* Pasta(const std::string& relativo, bool criar, std::error_code& ec) {
    ec.clear();
    if (relativo.empty()) return &instalacao;
    if (const auto i = abaixo.find(relativo); i != abaixo.end()) return &i->second;
    const auto barra = relativo.rfind('/');
    const PastaSemLigacao* acima =
        barra == std::string::npos ? &instalacao : Pasta(relativo.substr(0, barra), criar, ec);
    if (acima == nullptr) return nullptr;
    PastaSemLigacao pasta = acima->Subpasta(
        CaminhoDeUtf8(barra == std::string::npos ? relativo : relativo.substr(barra + 1)), criar,
        ec);
    if (!pasta) return nullptr;
    return &abaixo.emplace(relativo, std::move(pasta)).first->second;
  }
  // The folder of a group when it was opened already; null otherwise.
  const PastaSemLigacao* Aberta(const std::string& relativo) const {
    if (relativo.empty()) return &instalacao;
    const auto i = abaixo.find(relativo);
    return i == abaixo.end() ? nullptr : &i->second;
  }
};

// The updater's folder of the install directory `instalacao`, opened without following a link;
// made (0755) when missing and `criar`. One that is not the running account's alone
// (PastaSemLigacao::DaContaAtual: another user's, or one group or others may write) is never
// used: whatever it holds may have been put there by someone else. It is renamed aside, under
// a fresh name, and made anew; `aviso` says so, for the log. Closed when it is missing (and not
// to be made) or cannot be opened, `ec` then saying why.
PastaSemLigacao AbrirPastaDoAtualizador(const PastaSemLigacao& instalacao, bool criar,
                                        std::error_code& ec, std::string& aviso) {
  for (int tentativa = 0; tentativa < 3; ++tentativa) {
    PastaSemLigacao apoio = instalacao.Subpasta(kPastaAtualizador, criar, ec, 0755);
    if (!apoio || apoio.DaContaAtual()) return apoio;
    apoio.Fechar();
    std::random_device rd;
    const fs::path deLado = CaminhoDeUtf8(std::string(kPastaAtualizador) + ".alheia." +
                                          std::to_string(rd() % 1000000000u));
    if (!instalacao.Renomear(kPastaAtualizador, instalacao, deLado, ec)) return {};
    instalacao.Sincronizar();
    aviso = "pasta \"" + std::string(kPastaAtualizador) +
            "\" de outro usuário, ou gravável por outros, posta de lado como \"" +
            Utf8DeCaminho(deLado) + "\" e criada de novo";
    if (!criar) return {};
  }
  ec = std::make_error_code(std::errc::permission_denied);
  return {};
}

// Where the old executable is kept while the new one is fetched: "REZERODuzozi.exe.<n>.anterior"
// in the updater's folder, a hard link (no copy, and durable as soon as the folder is) or, where
// links are impossible, a copy flushed to the disk. Earlier versions kept it beside the
// executable as ".REZERODuzozi.exe.<n>.anterior".
bool EhCopiaDoExecutavel(const fs::path& p, bool layoutAntigo) {
  const std::string nome = Utf8DeCaminho(p.filename());
  const std::string prefixo = std::string(layoutAntigo ? "." : "") + kExecutavel + ".";
  const std::string sufixo = ".anterior";
  return nome.size() > prefixo.size() + sufixo.size() && nome.rfind(prefixo, 0) == 0 &&
         nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0;
}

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

// The copy of the old executable, made before the deletion and kept until a new executable is in
// place. Put back when the run ends without one; never deleted while it is the only copy.
class CopiaDoExecutavel {
 public:
  CopiaDoExecutavel(const PastaSemLigacao& instalacao, const PastaSemLigacao& apoio)
      : instalacao_(instalacao), apoio_(apoio) {}
  ~CopiaDoExecutavel() { Resolver(); }
  CopiaDoExecutavel(const CopiaDoExecutavel&) = delete;
  CopiaDoExecutavel& operator=(const CopiaDoExecutavel&) = delete;

  // The kept copy; empty when there is none.
  fs::path Copia() const { return copia_.empty() ? fs::path() : apoio_.Caminho() / copia_; }
  // Its name in the updater's folder; empty when there is none.
  const fs::path& NomeDaCopia() const { return copia_; }

  // Keeps the executable, when it is a regular file, under a fresh name. False when it is one and
  // it could not be kept.
  bool Guardar() {
    if (instalacao_.Consultar(kExecutavel).tipo != EntradaPasta::Tipo::Arquivo) return true;
    std::random_device rd;
    for (int tentativa = 0; tentativa < 16; ++tentativa) {
      const fs::path copia = CaminhoDeUtf8(std::string(kExecutavel) + "." +
                                           std::to_string(rd() % 1000000000u) + ".anterior");
      if (apoio_.Consultar(copia).Existe()) continue;
      std::error_code ec;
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

  // The deletion did not happen: the copy is not needed.
  void Descartar() noexcept {
    if (copia_.empty()) return;
    apoio_.Remover(copia_);
    copia_.clear();
  }

  // The executable's fetch has ended. A new executable in place: the copy goes. None: the copy
  // goes back. Returns the message to show when it could not go back (the copy then stays).
  std::string Resolver() noexcept {
    if (copia_.empty()) return {};
    if (ArquivoComDados(instalacao_, kExecutavel)) {
      Descartar();
      return {};
    }
    std::error_code ec;
    if (!instalacao_.Consultar(kExecutavel).Existe() &&
        apoio_.Renomear(copia_, instalacao_, kExecutavel, ec)) {
      instalacao_.Sincronizar();
      copia_.clear();
      return {};
    }
    try {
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

 private:
  const PastaSemLigacao& instalacao_;
  const PastaSemLigacao& apoio_;
  fs::path copia_;  // its name in the updater's folder
};

// An earlier run that was interrupted (a crash, a kill, a power cut) may have left the install
// directory without its executable and with the copy: the newest copy goes back, and copies that
// are no longer needed go. Copies that earlier versions kept beside the executable are moved
// into the updater's folder first.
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
    if (pastas.instalacao.Consultar(a.nome).tipo == EntradaPasta::Tipo::Arquivo) {
      copias.push_back(a);
    }
  }
  if (copias.empty()) return;
  if (!pastas.instalacao.Consultar(kExecutavel).Existe()) {
    auto maisNova = copias.begin();
    for (auto c = copias.begin(); c != copias.end(); ++c) {
      if (c->pasta->Consultar(c->nome).modificacao >
          maisNova->pasta->Consultar(maisNova->nome).modificacao) {
        maisNova = c;
      }
    }
    if (!maisNova->pasta->Renomear(maisNova->nome, pastas.instalacao, kExecutavel, ec)) {
      return;  // every copy stays until one can go back
    }
    pastas.instalacao.Sincronizar();
    copias.erase(maisNova);
  }
  if (!ArquivoComDados(pastas.instalacao, kExecutavel)) return;
  for (const Copia& c : copias) c.pasta->Remover(c.nome);
}

// Earlier versions kept the notes and part files of the downloads beside the files
// (".NAME.baixado", ".NAME.parcial", ".NAME.parcial.retomar") and the log in the install
// directory: they move into the updater's folder under their new names, or go when that name is
// taken. `relativo` is the folder's path below the install directory ("" for itself).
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
      if (nome.size() > sv.size() + 1 &&
          nome.compare(nome.size() - sv.size(), sv.size(), sv) == 0) {
        sufixo = s;
        break;
      }
    }
    const std::string arquivo = nome.substr(1, nome.size() - 1 - sufixo.size());
    const fs::path novo =
        fs::path(ArquivosDoAtualizador({}, relativo.empty() ? arquivo : relativo + "/" + arquivo)
                     .filename()) += sufixo;
    if (!pastas.apoio.Consultar(novo).Existe()) pasta.Renomear(antigo, pastas.apoio, novo, ec);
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

// Deletes the old executable, keeping a copy until the new one is in place. The deletion is also
// how a running application is told apart: on Windows its file cannot be deleted. False when the
// run must stop (its message was shown).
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

// A path without the separators at its end: "dir/" would name what a link there points to.
fs::path SemSeparadorFinal(const fs::path& p) {
  return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
}

std::string MensagemLigacao(const fs::path& diretorio) {
  return "O diretório \"" + Utf8DeCaminho(diretorio) +
         "\" é um link simbólico ou junção!\rPor segurança, a atualização não grava através "
         "dele.";
}

bool Cancelado(const ExecucaoDownloads& execucao) {
  return execucao.cancelar != nullptr && execucao.cancelar->load();
}

// The manifest of the last run that installed every file, in the updater's folder: it tells a
// file altered on the workstation from one the publisher changed since.
constexpr const char* kManifestoInstalado = "manifesto.instalado";

// Read through the updater's folder, within the manifest's own size; anything but a plain file
// of its own there (a link, a FIFO, a device, something huge) is removed with a line in the log,
// and the run goes on as if there were no record.
std::optional<Manifesto> LerManifestoInstalado(const PastaSemLigacao& apoio,
                                               RegistroAtualizacao& registro) {
  std::error_code ec;
  const auto texto =
      apoio.LerTexto(kManifestoInstalado, static_cast<std::size_t>(kTamanhoMaximoManifesto), ec);
  if (ec) {
    apoio.Remover(kManifestoInstalado);
    registro.Linha(std::string("registro \"") + kManifestoInstalado +
                   "\" posto de lado: " + MotivoPostoDeLado(ec));
    return std::nullopt;
  }
  if (!texto) return std::nullopt;
  try {
    return LerManifesto(*texto);
  } catch (...) {
    return std::nullopt;
  }
}

// Written through a temporary name, so a cut leaves the old record or the new one.
void GravarManifestoInstalado(const PastaSemLigacao& apoio, const Manifesto& manifesto) {
  try {
    std::error_code ec;
    apoio.GravarTexto(kManifestoInstalado, EscreverManifesto(manifesto), ec, 0644);
  } catch (...) {
  }
}

// The installed files compared with the signed manifest before anything is asked for, keyed by
// their path below the install directory.
struct Conferencia {
  // Size and SHA-256 as listed: the file is not requested.
  std::set<std::string> iguais;
  // Installed, but not as listed, nor as the last complete run left it: altered on the
  // workstation; its fetch repairs it.
  std::set<std::string> alterados;
  bool executavelIgual = false;
  std::int64_t bytesConferidos = 0;  // bytes hashed
  // The SHA-256 of each file installed but not as listed: the base a delta may start from.
  std::map<std::string, DigestoSha256> diferentes;
};

// An installed file of the plan as read before the manifest arrives.
struct Instalado {
  std::int64_t tamanho = 0;
  DigestoSha256 digesto{};
};

// A file of the plan: its path below the install directory ("WhatsApp/libmysql.dll"), which
// tells apart the copies of one published file in different folders.
std::string RelativoNoPlano(const GrupoDownload& grupo, const char* nome) {
  std::string relativo = grupo.subdiretorio;
  return relativo + (relativo.empty() ? "" : "/") + nome;
}

// An installed file of the plan, reached through its folder.
struct ArquivoDoPlano {
  std::string relativo;
  const PastaSemLigacao* pasta;
  fs::path nome;
};

// The plan's files whose folders exist (and were opened) now.
std::vector<ArquivoDoPlano> ArquivosDoPlano(const std::vector<GrupoDownload>& plano,
                                            const PastasDaExecucao& pastas) {
  std::vector<ArquivoDoPlano> r;
  for (const GrupoDownload& grupo : plano) {
    const PastaSemLigacao* pasta = pastas.Aberta(grupo.subdiretorio);
    if (pasta == nullptr) continue;
    for (const char* nome : grupo.nomes) {
      r.push_back({RelativoNoPlano(grupo, nome), pasta, CaminhoDeUtf8(nome)});
    }
  }
  return r;
}

// Hashes every regular installed file of the list (links and missing files are left out): run
// in the background while the manifest is fetched, since the link's round trips and the disk's
// reading then overlap. Two threads share the files (the worker that runs it and one more), each
// taking the next file as it is free. Stops early when `parar` or the run's cancel is set.
std::map<std::string, Instalado> LerInstalados(const std::vector<ArquivoDoPlano>& arquivos,
                                               const std::atomic<bool>& parar,
                                               const std::atomic<bool>* cancelar) noexcept {
  std::map<std::string, Instalado> r;
  try {
    std::vector<std::optional<Instalado>> lidos(arquivos.size());
    std::atomic<std::size_t> proximo{0};
    std::atomic<bool> falhou{false};
    auto ler = [&]() noexcept {
      try {
        for (;;) {
          if (parar.load() || (cancelar != nullptr && cancelar->load()) || falhou.load()) return;
          const std::size_t i = proximo.fetch_add(1);
          if (i >= arquivos.size()) return;
          const ArquivoDoPlano& a = arquivos[i];
          std::error_code ec;
          ArquivoAberto arquivo = a.pasta->AbrirLeitura(a.nome, ec);
          if (!arquivo) continue;
          std::int64_t tamanho = 0;
          const auto digesto = CalcularSha256DoArquivo(arquivo, &tamanho, &parar);
          if (digesto) lidos[i] = Instalado{tamanho, *digesto};
        }
      } catch (...) {
        falhou.store(true);
      }
    };
    {
      std::jthread outro(ler);
      ler();
    }
    if (falhou.load()) return {};  // nothing counts as checked: every file is asked for
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
      if (lidos[i]) r[arquivos[i].relativo] = *lidos[i];
    }
  } catch (...) {
    r.clear();  // nothing counts as checked: every file is asked for
  }
  return r;
}

// Compares what was read (keyed by the files' paths below the install directory) with the
// manifest.
Conferencia Conferir(const std::map<std::string, Instalado>& instalados, const Manifesto& manifesto,
                     const std::optional<Manifesto>& anterior,
                     const std::vector<GrupoDownload>& plano) {
  Conferencia c;
  for (const GrupoDownload& grupo : plano) {
    for (const char* nome : grupo.nomes) {
      const std::string relativo = RelativoNoPlano(grupo, nome);
      const auto lido = instalados.find(relativo);
      if (lido == instalados.end()) continue;
      const Instalado& i = lido->second;
      const std::string caminho = CaminhoNoManifesto(grupo.remoto, nome);
      const ArquivoManifesto* esperado = manifesto.Procurar(caminho);
      if (esperado == nullptr) continue;
      c.bytesConferidos += i.tamanho;
      if (i.tamanho == esperado->Tamanho && i.digesto == esperado->Sha256) {
        c.iguais.insert(relativo);
        if (relativo == kExecutavel) c.executavelIgual = true;
        continue;
      }
      c.diferentes[relativo] = i.digesto;
      const ArquivoManifesto* antes = anterior ? anterior->Procurar(caminho) : nullptr;
      if (antes != nullptr && !(i.tamanho == antes->Tamanho && i.digesto == antes->Sha256)) {
        c.alterados.insert(relativo);
      }
    }
  }
  return c;
}

// The staging of a signed run: the folders of the updater's that receive the new files and
// hold the current ones during the switch, and the files staged so far.
struct Preparacao {
  PastaSemLigacao preparo;
  PastaSemLigacao anteriores;
  std::vector<ItemTroca> itens;
  TotaisDeltas deltas;
};

// A file of a signed run staged from its delta when the installed file (for the executable, its
// kept copy) is a base the manifest lists one from; Inteiro when it is to be fetched whole.
DesfechoDelta TentarDelta(ExecucaoDownloads& execucao, Preparacao& preparacao,
                          const Conferencia& conferencia, const PedidoDownload& pedido,
                          const std::string& relativo, const PastaSemLigacao& pasta,
                          const char* nome, const std::string& Path, const PastaSemLigacao& apoio,
                          const fs::path& copiaDoExecutavel, const fs::path& noPreparo) {
  const auto base = conferencia.diferentes.find(relativo);
  if (base == conferencia.diferentes.end() || !pedido.Esperado) return DesfechoDelta::Inteiro;
  PedidoDelta p{.relativo = relativo,
                .nome = nome,
                .url = pedido.Url,
                .esperado = &*pedido.Esperado,
                .base = base->second,
                .pastaBase = copiaDoExecutavel.empty() ? &pasta : &apoio,
                .nomeBase = copiaDoExecutavel.empty() ? CaminhoDeUtf8(nome) : copiaDoExecutavel,
                .preparo = &preparacao.preparo,
                .noPreparo = noPreparo,
                .apoio = &apoio,
                .arquivosDoAtualizador =
                    ArquivosDoAtualizador(CaminhoDeUtf8(Path), relativo + kSufixoDeltaNoPreparo)};
  return PrepararPorDelta(execucao, p, preparacao.deltas);
}

// Whether the staged file `nome` holds, byte for byte, what the manifest lists: staged by an
// earlier run that did not reach the switch.
bool JaPreparado(const PastaSemLigacao& preparo, const fs::path& nome,
                 const ArquivoManifesto& esperado) {
  const EntradaPasta e = preparo.Consultar(nome);
  if (e.tipo != EntradaPasta::Tipo::Arquivo || e.tamanho != esperado.Tamanho) return false;
  std::error_code ec;
  ArquivoAberto a = preparo.AbrirLeitura(nome, ec);
  if (!a) return false;
  std::int64_t tamanho = -1;
  const auto d = CalcularSha256DoArquivo(a, &tamanho);
  return d && *d == esperado.Sha256 && tamanho == esperado.Tamanho;
}

// Fetches the plan's groups in order, each as its rule says. True when every download
// succeeded. The executable's copy is settled as soon as the executable's fetch has ended. A
// cancel stops the run before its next file. With `preparacao` (a signed run), each file goes
// into the staging folder instead of its place, and is listed there for the switch; with more
// than one DownloadsSimultaneos, the files to fetch are fetched side by side (BaixarLadoALado)
// once the plan has been gone through, the first failure stopping them all.
bool BaixarPlano(ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano,
                 const std::string& Path, PastasDaExecucao& pastas, CopiaDoExecutavel& copia,
                 const Conferencia& conferencia, Preparacao* preparacao) {
  bool Sucesso = true;
  const bool ladoALado = preparacao != nullptr && execucao.configuracao.DownloadsSimultaneos > 1;
  std::vector<TarefaDownload> tarefas;
  // The staged files' identities as their bytes were checked, one per side-by-side transfer (a
  // deque: each keeps its place while others are added).
  std::deque<IdentidadeArquivo> gravados;
  // The staged files in the plan's order, whatever order they arrive in.
  std::map<std::string, std::size_t> ordem;
  // The kept executable's message, when it could not go back, shown once the fetches are over.
  std::string avisoExecutavel;
  // The folders below the install directory that received files side by side, checked again
  // once the transfers are over.
  std::map<std::string, const PastaSemLigacao*> pastasUsadas;
  for (const GrupoDownload& grupo : plano) {
    if (Cancelado(execucao)) return false;
    if (grupo.exigeSucesso && !Sucesso) continue;
    const std::string local = DiretorioLocal(Path, grupo.subdiretorio);
    // Made and opened once, never through a link. A directory that cannot be made is not
    // reported here: its downloads fail and report.
    std::error_code ec;
    const PastaSemLigacao* pasta = pastas.Pasta(grupo.subdiretorio, true, ec);
    // Checked at the start; one put in place of the directory since then stops its group.
    if (pasta == nullptr && EhLigacao(CaminhoDeUtf8(local))) {
      execucao.dialogos.Erro(MensagemLigacao(CaminhoDeUtf8(local)));
      Sucesso = false;
      if (grupo.paraNaFalha) continue;
    }
    for (const char* nome : grupo.nomes) {
      if (Cancelado(execucao)) return false;
      // The folder moved away, or a link put at its name: what is written through the handle
      // would not be where the application looks. The group stops. A folder that could not be
      // made at all is left to the downloads, which fail and say so.
      if (local != Path && (pasta != nullptr ? !pasta->AindaEm(CaminhoDeUtf8(local))
                                             : EhLigacao(CaminhoDeUtf8(local)))) {
        Sucesso = false;
        continue;
      }
      const bool executavel = std::string_view(nome) == kExecutavel && local == Path;
      std::string relativo = grupo.subdiretorio;
      relativo += (relativo.empty() ? "" : "/") + std::string(nome);
      ordem.emplace(relativo, ordem.size());
      if (conferencia.iguais.contains(relativo)) {
        // As the manifest lists it: not requested, counted unchanged.
        const ArquivoEmCurso emCurso{nome, ++execucao.numero, execucao.totalPlanejado};
        ResultadoDownload inalterado;
        inalterado.Situacao = SituacaoDownload::Inalterado;
        if (execucao.registro != nullptr) {
          execucao.registro->Linha("arquivo " + relativo +
                                   " conferido: tamanho e SHA-256 iguais ao manifesto, não pedido");
        }
        execucao.eventos.FimArquivo(emCurso, inalterado);
        ConcluirArquivo(execucao, 0);
        continue;
      }
      const bool alterado = conferencia.alterados.contains(relativo);
      if (alterado && execucao.registro != nullptr) {
        execucao.registro->Linha("arquivo " + relativo +
                                 " alterado na estação: difere do manifesto assinado e da última "
                                 "instalação; será baixado de novo");
      }
      PedidoDownload pedido =
          MontarPedido(execucao.configuracao, grupo.remoto, local, nome, execucao.manifesto);
      pedido.Apoio = ArquivosDoAtualizador(CaminhoDeUtf8(Path), relativo);
      pedido.PastaDestino = pasta;
      pedido.PastaApoio = &pastas.apoio;
      // Staged only where its folder is open: otherwise the fetch fails and says so, as always.
      const bool preparar = preparacao != nullptr && pedido.Esperado && pasta != nullptr;
      const fs::path noPreparo = NomeNoPreparo(relativo);
      std::string aviso;
      std::optional<ItemTroca> item;
      if (preparar) {
        item = ItemTroca{relativo,
                         pasta,
                         CaminhoDeUtf8(nome),
                         pedido.Esperado->Tamanho,
                         pedido.Esperado->Sha256,
                         std::nullopt};
        if (JaPreparado(preparacao->preparo, noPreparo, *pedido.Esperado)) {
          // Staged and checked by an earlier run that did not reach the switch: not requested.
          const ArquivoEmCurso emCurso{nome, ++execucao.numero, execucao.totalPlanejado};
          ResultadoDownload retomado;
          retomado.Situacao = SituacaoDownload::Retomado;
          if (execucao.registro != nullptr) {
            execucao.registro->Linha("arquivo " + relativo +
                                     " já preparado por uma execução anterior: tamanho e "
                                     "SHA-256 iguais ao manifesto, não pedido");
          }
          execucao.eventos.FimArquivo(emCurso, retomado);
          ConcluirArquivo(execucao, pedido.Esperado->Tamanho);
          preparacao->itens.push_back(*item);
          if (executavel) {
            aviso = copia.Resolver();
            if (!aviso.empty()) execucao.dialogos.Erro(aviso);
          }
          continue;
        }
        const DesfechoDelta delta =
            TentarDelta(execucao, *preparacao, conferencia, pedido, relativo, *pasta, nome, Path,
                        pastas.apoio, executavel ? copia.NomeDaCopia() : fs::path(), noPreparo);
        if (delta == DesfechoDelta::Cancelado) return false;
        if (delta == DesfechoDelta::Preparado) {
          preparacao->itens.push_back(*item);
          if (executavel) {
            aviso = copia.Resolver();
            if (!aviso.empty()) execucao.dialogos.Erro(aviso);
          }
          continue;
        }
        preparacao->preparo.Remover(noPreparo);
        pedido.Destino = preparacao->preparo.Caminho() / noPreparo;
        pedido.PastaDestino = &preparacao->preparo;
        // A conditional request is about the installed file, in its own folder.
        pedido.Instalado = CaminhoDeUtf8(local) / CaminhoDeUtf8(nome);
        pedido.PastaInstalado = pasta;
      }
      if (ladoALado) {
        // Settled as its transfer ends, like the sequential path's below; the executable's copy
        // goes back at once, its message waits for the other transfers.
        IdentidadeArquivo* gravado = nullptr;
        if (preparar) {
          gravado = &gravados.emplace_back();
          pedido.Gravado = gravado;
        }
        tarefas.push_back(
            {pedido,
             [&, preparar, noPreparo, item, alterado, executavel, relativo, gravado](bool baixado) {
               if (baixado && preparar) {
                 if (preparacao->preparo.Consultar(noPreparo).tipo == EntradaPasta::Tipo::Arquivo) {
                   ItemTroca conferido = *item;
                   if (gravado->tamanho >= 0) conferido.conferido = *gravado;
                   preparacao->itens.push_back(conferido);
                 }
               } else if (baixado && alterado && execucao.registro != nullptr) {
                 execucao.registro->Linha(
                     "arquivo " + relativo +
                     " reparado: o conteúdo do manifesto assinado está no lugar");
               }
               if (executavel) avisoExecutavel = copia.Resolver();
             }});
        if (executavel) {
          tarefas.back().pedido.Instalado = copia.Copia();
          tarefas.back().pedido.PastaInstalado = nullptr;
        }
        if (local != Path) pastasUsadas.emplace(local, pasta);
        continue;
      }
      std::function<void(bool)> antesDoDialogo;
      if (executavel) {
        // The old executable is deleted by now: the server is asked about its kept copy, which
        // a 304 puts back in place. Whatever the outcome, the copy is settled before any
        // dialog waits for the person: a kill then cannot leave the workstation without it.
        // A staged executable is not in place yet: the copy goes back until the switch.
        pedido.Instalado = copia.Copia();
        pedido.PastaInstalado = nullptr;
        antesDoDialogo = [&](bool) { aviso = copia.Resolver(); };
      }
      // The staged file as its bytes were checked, for the switch to compare with.
      IdentidadeArquivo gravado;
      if (preparar) pedido.Gravado = &gravado;
      if (!BaixarEmSegundoPlano(execucao, pedido, antesDoDialogo)) {
        Sucesso = false;
      } else if (preparar) {
        // Staged now; a 304 (the installed file is current) stages nothing.
        if (preparacao->preparo.Consultar(noPreparo).tipo == EntradaPasta::Tipo::Arquivo) {
          if (gravado.tamanho >= 0) item->conferido = gravado;
          preparacao->itens.push_back(*item);
        }
      } else if (alterado && execucao.registro != nullptr) {
        execucao.registro->Linha("arquivo " + relativo +
                                 " reparado: o conteúdo do manifesto assinado está no lugar");
      }
      if (executavel) {
        if (aviso.empty()) aviso = copia.Resolver();
        if (!aviso.empty()) execucao.dialogos.Erro(aviso);
      }
      if (grupo.paraNaFalha && !Sucesso) break;
    }
  }
  if (ladoALado && !tarefas.empty() && !Cancelado(execucao)) {
    const auto baixados = BaixarLadoALado(
        execucao, tarefas, static_cast<int>(execucao.configuracao.DownloadsSimultaneos));
    if (std::ranges::find(baixados, false) != baixados.end()) Sucesso = false;
    // A folder moved away, or a link put at its name, while its files arrived: they would not go
    // where the application looks. Nothing is switched.
    for (const auto& [local, pasta] : pastasUsadas) {
      if (pasta != nullptr ? !pasta->AindaEm(CaminhoDeUtf8(local))
                           : EhLigacao(CaminhoDeUtf8(local))) {
        Sucesso = false;
      }
    }
    std::ranges::stable_sort(preparacao->itens, {}, [&](const ItemTroca& i) {
      const auto o = ordem.find(i.relativo);
      return o == ordem.end() ? ordem.size() : o->second;
    });
    if (!avisoExecutavel.empty()) execucao.dialogos.Erro(avisoExecutavel);
  } else if (ladoALado && !tarefas.empty()) {
    Sucesso = false;
  }
  // Whatever way the fetches ended, the executable's copy is settled.
  if (ladoALado && avisoExecutavel.empty()) {
    avisoExecutavel = copia.Resolver();
    if (!avisoExecutavel.empty()) execucao.dialogos.Erro(avisoExecutavel);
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
    case ResultadoAtualizacao::EmAndamento:
      return "outra atualização em andamento";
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

// The signed path of a run, when publisher keys are configured: unless the run fetches
// everything, the installed files are hashed in the background while the manifest is fetched and
// verified; then they are compared with it, and what matches is not asked for. Every such run
// hashes them, which also catches a file altered behind the updater's back.
class ExecucaoAssinada {
 public:
  ExecucaoAssinada(const Configuracao& configuracao, FrenteAtualizacao& frente,
                   const std::atomic<bool>* cancelar)
      : configuracao_(configuracao), frente_(frente), cancelar_(cancelar) {}

  // Starts the hashing, fetches and verifies the manifest; nothing is deleted or fetched before.
  // A result when the run must end: the manifest refused (its cause shown) or the run cancelled.
  std::optional<ResultadoAtualizacao> ObterManifesto(const std::vector<GrupoDownload>& plano,
                                                     const PastasDaExecucao& pastas,
                                                     RegistroAtualizacao& registro) {
    inicio_ = std::chrono::steady_clock::now();
    if (!configuracao_.AtualizacaoCompleta) {
      leitura_ = std::make_unique<TrabalhoAoFundo<std::map<std::string, Instalado>>>(
          frente_,
          [arquivos = ArquivosDoPlano(plano, pastas), cancelar = cancelar_](
              const std::atomic<bool>& parar) { return LerInstalados(arquivos, parar, cancelar); });
    }
    try {
      const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch());
      const AcompanhamentoManifesto acompanhamento{
          .cancelar = cancelar_,
          .espera = &frente_,
          .aoBaixar = [this](const std::string& arquivo) { frente_.BuscandoManifesto(arquivo); }};
      manifesto_ =
          ObterManifestoVerificado(configuracao_, pastas.apoio, agora.count(), acompanhamento);
    } catch (const VerificacaoCancelada&) {
      frente_.FimDownloads();
      return ResultadoAtualizacao::Cancelada;
    } catch (const ErroVerificacao& e) {
      registro.Linha(e.what());
      frente_.Beep();
      frente_.Erro(e.what());
      return ResultadoAtualizacao::ManifestoRecusado;
    }
    registro.Linha("manifesto assinado verificado: versão " + std::to_string(manifesto_.Versao) +
                   ", expira em " + FormatarInstanteUtc(manifesto_.Expira) + ", " +
                   std::to_string(manifesto_.Arquivos.size()) + " arquivo(s)");
    return std::nullopt;
  }

  // Waits for the hashing ("Conferindo arquivos...") and compares with the manifest and the
  // record of the last complete run. A result when the run was cancelled meanwhile.
  std::optional<ResultadoAtualizacao> Conferir(const std::vector<GrupoDownload>& plano,
                                               const PastaSemLigacao& apoio,
                                               RegistroAtualizacao& registro) {
    if (!leitura_) return std::nullopt;
    frente_.ConferindoArquivos(true);
    const auto instalados = leitura_->Esperar();
    frente_.ConferindoArquivos(false);
    if (cancelar_ != nullptr && cancelar_->load()) {
      frente_.FimDownloads();
      return ResultadoAtualizacao::Cancelada;
    }
    conferencia_ = atualizador::Conferir(instalados, manifesto_,
                                         LerManifestoInstalado(apoio, registro), plano);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - inicio_);
    char segundos[32];
    std::snprintf(segundos, sizeof segundos, "%.3f", static_cast<double>(ms.count()) / 1000.0);
    registro.Linha("conferência: " + std::to_string(conferencia_.iguais.size()) +
                   " arquivo(s) iguais ao manifesto assinado, não pedidos; " +
                   std::to_string(conferencia_.bytesConferidos) + " bytes conferidos em " +
                   segundos + "s, junto com a busca do manifesto");
    return std::nullopt;
  }

  const Manifesto& Verificado() const { return manifesto_; }
  const Conferencia& Conferido() const { return conferencia_; }

 private:
  const Configuracao& configuracao_;
  FrenteAtualizacao& frente_;
  const std::atomic<bool>* cancelar_;
  std::chrono::steady_clock::time_point inicio_;
  Manifesto manifesto_;
  Conferencia conferencia_;
  // Last: stopped and joined first whatever way the run leaves, before what it reaches goes.
  std::unique_ptr<TrabalhoAoFundo<std::map<std::string, Instalado>>> leitura_;
};

// What outlives the run's stages: released after the run's end is told (the lock), or read by
// the end itself (the log).
struct EstadoDaExecucao {
  TravaDeArquivo trava;
  PastasDaExecucao pastas;
  std::optional<RegistroAtualizacao> registro;
  std::string recusa;  // why the run was refused, when it was
};

// One update run, as its list of stages. Each stage returns the run's result when the run ends
// there; the end itself (log and front end) is told once, by ExecutarAtualizacao.
class Execucao {
 public:
  Execucao(const Configuracao& configuracao, FrenteAtualizacao& frente,
           const OpcoesAtualizacao& opcoes, const std::atomic<bool>* cancelar,
           EstadoDaExecucao& estado)
      : configuracao_(configuracao),
        frente_(frente),
        o_(opcoes),
        cancelar_(cancelar),
        estado_(estado),
        pastas_(estado.pastas),
        plano_(PlanoAtualizacao(o_.AtualizaDlls, o_.WhatsApp)) {}

  ResultadoAtualizacao Executar() {
    using Etapa = std::optional<ResultadoAtualizacao> (Execucao::*)();
    for (const Etapa etapa :
         {&Execucao::PrepararDiretorio, &Execucao::Travar, &Execucao::RecuperarTroca,
          &Execucao::ArrumarLayoutAntigo, &Execucao::AbrirRegistro, &Execucao::RecuperarExecutavel,
          &Execucao::ObterManifesto, &Execucao::ExcluirExecutavel, &Execucao::PrepararTroca,
          &Execucao::BaixarPlano, &Execucao::Trocar, &Execucao::CriarAtalhos}) {
      if (const auto resultado = (this->*etapa)()) return *resultado;
    }
    return Concluir();
  }

 private:
  using Resultado = std::optional<ResultadoAtualizacao>;

  Resultado Recusar(const std::string& texto, ResultadoAtualizacao r) {
    estado_.recusa = texto;
    frente_.Erro(texto);
    return r;
  }

  // The install directory made (one level) and opened, with the updater's folder and the
  // WhatsApp folders that exist, never through a link: an administrator's run must not be sent
  // elsewhere by whoever may write in the install directory.
  Resultado PrepararDiretorio() {
    if (!CriarDiretorio(CaminhoDeUtf8(o_.Path))) {
      return Recusar("Não consigo criar o diretório \"" + o_.Path + "\" !",
                     ResultadoAtualizacao::DiretorioInvalido);
    }
    const fs::path instalacao = SemSeparadorFinal(CaminhoDeUtf8(o_.Path));
    const fs::path pastaApoio = instalacao / kPastaAtualizador;
    std::error_code ec;
    pastas_.instalacao = PastaSemLigacao::Abrir(instalacao, ec);
    if (!pastas_.instalacao) {
      if (EhLigacao(instalacao)) {
        return Recusar(MensagemLigacao(instalacao), ResultadoAtualizacao::DiretorioInvalido);
      }
      return Recusar("Não consigo criar o diretório \"" + o_.Path + "\" !",
                     ResultadoAtualizacao::DiretorioInvalido);
    }
    for (const char* sub : {kPastaAtualizador, "WhatsApp", "WhatsApp/locales"}) {
      const std::string relativo(sub);
      const auto barra = relativo.rfind('/');
      const PastaSemLigacao* acima = barra == std::string::npos
                                         ? &pastas_.instalacao
                                         : pastas_.Aberta(relativo.substr(0, barra));
      if (acima == nullptr) continue;
      const fs::path nome =
          CaminhoDeUtf8(barra == std::string::npos ? relativo : relativo.substr(barra + 1));
      switch (acima->Consultar(nome).tipo) {
        case EntradaPasta::Tipo::Ligacao:
          return Recusar(MensagemLigacao(instalacao / CaminhoDeUtf8(relativo)),
                         ResultadoAtualizacao::DiretorioInvalido);
        case EntradaPasta::Tipo::Pasta:
          // The WhatsApp folders that exist are opened now, for the hashing of what they hold.
          if (relativo != kPastaAtualizador) pastas_.Pasta(relativo, false, ec);
          break;
        default:
          break;
      }
    }
    std::string aviso;
    pastas_.apoio = AbrirPastaDoAtualizador(pastas_.instalacao, true, ec, aviso);
    if (!aviso.empty()) avisosRecuperacao_.push_back(aviso);
    if (!pastas_.apoio) {
      if (ec == std::errc::too_many_symbolic_link_levels) {
        return Recusar(MensagemLigacao(pastaApoio), ResultadoAtualizacao::DiretorioInvalido);
      }
      return Recusar("Não consigo criar o diretório \"" + Utf8DeCaminho(pastaApoio) + "\" !",
                     ResultadoAtualizacao::DiretorioInvalido);
    }
    OcultarDiretorio(pastaApoio);
    return std::nullopt;
  }

  // One run at a time in a directory, held to the end of the run.
  Resultado Travar() {
    switch (estado_.trava.Travar(pastas_.apoio, kArquivoTrava)) {
      case TravaDeArquivo::Situacao::Obtida:
        return std::nullopt;
      case TravaDeArquivo::Situacao::Ocupada:
        return Recusar(MensagemEmAndamento(o_.Path), ResultadoAtualizacao::EmAndamento);
      case TravaDeArquivo::Situacao::Falhou:
        break;
    }
    return Recusar("Não foi possível reservar o diretório \"" + o_.Path + "\" para a atualização!",
                   ResultadoAtualizacao::DiretorioInvalido);
  }

  // A switch that an earlier process left half-way is finished or undone before anything else
  // touches the directory; the log hears of it once it is open.
  Resultado RecuperarTroca() {
    recuperacao_ = atualizador::RecuperarTroca(
        pastas_.instalacao, pastas_.apoio,
        {.tamanhoMaximo = configuracao_.Http.TamanhoMaximo, .cancelar = cancelar_});
    for (const std::string& a : recuperacao_.avisos) avisosRecuperacao_.push_back(a);
    // Cancelled (SIGTERM included) while it hashed: the journal stays, the lock goes with the
    // run.
    if (recuperacao_.cancelada) return ResultadoAtualizacao::Cancelada;
    return std::nullopt;
  }

  // Files of earlier versions beside the application's go first, the log included.
  Resultado ArrumarLayoutAntigo() {
    atualizador::ArrumarLayoutAntigo(pastas_, pastas_.instalacao, "");
    for (const char* sub : {"WhatsApp", "WhatsApp/locales"}) {
      if (const PastaSemLigacao* pasta = pastas_.Aberta(sub)) {
        atualizador::ArrumarLayoutAntigo(pastas_, *pasta, sub);
      }
    }
    return std::nullopt;
  }

  // From here on the run's end is logged; the front end shows the run.
  // A switch no run could settle stops the run here, before anything is staged: its journal
  // stays for the next run.
  Resultado AbrirRegistro() {
    registro().Inicio(configuracao_, DescreverOpcoes(o_));
    for (const std::string& aviso : avisosRecuperacao_) registro().Linha(aviso);
    if (recuperacao_.pendente) {
      frente_.Beep();
      frente_.Erro(MensagemTrocaPendente(pastas_.apoio, recuperacao_.causa));
      return ResultadoAtualizacao::DiretorioInvalido;
    }
    frente_.InicioExecucao(DownloadsPlanejados(plano_));
    return std::nullopt;
  }

  Resultado RecuperarExecutavel() {
    copia_.emplace(pastas_.instalacao, pastas_.apoio);
    atualizador::RecuperarExecutavel(pastas_);
    return std::nullopt;
  }

  // With keys configured, nothing is deleted or fetched before the signed manifest is verified.
  Resultado ObterManifesto() {
    if (!configuracao_.ChavePublica.empty()) {
      assinada_ = std::make_unique<ExecucaoAssinada>(configuracao_, frente_, cancelar_);
      if (const auto r = assinada_->ObterManifesto(plano_, pastas_, registro())) return r;
    } else {
      registro().Linha("arquivos não verificados: nenhuma ChavePublica configurada");
    }
    // Part files of earlier runs: kept to be resumed, unless they are stale.
    for (const std::string& aviso : LimparParciais(pastas_.apoio)) registro().Linha(aviso);
    if (assinada_) return assinada_->Conferir(plano_, pastas_.apoio, registro());
    return std::nullopt;
  }

  // An executable as the manifest lists it is neither deleted nor fetched.
  Resultado ExcluirExecutavel() {
    if (assinada_ && assinada_->Conferido().executavelIgual) return std::nullopt;
    if (!atualizador::ExcluirExecutavel(frente_, pastas_.instalacao, *copia_)) {
      return ResultadoAtualizacao::ExecutavelEmUso;
    }
    return std::nullopt;
  }

  // With a verified manifest the files are staged: the staging folder of an older release is
  // cleared, and the disk must have room for what is still to be received.
  Resultado PrepararTroca() {
    if (!assinada_) return std::nullopt;
    std::error_code ec;
    preparacao_.emplace();
    preparacao_->preparo = pastas_.apoio.Subpasta(kPastaPreparo, true, ec, 0755);
    if (preparacao_->preparo) {
      preparacao_->anteriores = pastas_.apoio.Subpasta(kPastaAnteriores, true, ec, 0755);
    }
    if (!preparacao_->preparo || !preparacao_->anteriores) {
      return FalharPreparo("Não foi possível criar a pasta de preparação \"" +
                           Utf8DeCaminho(pastas_.apoio.Caminho() / kPastaPreparo) + "\"!");
    }
    const PastaSemLigacao& preparo = preparacao_->preparo;
    const std::string versao = std::to_string(assinada_->Verificado().Versao);
    const auto lida = preparo.LerTexto(kVersaoPreparo, 64, ec);
    if (!lida || *lida != versao + "\n") {
      for (const fs::path& nome : preparo.Listar()) preparo.Remover(nome);
      if (lida) registro().Linha("preparação de outra versão descartada");
      preparo.GravarTexto(kVersaoPreparo, versao + "\n", ec, 0644);
    }
    const std::int64_t falta = BytesAPreparar();
    const std::uintmax_t livre = EspacoLivre(pastas_.apoio.Caminho());
    // A total that reached the largest number is more than any disk holds.
    if (falta > 0 && (static_cast<std::uintmax_t>(falta) > livre ||
                      falta == std::numeric_limits<std::int64_t>::max())) {
      const std::string texto =
          "Espaço insuficiente no disco para preparar a atualização!\rFaltam " +
          std::to_string(static_cast<std::uintmax_t>(falta) - livre) + " bytes em \"" +
          Utf8DeCaminho(preparo.Caminho()) + "\": são necessários " + std::to_string(falta) +
          " bytes e há " + std::to_string(livre) + " livres.";
      return FalharPreparo(texto);
    }
    return std::nullopt;
  }

  // The bytes the files still to be received take in the staging folder: each file of the plan
  // listed in the manifest and not already as listed, less what its part file or its staged
  // copy already holds.
  std::int64_t BytesAPreparar() const {
    std::int64_t total = 0;
    const Manifesto& m = assinada_->Verificado();
    for (const GrupoDownload& grupo : plano_) {
      for (const char* nome : grupo.nomes) {
        const std::string relativo = RelativoNoPlano(grupo, nome);
        if (assinada_->Conferido().iguais.contains(relativo)) continue;
        const ArquivoManifesto* e = m.Procurar(CaminhoNoManifesto(grupo.remoto, nome));
        if (e == nullptr) continue;
        const fs::path n = NomeNoPreparo(relativo);
        const EntradaPasta preparado = preparacao_->preparo.Consultar(n);
        if (preparado.tipo == EntradaPasta::Tipo::Arquivo && preparado.tamanho == e->Tamanho) {
          continue;
        }
        const EntradaPasta parcial = pastas_.apoio.Consultar(fs::path(n) += ".parcial");
        const std::int64_t ja =
            parcial.tipo == EntradaPasta::Tipo::Arquivo ? std::min(parcial.tamanho, e->Tamanho) : 0;
        // Saturates: sizes a signed manifest lists may add up past the largest number.
        const std::int64_t parte = e->Tamanho - ja;
        total = parte > std::numeric_limits<std::int64_t>::max() - total
                    ? std::numeric_limits<std::int64_t>::max()
                    : total + parte;
      }
    }
    return total;
  }

  // The bytes of the files the run is to receive, as the manifest lists them: every file of the
  // plan but those installed as listed (a file staged by an earlier run counts, received).
  std::int64_t BytesAReceber() const {
    std::int64_t total = 0;
    const Manifesto& m = assinada_->Verificado();
    for (const GrupoDownload& grupo : plano_) {
      for (const char* nome : grupo.nomes) {
        if (assinada_->Conferido().iguais.contains(RelativoNoPlano(grupo, nome))) continue;
        if (const ArquivoManifesto* e = m.Procurar(CaminhoNoManifesto(grupo.remoto, nome))) {
          total += e->Tamanho;
        }
      }
    }
    return total;
  }

  // Nothing was fetched: the executable goes back before the message.
  Resultado FalharPreparo(const std::string& texto) {
    const std::string aviso = copia_->Resolver();
    registro().Linha(texto);
    frente_.FimDownloads();
    frente_.Beep();
    frente_.Erro(texto);
    if (!aviso.empty()) frente_.Erro(aviso);
    return ResultadoAtualizacao::FalhaDownload;
  }

  Resultado BaixarPlano() {
    static const Conferencia nenhuma;
    ExecucaoDownloads execucao{.configuracao = configuracao_,
                               .dialogos = frente_,
                               .espera = frente_,
                               .eventos = frente_,
                               .cancelar = cancelar_,
                               .registro = &registro(),
                               .manifesto = assinada_ ? &assinada_->Verificado() : nullptr,
                               .totalPlanejado = DownloadsPlanejados(plano_)};
    if (assinada_) execucao.bytesTotal = BytesAReceber();
    sucesso_ = atualizador::BaixarPlano(execucao, plano_, o_.Path, pastas_, *copia_,
                                        assinada_ ? assinada_->Conferido() : nenhuma,
                                        preparacao_ ? &*preparacao_ : nullptr);
    frente_.FimDownloads();
    if (preparacao_) RegistrarDeltas(preparacao_->deltas);
    if (Cancelado(execucao)) return ResultadoAtualizacao::Cancelada;
    return std::nullopt;
  }

  void RegistrarDeltas(const TotaisDeltas& t) {
    if (t.arquivos == 0) return;
    registro().Linha("deltas: " + std::to_string(t.arquivos) +
                     " arquivo(s) montado(s) por delta, " + std::to_string(t.recebidos) +
                     " bytes recebidos, " + std::to_string(t.economizados) + " bytes economizados");
  }

  // Every file of a signed run staged and checked: they go in place together, or none does.
  Resultado Trocar() {
    if (!preparacao_) return std::nullopt;
    const auto& itens = preparacao_->itens;
    if (!sucesso_) {
      registro().Linha("nenhum arquivo trocado: " + std::to_string(itens.size()) +
                       " arquivo(s) preparado(s) ficam para a próxima execução");
      return std::nullopt;
    }
    const auto inicio = std::chrono::steady_clock::now();
    const ResultadoTroca r =
        TrocarArquivos(pastas_.apoio, preparacao_->preparo, preparacao_->anteriores, itens);
    if (r.ok) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - inicio);
      char segundos[32];
      std::snprintf(segundos, sizeof segundos, "%.4f", static_cast<double>(us.count()) / 1000000.0);
      registro().Linha("troca: " + std::to_string(itens.size()) +
                       " arquivo(s) preparado(s) postos no lugar de uma vez em " + segundos + "s");
      for (const ItemTroca& i : itens) {
        if (assinada_->Conferido().alterados.contains(i.relativo)) {
          registro().Linha("arquivo " + i.relativo +
                           " reparado: o conteúdo do manifesto assinado está no lugar");
        }
      }
      return std::nullopt;
    }
    sucesso_ = false;
    if (r.abandonada) {
      registro().Linha("troca de arquivos interrompida: " + r.causa);
      return std::nullopt;
    }
    registro().Linha("troca de arquivos desfeita: " + r.causa);
    frente_.Beep();
    frente_.Erro("Não foi possível instalar a nova versão: " + r.causa +
                 ".\rOs arquivos anteriores foram mantidos.");
    return std::nullopt;
  }

  // The shortcuts are written whatever the downloads gave.
  Resultado CriarAtalhos() {
    if (o_.CriarIcones) atualizador::CriarAtalhos(o_);
    return std::nullopt;
  }

  ResultadoAtualizacao Concluir() {
    if (!sucesso_) return ResultadoAtualizacao::FalhaDownload;
    if (assinada_) GravarManifestoInstalado(pastas_.apoio, assinada_->Verificado());
    frente_.Beep();
    frente_.Mensagem("Download realizado com sucesso!");
    return ResultadoAtualizacao::Sucesso;
  }

  RegistroAtualizacao& registro() {
    if (!estado_.registro) estado_.registro.emplace(pastas_.apoio);
    return *estado_.registro;
  }

  const Configuracao& configuracao_;
  FrenteAtualizacao& frente_;
  // The directory and the options are taken once, at the start of the run.
  const OpcoesAtualizacao o_;
  const std::atomic<bool>* cancelar_;
  EstadoDaExecucao& estado_;
  PastasDaExecucao& pastas_;
  const std::vector<GrupoDownload> plano_;
  bool sucesso_ = false;
  // The kept executable goes back (when needed) after the signed path's hashing has stopped,
  // and both before the run's end is told.
  std::optional<CopiaDoExecutavel> copia_;
  std::unique_ptr<ExecucaoAssinada> assinada_;
  std::optional<Preparacao> preparacao_;
  std::vector<std::string> avisosRecuperacao_;
  ResultadoRecuperacao recuperacao_;
};

// A run refused before its log opened is still on record: in the log when its folder is there,
// else the reason on standard error (and in the event log).
void RecusarSemRegistro(const std::string& diretorio, const std::string& causa) {
  if (const auto falha = RegistrarRecusa(diretorio, causa)) {
    std::fprintf(stderr, "Aviso: %s.\n", falha->c_str());
  }
}

}  // namespace

std::string MensagemTrocaPendente(const PastaSemLigacao& apoio, const std::string& causa) {
  return "Uma troca de arquivos interrompida não pôde ser concluída nem desfeita: " + causa +
         ".\rO diário \"" + Utf8DeCaminho(apoio.Caminho() / kDiarioTroca) +
         "\" fica para a próxima execução; nenhum arquivo foi baixado nem trocado. Libere o que "
         "prende esse arquivo e execute a atualização de novo.";
}

std::string MensagemEmAndamento(const std::string& diretorio) {
  return "Outra atualização está em andamento no diretório \"" + diretorio +
         "\"!\rAguarde o fim dela e tente de novo.";
}

TravaDeArquivo::Situacao TravarDiretorio(const std::filesystem::path& diretorio,
                                         TravaDeArquivo& trava, std::string* pendencia) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(diretorio, ec);
  if (!pasta) return TravaDeArquivo::Situacao::Obtida;  // writing there fails and says so
  switch (pasta.Consultar(kPastaAtualizador).tipo) {
    case EntradaPasta::Tipo::Pasta:
      break;
    case EntradaPasta::Tipo::Ligacao:
      return TravaDeArquivo::Situacao::Falhou;
    default:
      return TravaDeArquivo::Situacao::Obtida;
  }
  // Another user's folder is set aside: nothing in it is read, and there is no lock to take.
  std::string aviso;
  const PastaSemLigacao apoio = AbrirPastaDoAtualizador(pasta, false, ec, aviso);
  if (!apoio) {
    return aviso.empty() ? TravaDeArquivo::Situacao::Falhou : TravaDeArquivo::Situacao::Obtida;
  }
  const auto situacao = trava.Travar(apoio, kArquivoTrava);
  if (situacao != TravaDeArquivo::Situacao::Obtida) return situacao;
  // With the lock, a switch an update run left half-way is finished or undone first. One that
  // cannot be stays, and the command does not write meanwhile.
  const ResultadoRecuperacao r = RecuperarTroca(pasta, apoio);
  if (r.pendente) {
    trava.Soltar();
    if (pendencia != nullptr) *pendencia = MensagemTrocaPendente(apoio, r.causa);
    return TravaDeArquivo::Situacao::Falhou;
  }
  return situacao;
}

std::optional<std::string> ReservarPastaDoArquivo(
    const std::string& arquivo, TravaDeArquivo& trava,
    const std::optional<std::string>& execucaoPropria) {
  fs::path pasta = CaminhoDeUtf8(arquivo).parent_path();
  if (pasta.empty()) pasta = ".";
  std::string pendencia;
  switch (TravarDiretorio(pasta, trava, &pendencia)) {
    case TravaDeArquivo::Situacao::Obtida:
      return std::nullopt;
    case TravaDeArquivo::Situacao::Ocupada: {
      std::error_code ec;
      if (execucaoPropria && fs::equivalent(pasta, CaminhoDeUtf8(*execucaoPropria), ec)) {
        return std::nullopt;
      }
      return MensagemEmAndamento(Utf8DeCaminho(pasta));
    }
    case TravaDeArquivo::Situacao::Falhou:
      if (!pendencia.empty()) return pendencia;
      break;
  }
  return "Não foi possível reservar o diretório \"" + Utf8DeCaminho(pasta) + "\" para gravar.";
}

ResultadoAtualizacao ExecutarAtualizacao(const Configuracao& configuracao,
                                         FrenteAtualizacao& frente, const OpcoesAtualizacao& opcoes,
                                         const std::atomic<bool>* cancelar) {
  try {
    configuracao.ExigirServidor();
  } catch (const ErroConfiguracao& e) {
    RecusarSemRegistro(opcoes.Path, e.what());
    throw;
  }
  // Declared first: the lock is released after the end is told.
  EstadoDaExecucao estado;
  ResultadoAtualizacao resultado = ResultadoAtualizacao::Interrompida;
  // Every way out of the run, an exception included, tells the log (once it is open) and the
  // front end that the run is over, after the run's own objects have gone.
  struct Fim {
    FrenteAtualizacao& frente;
    EstadoDaExecucao& estado;
    ResultadoAtualizacao& resultado;
    const std::string& diretorio;
    ~Fim() {
      try {
        if (estado.registro) {
          estado.registro->Fim(TextoDoResultado(resultado));
        } else if (resultado != ResultadoAtualizacao::Sucesso) {
          RecusarSemRegistro(diretorio,
                             estado.recusa.empty() ? TextoDoResultado(resultado) : estado.recusa);
        }
      } catch (...) {
      }
      try {
        frente.FimExecucao(resultado);
      } catch (...) {
      }
    }
  } fim{frente, estado, resultado, opcoes.Path};
  resultado = Execucao(configuracao, frente, opcoes, cancelar, estado).Executar();
  return resultado;
}

}  // namespace atualizador
