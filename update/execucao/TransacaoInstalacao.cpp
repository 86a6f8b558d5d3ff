#include "TransacaoInstalacao.h"

#include <limits>
#include <optional>
#include <set>
#include <system_error>

#include "DiarioTroca.h"
#include "PastaDoAtualizador.h"
#include "PastasAbaixo.h"
#include "PlanoAtualizacao.h"
#include "Texto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

// A rename through the folders' handles. Not flushed one by one: each file's state is read
// back from its three places, whatever subset of the renames reached the disk, and the folders
// are flushed together before the journal says the switch is done or is removed.
bool Renomear(const PastaSemLigacao& de, const fs::path& nome, const PastaSemLigacao& para,
              const fs::path& novo) {
  std::error_code ec;
  return de.Renomear(nome, para, novo, ec);
}

// Makes the entries of every folder of the switch durable.
void SincronizarPastas(const std::vector<ItemTroca>& itens, const PastaSemLigacao& preparo,
                       const PastaSemLigacao& anteriores) {
  std::set<const PastaSemLigacao*> pastas = {&preparo, &anteriores};
  for (const ItemTroca& i : itens) pastas.insert(i.pasta);
  for (const PastaSemLigacao* p : pastas) p->Sincronizar();
}

// Where one file of the switch stands, from what its three places hold.
struct Situacao {
  bool preparado;  // the staged file is in "preparo"
  bool guardado;   // the current file is in "anteriores"
  bool noLugar;    // something is at the file's name in the install directory
};

Situacao Ver(const ItemTroca& item, const PastaSemLigacao& preparo,
             const PastaSemLigacao& anteriores) {
  const fs::path n = NomeNoPreparo(item.relativo);
  return {preparo.Consultar(n).Existe(), anteriores.Consultar(n).Existe(),
          item.pasta->Consultar(item.nome).Existe()};
}

// Moves every file back: the new ones into "preparo" (kept for the next run), the old ones from
// "anteriores" to their names (of the files that `existia` says had one). Each file on its own,
// from what its places hold, so it may be run again after it was cut. False when a file could not
// be moved back.
bool Desfazer(const std::vector<ItemTroca>& itens, const std::vector<bool>& existia,
              const PastaSemLigacao& preparo, const PastaSemLigacao& anteriores,
              std::string& causa) {
  bool ok = true;
  for (std::size_t k = itens.size(); k-- > 0;) {
    const ItemTroca* i = &itens[k];
    const fs::path n = NomeNoPreparo(i->relativo);
    const Situacao s = Ver(*i, preparo, anteriores);
    if (!s.preparado && s.noLugar && !Renomear(*i->pasta, i->nome, preparo, n)) {
      ok = false;
      if (causa.empty()) causa = "não foi possível tirar " + i->relativo + " do lugar";
      continue;
    }
    // Only a file the switch moved aside goes back: where there was none, whatever lies in
    // "anteriores" under its name was never in place.
    if (s.guardado && existia[k] && !Renomear(anteriores, n, *i->pasta, i->nome)) {
      ok = false;
      if (causa.empty()) causa = "não foi possível recolocar " + i->relativo;
    }
  }
  SincronizarPastas(itens, preparo, anteriores);
  return ok;
}

enum class NoLugar { Todos, NemTodos, Cancelada };

// Whether every new file is in place, with the listed size and SHA-256: each hashed once at
// most, none whose size differs; the cancel seen between files and during each.
NoLugar TodosNovosNoLugar(const std::vector<ItemTroca>& itens, const PastaSemLigacao& preparo,
                          const std::atomic<bool>* cancelar) {
  for (const ItemTroca& i : itens) {
    if (cancelar != nullptr && cancelar->load()) return NoLugar::Cancelada;
    if (preparo.Consultar(NomeNoPreparo(i.relativo)).Existe()) return NoLugar::NemTodos;
    std::error_code ec;
    ArquivoAberto a = i.pasta->AbrirLeitura(i.nome, ec);
    const bool igual = ConfereTamanhoESha256(a, i.tamanho, i.sha256, cancelar);
    if (cancelar != nullptr && cancelar->load()) return NoLugar::Cancelada;
    if (!igual) return NoLugar::NemTodos;
  }
  return NoLugar::Todos;
}

// The files moved aside go once the switch is done.
void Descartar(const std::vector<ItemTroca>& itens, const PastaSemLigacao& anteriores) {
  for (const ItemTroca& i : itens) anteriores.Remover(NomeNoPreparo(i.relativo));
  anteriores.Sincronizar();
}

// The staged files of the switch, each opened once to be moved by that handle: the file checked
// (its identity unchanged since its bytes were checked as they were written) or whose size and
// SHA-256 are read again through it. On Windows no other handle may write, rename or delete it
// meanwhile. Empty with `causa` when one is no longer what was checked.
std::vector<ArquivoAberto> AbrirPreparados(const PastaSemLigacao& preparo,
                                           const std::vector<ItemTroca>& itens,
                                           std::string& causa) {
  std::vector<ArquivoAberto> preparados;
  for (const ItemTroca& i : itens) {
    std::error_code ec;
    ArquivoAberto a = preparo.AbrirParaMover(NomeNoPreparo(i.relativo), ec);
    const bool igual = i.conferido
                           ? a && a.Identidade() == i.conferido && i.conferido->tamanho == i.tamanho
                           : ConfereTamanhoESha256(a, i.tamanho, i.sha256);
    if (!igual) {
      causa = "o arquivo preparado " + i.relativo +
              " não é mais o que foi conferido com o manifesto assinado";
      return {};
    }
    preparados.push_back(std::move(a));
  }
  return preparados;
}

// One switch under way, its journal written: each file moved, the seam asked after each step.
class Troca {
 public:
  Troca(const PastaSemLigacao& apoio, const PastaSemLigacao& preparo,
        const PastaSemLigacao& anteriores, const std::vector<ItemTroca>& itens,
        std::vector<ArquivoAberto> preparados, const GanchoTroca& gancho)
      : preparo_(preparo),
        anteriores_(anteriores),
        itens_(itens),
        preparados_(std::move(preparados)),
        gancho_(gancho),
        diario_(apoio) {}

  ResultadoTroca Executar() {
    std::vector<LinhaDiario> linhas;
    for (const ItemTroca& i : itens_) {
      existia_.push_back(i.pasta->Consultar(i.nome).Existe());
      linhas.push_back({i.relativo, i.tamanho, i.sha256, existia_.back()});
      // A file of an earlier switch left aside under this name is of no use now.
      anteriores_.Remover(NomeNoPreparo(i.relativo));
    }
    bool criado = false;
    if (!diario_.Criar(linhas, criado)) {
      if (criado) diario_.Remover();
      r_.causa = "não foi possível gravar o diário da troca de arquivos";
      return r_;
    }
    if (const int d = Depois(PassoTroca::DiarioGravado, 0)) return Parar(causa_, d == 2);
    for (std::size_t k = 0; k < itens_.size(); ++k) {
      if (!Mover(k)) return r_;
    }
    preparados_.clear();
    SincronizarPastas(itens_, preparo_, anteriores_);
    if (!diario_.Concluir()) {
      return Parar("não foi possível gravar o diário da troca de arquivos", false);
    }
    if (Depois(PassoTroca::Concluida, itens_.size()) == 2) return Parar(causa_, true);
    // Too late to fail otherwise: every new file is in place and the journal says so.
    Descartar(itens_, anteriores_);
    diario_.Remover();
    r_.ok = true;
    return r_;
  }

 private:
  // Puts file `k` in place, its current one moved aside first. False when the switch stopped.
  bool Mover(std::size_t k) {
    const ItemTroca& i = itens_[k];
    const fs::path n = NomeNoPreparo(i.relativo);
    if (existia_[k]) {
      if (!Renomear(*i.pasta, i.nome, anteriores_, n)) {
        Parar("não foi possível pôr de lado " + i.relativo + " (em uso?)", false);
        return false;
      }
      if (const int d = Depois(PassoTroca::AntigoPostoDeLado, k)) {
        Parar(causa_, d == 2);
        return false;
      }
    }
    std::error_code ec;
    if (!preparo_.RenomearAberto(preparados_[k], n, *i.pasta, i.nome, ec)) {
      Parar("não foi possível pôr " + i.relativo + " no lugar", false);
      return false;
    }
    if (const int d = Depois(PassoTroca::NovoNoLugar, k)) {
      Parar(causa_, d == 2);
      return false;
    }
    return true;
  }

  // What the seam says after a step: 0 go on, 1 fail there, 2 abandon there (`causa_` set).
  int Depois(PassoTroca passo, std::size_t indice) {
    switch (gancho_ ? gancho_(passo, indice) : DecisaoTroca::Seguir) {
      case DecisaoTroca::Seguir:
        return 0;
      case DecisaoTroca::Falhar:
        causa_ = "falha simulada na troca de arquivos";
        return 1;
      case DecisaoTroca::Abandonar:
        causa_ = "troca de arquivos abandonada";
        return 2;
    }
    return 0;
  }

  // Stops the switch: moves back what was moved, or, `abandonar` (the seam's Abandonar), leaves
  // it all as a dead process would.
  ResultadoTroca Parar(std::string causa, bool abandonar) {
    r_.causa = std::move(causa);
    // The handles go first: on Windows they keep the files from being moved by name.
    preparados_.clear();
    if (abandonar) {
      r_.abandonada = true;
      diario_.Fechar();
      return r_;
    }
    std::string erro;
    if (Desfazer(itens_, existia_, preparo_, anteriores_, erro)) {
      diario_.Remover();
    } else {
      r_.causa += "; " + erro + " (o diário fica para a próxima execução)";
    }
    return r_;
  }

  const PastaSemLigacao& preparo_;
  const PastaSemLigacao& anteriores_;
  const std::vector<ItemTroca>& itens_;
  std::vector<ArquivoAberto> preparados_;
  const GanchoTroca& gancho_;
  DiarioTroca diario_;
  std::vector<bool> existia_;
  std::string causa_;
  ResultadoTroca r_;
};

// The files a journal lists, each with its folder below the install directory opened through
// `pastas`. False with `causa` when a folder cannot be opened.
bool ItensDoDiario(const LeituraDiario& leitura, PastasAbaixo& pastas,
                   std::vector<ItemTroca>& itens, std::vector<bool>& existia, std::string& causa) {
  for (const LinhaDiario& l : leitura.linhas) {
    const CaminhoAbaixo c = DividirCaminho(l.relativo);
    std::error_code ec;
    ItemTroca item;
    item.relativo = l.relativo;
    item.pasta = pastas.Pasta(c.pasta, false, ec);
    item.nome = c.nome;
    item.tamanho = l.tamanho;
    item.sha256 = l.sha256;
    if (item.pasta == nullptr) {
      causa = "a pasta de " + l.relativo + " não pôde ser aberta";
      return false;
    }
    itens.push_back(std::move(item));
    existia.push_back(l.existia);
  }
  return true;
}

}  // namespace

const std::set<std::string>& CaminhosDoPlano() {
  static const std::set<std::string> caminhos = [] {
    std::set<std::string> r;
    for (const GrupoDownload& g : PlanoAtualizacao(true, true)) {
      const std::string sub = g.subdiretorio;
      for (const char* nome : g.nomes) r.insert(sub + (sub.empty() ? "" : "/") + nome);
    }
    return r;
  }();
  return caminhos;
}

std::uintmax_t EspacoLivre(const fs::path& pasta,
                           const std::function<std::uintmax_t(const fs::path&)>& medidor) {
  if (medidor) return medidor(pasta);
  std::error_code ec;
  const fs::space_info e = fs::space(pasta, ec);
  return ec ? std::numeric_limits<std::uintmax_t>::max() : e.available;
}

ResultadoTroca TrocarArquivos(const PastaSemLigacao& apoio, const PastaSemLigacao& preparo,
                              const PastaSemLigacao& anteriores,
                              const std::vector<ItemTroca>& itens, const GanchoTroca& gancho) {
  ResultadoTroca r;
  if (itens.empty()) {
    r.ok = true;
    return r;
  }
  // The journal of a switch no run settled: its files aside are the only copies of some old
  // ones. It stays, and nothing moves.
  if (apoio.Consultar(kDiarioTroca).Existe()) {
    r.causa =
        "o diário de uma troca anterior, que não pôde ser concluída nem desfeita, está em \"" +
        Utf8DeCaminho(apoio.Caminho() / kDiarioTroca) + "\"";
    return r;
  }
  std::vector<ArquivoAberto> preparados = AbrirPreparados(preparo, itens, r.causa);
  if (!r.causa.empty()) return r;
  return Troca(apoio, preparo, anteriores, itens, std::move(preparados), gancho).Executar();
}

ResultadoRecuperacao RecuperarTroca(const PastaSemLigacao& instalacao, const PastaSemLigacao& apoio,
                                    const LimitesRecuperacao& limites) {
  ResultadoRecuperacao r;
  const LeituraDiario leitura = DiarioTroca::Ler(apoio, CaminhosDoPlano(), limites.tamanhoMaximo);
  if (leitura.estado == LeituraDiario::Estado::Ausente) return r;
  const std::string onde = Utf8DeCaminho(apoio.Caminho() / kDiarioTroca);
  // Left in place, for the next run: nothing may be staged or switched meanwhile.
  const auto pendente = [&](const std::string& causa) {
    r.pendente = true;
    r.causa = causa;
    r.avisos.push_back("troca interrompida não resolvida: " + causa + "; o diário \"" + onde +
                       "\" fica para a próxima execução");
    return r;
  };
  const auto descartar = [&](const std::string& aviso) {
    apoio.Remover(kDiarioTroca);
    apoio.Sincronizar();
    r.avisos.push_back(aviso);
    return r;
  };
  if (leitura.estado == LeituraDiario::Estado::Descartado) return descartar(leitura.aviso);
  PastasAbaixo pastas(instalacao);
  std::vector<ItemTroca> itens;
  std::vector<bool> existia;
  std::string causa;
  if (!ItensDoDiario(leitura, pastas, itens, existia, causa)) return pendente(causa);
  std::error_code ec;
  PastaSemLigacao preparo = apoio.Subpasta(kPastaPreparo, true, ec, 0755);
  PastaSemLigacao anteriores = apoio.Subpasta(kPastaAnteriores, true, ec, 0755);
  if (!preparo || !anteriores) {
    return pendente("as pastas \"" + std::string(kPastaPreparo) + "\" e \"" + kPastaAnteriores +
                    "\" do atualizador não puderam ser abertas");
  }
  switch (TodosNovosNoLugar(itens, preparo, limites.cancelar)) {
    case NoLugar::Todos:
      Descartar(itens, anteriores);
      return descartar(std::string("troca interrompida concluída") +
                       (leitura.fim ? "" : " (todos os arquivos novos já estavam no lugar)") +
                       ": SHA-256 de " + std::to_string(itens.size()) + " arquivo(s) conferidos");
    case NoLugar::Cancelada:
      r.cancelada = true;
      return pendente("a conferência foi cancelada");
    case NoLugar::NemTodos:
      break;
  }
  if (!Desfazer(itens, existia, preparo, anteriores, causa)) return pendente(causa);
  return descartar("troca interrompida desfeita: os " + std::to_string(itens.size()) +
                   " arquivo(s) anteriores de volta, os novos guardados para a próxima execução");
}

}  // namespace atualizador
