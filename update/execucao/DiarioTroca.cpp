/*
 * Writes the journal of a switch and parses it back under strict checks. On the writing side
 * Criar, Concluir and Remover run in that order and share the one open file in `arquivo_`. Reading
 * is separate and all or nothing: Ler passes each line to LerLinha, and the first unsound one
 * discards the whole journal. The format is spelled out twice, in Criar and in LerLinha, so the
 * two must change together.
 */
#include "DiarioTroca.h"

#include <sstream>
#include <system_error>

#include "PastaDoAtualizador.h"
#include "Texto.h"

namespace atualizador {
namespace {

constexpr const char* kCabecalho = "troca 1";
constexpr const char* kFim = "fim";
constexpr const char* kArquivo = "arquivo ";
// A journal lists at most the plan's files: a few KiB.
constexpr std::size_t kTamanhoMaximoDiario = 1 << 20;

// Whether `relativo` is a plain relative path whose components are single names.
bool CaminhoSimples(const std::string& relativo) {
  std::size_t inicio = 0;
  for (;;) {
    const auto barra = relativo.find('/', inicio);
    // For the last part `barra` is npos, and the huge length makes substr run to the end.
    // "a/b.dll" gives "a", then "b.dll".
    const std::string parte = relativo.substr(inicio, barra - inicio);
    if (!NomeSimples(CaminhoDeUtf8(parte))) return false;
    if (barra == std::string::npos) return true;
    inicio = barra + 1;
  }
}

// One "arquivo" line, checked; empty `forjado` when it is sound.
LinhaDiario LerLinha(const std::string& linha, const std::set<std::string>& permitidos,
                     std::int64_t tamanhoMaximo, std::set<std::string>& vistos,
                     std::string& forjado) {
  LinhaDiario item;
  std::string hex;
  int existia = 0;
  // 8 is the length of kArquivo. A line without that prefix becomes an empty stream, so the first
  // extraction fails and it is reported as unreadable.
  std::istringstream l(linha.rfind(kArquivo, 0) == 0 ? linha.substr(8) : std::string());
  // The path comes last and is taken by getline after exactly one space, so it may contain spaces
  // itself: "arquivo 120 <hex> 1 dados/a b.txt" gives size 120, `existia` 1 and path "dados/a
  // b.txt".
  if (!(l >> item.tamanho >> hex >> existia) || l.get() != ' ' || !std::getline(l, item.relativo) ||
      (existia != 0 && existia != 1)) {
    forjado = "linha ilegível";
    return item;
  }
  const auto d = LerSha256Hexadecimal(hex);
  if (!d) {
    forjado = "SHA-256 ilegível";
    return item;
  }
  // Only a file of the plan, by its own plain path, once: nothing else is the switch's to touch.
  if (!CaminhoSimples(item.relativo) || !permitidos.contains(item.relativo)) {
    forjado = "\"" + item.relativo + "\" não é um arquivo do plano";
  } else if (!vistos.insert(item.relativo).second) {
    forjado = item.relativo + " listado mais de uma vez";
  } else if (item.tamanho < 0 || item.tamanho > tamanhoMaximo) {
    forjado =
        item.relativo + " com tamanho fora do limite (" + std::to_string(item.tamanho) + " bytes)";
  }
  item.sha256 = *d;
  item.existia = existia == 1;
  return item;
}

}  // namespace

bool DiarioTroca::Criar(const std::vector<LinhaDiario>& linhas, bool& criado) {
  std::string texto = std::string(kCabecalho) + "\n";
  for (const LinhaDiario& l : linhas) {
    texto += kArquivo + std::to_string(l.tamanho) + " " + Hexadecimal(l.sha256) + " " +
             (l.existia ? "1 " : "0 ") + l.relativo + "\n";
  }
  std::error_code ec;
  arquivo_ = apoio_.Criar(kDiarioTroca, ec, 0644);
  // Set before anything is written, so the caller can tell a journal it must remove from one that
  // was already there.
  criado = static_cast<bool>(arquivo_);
  // The order matters: contents first, then the file's flush, then the folder's, so that the new
  // name survives a power cut too.
  return arquivo_ && arquivo_.Escrever(texto) && arquivo_.Sincronizar() && apoio_.Sincronizar();
}

bool DiarioTroca::Concluir() {
  // Appends through the file Criar left open; with none open it returns false and writes nothing.
  return arquivo_ && arquivo_.Escrever(std::string(kFim) + "\n") && arquivo_.Sincronizar();
}

void DiarioTroca::Remover() {
  arquivo_.Fechar();
  apoio_.Remover(kDiarioTroca);
  apoio_.Sincronizar();
}

LeituraDiario DiarioTroca::Ler(const PastaSemLigacao& apoio,
                               const std::set<std::string>& permitidos,
                               std::int64_t tamanhoMaximo) {
  LeituraDiario r;
  if (!apoio.Consultar(kDiarioTroca).Existe()) return r;
  // Assumed until proven otherwise: each early return below reports Descartado, and only the last
  // step sets Lido.
  r.estado = LeituraDiario::Estado::Descartado;
  std::error_code ec;
  const auto texto = apoio.LerTexto(kDiarioTroca, kTamanhoMaximoDiario, ec);
  if (!texto) {
    r.aviso = std::string("diário da troca posto de lado: ") + MotivoPostoDeLado(ec);
    return r;
  }
  // Its lines are written whole, and flushed, before the first file moves: one cut short means
  // nothing moved.
  if (texto->empty() || texto->back() != '\n') {
    r.aviso = "diário da troca incompleto descartado: nenhum arquivo tinha sido movido";
    return r;
  }
  std::istringstream in(*texto);
  std::string linha;
  std::set<std::string> vistos;
  std::string forjado;
  if (!std::getline(in, linha) || linha != kCabecalho) forjado = "cabeçalho desconhecido";
  // Stops at the first unsound line, since `forjado` keeps its reason for the log.
  while (forjado.empty() && std::getline(in, linha)) {
    if (linha == kFim) {
      r.fim = true;
      continue;
    }
    LinhaDiario item = LerLinha(linha, permitidos, tamanhoMaximo, vistos, forjado);
    if (forjado.empty()) r.linhas.push_back(std::move(item));
  }
  if (!forjado.empty()) {
    r.aviso = "diário da troca recusado como forjado (" + forjado +
              "): descartado, nenhum arquivo movido";
    // The lines accepted before the bad one go as well: three sound lines followed by a repeated
    // path leave none to act on.
    r.linhas.clear();
    return r;
  }
  r.estado = LeituraDiario::Estado::Lido;
  return r;
}

}  // namespace atualizador
