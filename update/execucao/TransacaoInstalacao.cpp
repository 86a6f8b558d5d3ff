#include "TransacaoInstalacao.h"

#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "Download.h"
#include "PlanoAtualizacao.h"
#include "Texto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

std::mutex gMutexGancho;
GanchoTroca gGancho;
std::function<std::uintmax_t(const fs::path&)> gMedidor;

DecisaoTroca Perguntar(PassoTroca passo, std::size_t indice) {
  GanchoTroca gancho;
  {
    const std::lock_guard<std::mutex> trava(gMutexGancho);
    gancho = gGancho;
  }
  return gancho ? gancho(passo, indice) : DecisaoTroca::Seguir;
}

// The journal: a header line and one line per file, flushed to the disk (with the folder that
// holds it) before the first file moves; then, once every file is in place and the folders are
// flushed, "fim", flushed too. What each file's step reached is read back from where its bytes
// are (staged, in place, moved aside), so the steps need no line of their own.
//
//   troca 1
//   arquivo <size> <sha-256 hex> <1 when a current file exists, else 0> <path below the directory>
//   fim          every file is in place; what went aside may go
class Diario {
 public:
  explicit Diario(const PastaSemLigacao& apoio) : apoio_(apoio) {}

  // Created anew: a journal already there (one no run settled) is never replaced, and Criar
  // then fails with `criado` false.
  bool Criar(const std::string& cabecalho, bool& criado) {
    std::error_code ec;
    arquivo_ = apoio_.Criar(kDiarioTroca, ec, 0644);
    criado = static_cast<bool>(arquivo_);
    return arquivo_ && arquivo_.Escrever(cabecalho) && arquivo_.Sincronizar() &&
           apoio_.Sincronizar();
  }
  bool Linha(const std::string& linha) {
    return arquivo_ && arquivo_.Escrever(linha + "\n") && arquivo_.Sincronizar();
  }
  void Remover() {
    arquivo_.Fechar();
    apoio_.Remover(kDiarioTroca);
    apoio_.Sincronizar();
  }
  void Fechar() { arquivo_.Fechar(); }

 private:
  const PastaSemLigacao& apoio_;
  ArquivoAberto arquivo_;
};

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
// "anteriores" to their names. Each file on its own, from what its places hold, so it may be run
// again after it was cut. False when a file could not be moved back.
bool Desfazer(const std::vector<ItemTroca>& itens, const PastaSemLigacao& preparo,
              const PastaSemLigacao& anteriores, std::string& causa) {
  bool ok = true;
  for (auto i = itens.rbegin(); i != itens.rend(); ++i) {
    const fs::path n = NomeNoPreparo(i->relativo);
    const Situacao s = Ver(*i, preparo, anteriores);
    if (!s.preparado && s.noLugar && !Renomear(*i->pasta, i->nome, preparo, n)) {
      ok = false;
      if (causa.empty()) causa = "não foi possível tirar " + i->relativo + " do lugar";
      continue;
    }
    if (s.guardado && !Renomear(anteriores, n, *i->pasta, i->nome)) {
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
    if (!a || a.Tamanho() != i.tamanho) return NoLugar::NemTodos;
    std::int64_t tamanho = -1;
    const auto d = CalcularSha256DoArquivo(a, &tamanho, cancelar);
    if (cancelar != nullptr && cancelar->load()) return NoLugar::Cancelada;
    if (!d || *d != i.sha256 || tamanho != i.tamanho) return NoLugar::NemTodos;
  }
  return NoLugar::Todos;
}

// The files moved aside go once the switch is done.
void Descartar(const std::vector<ItemTroca>& itens, const PastaSemLigacao& anteriores) {
  for (const ItemTroca& i : itens) anteriores.Remover(NomeNoPreparo(i.relativo));
  anteriores.Sincronizar();
}

std::optional<DigestoSha256> LerHex(const std::string& hex) {
  if (hex.size() != 64) return std::nullopt;
  DigestoSha256 d{};
  for (std::size_t i = 0; i < 32; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[i * 2 + static_cast<std::size_t>(k)];
      int x;
      if (c >= '0' && c <= '9') {
        x = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        x = c - 'a' + 10;
      } else {
        return std::nullopt;
      }
      v = v * 16 + x;
    }
    d[i] = static_cast<std::uint8_t>(v);
  }
  return d;
}

// Whether `relativo` is a plain relative path whose components are single names.
bool CaminhoSimples(const std::string& relativo) {
  std::size_t inicio = 0;
  for (;;) {
    const auto barra = relativo.find('/', inicio);
    const std::string parte = relativo.substr(inicio, barra - inicio);
    if (!NomeSimples(CaminhoDeUtf8(parte))) return false;
    if (barra == std::string::npos) return true;
    inicio = barra + 1;
  }
}

// The folder `relativo` ("", "WhatsApp/locales") below the install directory, opened without
// following a link; closed when it cannot be.
PastaSemLigacao AbrirAbaixo(const PastaSemLigacao& instalacao, const std::string& relativo) {
  std::error_code ec;
  PastaSemLigacao atual = PastaSemLigacao::Abrir(instalacao.Caminho(), ec);
  if (!atual || !atual.AindaEm(instalacao.Caminho())) return {};
  std::size_t inicio = 0;
  while (inicio < relativo.size()) {
    auto barra = relativo.find('/', inicio);
    if (barra == std::string::npos) barra = relativo.size();
    PastaSemLigacao proxima =
        atual.Subpasta(CaminhoDeUtf8(relativo.substr(inicio, barra - inicio)), false, ec);
    if (!proxima) return {};
    atual = std::move(proxima);
    inicio = barra + 1;
  }
  return atual;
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

fs::path NomeNoPreparo(const std::string& relativo) {
  return ArquivosDoAtualizador({}, relativo).filename();
}

std::uintmax_t EspacoLivre(const fs::path& pasta) {
  std::function<std::uintmax_t(const fs::path&)> medidor;
  {
    const std::lock_guard<std::mutex> trava(gMutexGancho);
    medidor = gMedidor;
  }
  if (medidor) return medidor(pasta);
  std::error_code ec;
  const fs::space_info e = fs::space(pasta, ec);
  return ec ? std::numeric_limits<std::uintmax_t>::max() : e.available;
}

void DefinirEspacoLivre(std::function<std::uintmax_t(const fs::path&)> medidor) {
  const std::lock_guard<std::mutex> trava(gMutexGancho);
  gMedidor = std::move(medidor);
}

void DefinirGanchoDaTroca(GanchoTroca gancho) {
  const std::lock_guard<std::mutex> trava(gMutexGancho);
  gGancho = std::move(gancho);
}

ResultadoTroca TrocarArquivos(const PastaSemLigacao& apoio, const PastaSemLigacao& preparo,
                              const PastaSemLigacao& anteriores,
                              const std::vector<ItemTroca>& itens) {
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
  // What moves is what was checked: each staged file opened once and moved by that handle,
  // which is the file checked (its identity unchanged since its bytes were checked as they were
  // written) or whose size and SHA-256 are read again through it. On Windows no other handle
  // may write, rename or delete it meanwhile.
  std::vector<ArquivoAberto> preparados;
  for (const ItemTroca& i : itens) {
    std::error_code ec;
    ArquivoAberto a = preparo.AbrirParaMover(NomeNoPreparo(i.relativo), ec);
    bool igual = false;
    if (a && i.conferido) {
      igual = a.Identidade() == i.conferido && i.conferido->tamanho == i.tamanho;
    } else if (a && a.Tamanho() == i.tamanho) {
      std::int64_t tamanho = -1;
      const auto d = CalcularSha256DoArquivo(a, &tamanho);
      igual = d && *d == i.sha256 && tamanho == i.tamanho;
    }
    if (!igual) {
      r.causa = "o arquivo preparado " + i.relativo +
                " não é mais o que foi conferido com o manifesto assinado";
      return r;
    }
    preparados.push_back(std::move(a));
  }
  Diario diario(apoio);
  std::string cabecalho = "troca 1\n";
  std::vector<bool> existe;
  for (const ItemTroca& i : itens) {
    existe.push_back(i.pasta->Consultar(i.nome).Existe());
    cabecalho += "arquivo " + std::to_string(i.tamanho) + " " + Hexadecimal(i.sha256) + " " +
                 (existe.back() ? "1 " : "0 ") + i.relativo + "\n";
    // A file of an earlier switch left aside under this name is of no use now.
    anteriores.Remover(NomeNoPreparo(i.relativo));
  }
  bool criado = false;
  if (!diario.Criar(cabecalho, criado)) {
    if (criado) diario.Remover();
    r.causa = "não foi possível gravar o diário da troca de arquivos";
    return r;
  }
  // Stops the switch: `falhou` moves back what was moved, the seam's Abandonar leaves it all as
  // a dead process would.
  const auto parar = [&](std::string causa, bool abandonar) {
    r.causa = std::move(causa);
    // The handles go first: on Windows they keep the files from being moved by name.
    preparados.clear();
    if (abandonar) {
      r.abandonada = true;
      diario.Fechar();
      return r;
    }
    std::string erro;
    if (Desfazer(itens, preparo, anteriores, erro)) {
      diario.Remover();
    } else {
      r.causa += "; " + erro + " (o diário fica para a próxima execução)";
    }
    return r;
  };
  const auto depois = [&](PassoTroca passo, std::size_t indice, std::string& causa) {
    switch (Perguntar(passo, indice)) {
      case DecisaoTroca::Seguir:
        return 0;
      case DecisaoTroca::Falhar:
        causa = "falha simulada na troca de arquivos";
        return 1;
      case DecisaoTroca::Abandonar:
        causa = "troca de arquivos abandonada";
        return 2;
    }
    return 0;
  };
  std::string causa;
  if (const int d = depois(PassoTroca::DiarioGravado, 0, causa)) return parar(causa, d == 2);
  for (std::size_t k = 0; k < itens.size(); ++k) {
    const ItemTroca& i = itens[k];
    const fs::path n = NomeNoPreparo(i.relativo);
    if (existe[k]) {
      if (!Renomear(*i.pasta, i.nome, anteriores, n)) {
        return parar("não foi possível pôr de lado " + i.relativo + " (em uso?)", false);
      }
      if (const int d = depois(PassoTroca::AntigoPostoDeLado, k, causa)) {
        return parar(causa, d == 2);
      }
    }
    std::error_code ec;
    if (!preparo.RenomearAberto(preparados[k], n, *i.pasta, i.nome, ec)) {
      return parar("não foi possível pôr " + i.relativo + " no lugar", false);
    }
    if (const int d = depois(PassoTroca::NovoNoLugar, k, causa)) return parar(causa, d == 2);
  }
  preparados.clear();
  SincronizarPastas(itens, preparo, anteriores);
  if (!diario.Linha("fim")) {
    return parar("não foi possível gravar o diário da troca de arquivos", false);
  }
  if (const int d = depois(PassoTroca::Concluida, itens.size(), causa)) {
    if (d == 2) return parar(causa, true);
    // Too late to fail: every new file is in place and the journal says so.
  }
  Descartar(itens, anteriores);
  diario.Remover();
  r.ok = true;
  return r;
}

ResultadoRecuperacao RecuperarTroca(const PastaSemLigacao& instalacao, const PastaSemLigacao& apoio,
                                    const LimitesRecuperacao& limites) {
  ResultadoRecuperacao r;
  const EntradaPasta e = apoio.Consultar(kDiarioTroca);
  if (!e.Existe()) return r;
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
  std::error_code ec;
  // A journal lists at most the plan's files: a few KiB.
  const auto texto = apoio.LerTexto(kDiarioTroca, 1 << 20, ec);
  if (!texto) {
    return descartar(std::string("diário da troca posto de lado: ") + MotivoPostoDeLado(ec));
  }
  // Its lines are written whole, and flushed, before the first file moves: one cut short means
  // nothing moved.
  if (texto->empty() || texto->back() != '\n') {
    return descartar("diário da troca incompleto descartado: nenhum arquivo tinha sido movido");
  }
  std::istringstream in(*texto);
  std::string linha;
  std::vector<ItemTroca> itens;
  std::set<std::string> vistos;
  std::map<std::string, PastaSemLigacao> pastas;
  bool fim = false;
  std::string forjado;
  if (!std::getline(in, linha) || linha != "troca 1") forjado = "cabeçalho desconhecido";
  while (forjado.empty() && std::getline(in, linha)) {
    if (linha == "fim") {
      fim = true;
      continue;
    }
    ItemTroca item;
    std::string hex;
    int existia = 0;
    std::istringstream l(linha.rfind("arquivo ", 0) == 0 ? linha.substr(8) : std::string());
    if (!(l >> item.tamanho >> hex >> existia) || l.get() != ' ' ||
        !std::getline(l, item.relativo) || (existia != 0 && existia != 1)) {
      forjado = "linha ilegível";
      break;
    }
    const auto d = LerHex(hex);
    if (!d) {
      forjado = "SHA-256 ilegível";
      break;
    }
    // Only a file of the plan, by its own plain path, once: nothing else is the switch's to
    // touch.
    if (!CaminhoSimples(item.relativo) || !CaminhosDoPlano().contains(item.relativo)) {
      forjado = "\"" + item.relativo + "\" não é um arquivo do plano";
      break;
    }
    if (!vistos.insert(item.relativo).second) {
      forjado = item.relativo + " listado mais de uma vez";
      break;
    }
    if (item.tamanho < 0 || item.tamanho > limites.tamanhoMaximo) {
      forjado = item.relativo + " com tamanho fora do limite (" + std::to_string(item.tamanho) +
                " bytes)";
      break;
    }
    item.sha256 = *d;
    itens.push_back(std::move(item));
  }
  if (!forjado.empty()) {
    return descartar("diário da troca recusado como forjado (" + forjado +
                     "): descartado, nenhum arquivo movido");
  }
  for (ItemTroca& item : itens) {
    const auto barra = item.relativo.rfind('/');
    const std::string dir = barra == std::string::npos ? "" : item.relativo.substr(0, barra);
    item.nome =
        CaminhoDeUtf8(barra == std::string::npos ? item.relativo : item.relativo.substr(barra + 1));
    auto p = pastas.find(dir);
    if (p == pastas.end()) p = pastas.emplace(dir, AbrirAbaixo(instalacao, dir)).first;
    if (!p->second) {
      return pendente("a pasta de " + item.relativo + " não pôde ser aberta");
    }
    item.pasta = &p->second;
  }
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
                       (fim ? "" : " (todos os arquivos novos já estavam no lugar)") +
                       ": SHA-256 de " + std::to_string(itens.size()) + " arquivo(s) conferidos");
    case NoLugar::Cancelada:
      r.cancelada = true;
      return pendente("a conferência foi cancelada");
    case NoLugar::NemTodos:
      break;
  }
  std::string causa;
  if (!Desfazer(itens, preparo, anteriores, causa)) return pendente(causa);
  return descartar("troca interrompida desfeita: os " + std::to_string(itens.size()) +
                   " arquivo(s) anteriores de volta, os novos guardados para a próxima execução");
}

}  // namespace atualizador
