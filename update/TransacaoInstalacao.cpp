#include "TransacaoInstalacao.h"

#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "Download.h"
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

  bool Criar(const std::string& cabecalho) {
    std::error_code ec;
    apoio_.Remover(kDiarioTroca);
    arquivo_ = apoio_.Criar(kDiarioTroca, ec, 0644);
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

// Whether every new file is in place, with the listed size and SHA-256.
bool TodosNovosNoLugar(const std::vector<ItemTroca>& itens, const PastaSemLigacao& preparo) {
  for (const ItemTroca& i : itens) {
    if (preparo.Consultar(NomeNoPreparo(i.relativo)).Existe()) return false;
    std::error_code ec;
    ArquivoAberto a = i.pasta->AbrirLeitura(i.nome, ec);
    if (!a || a.Tamanho() != i.tamanho) return false;
    std::int64_t tamanho = -1;
    const auto d = CalcularSha256DoArquivo(a, &tamanho);
    if (!d || *d != i.sha256 || tamanho != i.tamanho) return false;
  }
  return true;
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
  if (!diario.Criar(cabecalho)) {
    diario.Remover();
    r.causa = "não foi possível gravar o diário da troca de arquivos";
    return r;
  }
  // Stops the switch: `falhou` moves back what was moved, the seam's Abandonar leaves it all as
  // a dead process would.
  const auto parar = [&](std::string causa, bool abandonar) {
    r.causa = std::move(causa);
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
    if (!Renomear(preparo, n, *i.pasta, i.nome)) {
      return parar("não foi possível pôr " + i.relativo + " no lugar", false);
    }
    if (const int d = depois(PassoTroca::NovoNoLugar, k, causa)) return parar(causa, d == 2);
  }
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

std::vector<std::string> RecuperarTroca(const PastaSemLigacao& instalacao,
                                        const PastaSemLigacao& apoio) {
  std::vector<std::string> avisos;
  const EntradaPasta e = apoio.Consultar(kDiarioTroca);
  if (!e.Existe()) return avisos;
  std::error_code ec;
  // A journal lists at most the plan's files: a few KiB.
  const auto texto = apoio.LerTexto(kDiarioTroca, 1 << 20, ec);
  if (!texto) {
    apoio.Remover(kDiarioTroca);
    avisos.push_back(std::string("diário da troca posto de lado: ") + MotivoPostoDeLado(ec));
    return avisos;
  }
  std::istringstream in(*texto);
  std::string linha;
  std::vector<ItemTroca> itens;
  std::map<std::string, PastaSemLigacao> pastas;
  bool fim = false;
  bool valido = std::getline(in, linha) && linha == "troca 1";
  while (valido && std::getline(in, linha)) {
    if (linha.rfind("arquivo ", 0) == 0) {
      std::istringstream l(linha.substr(8));
      ItemTroca item;
      std::string hex;
      int existia = 0;
      if (!(l >> item.tamanho >> hex >> existia) || l.get() != ' ' ||
          !std::getline(l, item.relativo) || item.relativo.empty()) {
        valido = false;
        break;
      }
      const auto d = LerHex(hex);
      if (!d) {
        valido = false;
        break;
      }
      item.sha256 = *d;
      const auto barra = item.relativo.rfind('/');
      const std::string dir = barra == std::string::npos ? "" : item.relativo.substr(0, barra);
      item.nome = CaminhoDeUtf8(barra == std::string::npos ? item.relativo
                                                           : item.relativo.substr(barra + 1));
      auto p = pastas.find(dir);
      if (p == pastas.end()) p = pastas.emplace(dir, AbrirAbaixo(instalacao, dir)).first;
      if (!p->second) {
        avisos.push_back("troca interrompida: a pasta de " + item.relativo +
                         " não pôde ser aberta; o diário fica para a próxima execução");
        return avisos;
      }
      item.pasta = &p->second;
      itens.push_back(std::move(item));
    } else if (linha == "fim") {
      fim = true;
    }
  }
  if (!valido) {
    // Cut while its header was written: nothing was moved yet.
    apoio.Remover(kDiarioTroca);
    apoio.Sincronizar();
    avisos.push_back("diário da troca incompleto descartado: nenhum arquivo tinha sido movido");
    return avisos;
  }
  PastaSemLigacao preparo = apoio.Subpasta(kPastaPreparo, true, ec);
  PastaSemLigacao anteriores = apoio.Subpasta(kPastaAnteriores, true, ec);
  if (!preparo || !anteriores) {
    avisos.push_back("troca interrompida: as pastas do atualizador não puderam ser abertas");
    return avisos;
  }
  if (TodosNovosNoLugar(itens, preparo)) {
    Descartar(itens, anteriores);
    apoio.Remover(kDiarioTroca);
    apoio.Sincronizar();
    avisos.push_back(std::string("troca interrompida concluída") +
                     (fim ? "" : " (todos os arquivos novos já estavam no lugar)") +
                     ": SHA-256 de " + std::to_string(itens.size()) + " arquivo(s) conferidos");
    return avisos;
  }
  std::string causa;
  if (!Desfazer(itens, preparo, anteriores, causa)) {
    avisos.push_back("troca interrompida não pôde ser desfeita: " + causa +
                     "; o diário fica para a próxima execução");
    return avisos;
  }
  apoio.Remover(kDiarioTroca);
  apoio.Sincronizar();
  avisos.push_back("troca interrompida desfeita: os " + std::to_string(itens.size()) +
                   " arquivo(s) anteriores de volta, os novos guardados para a próxima execução");
  return avisos;
}

}  // namespace atualizador
