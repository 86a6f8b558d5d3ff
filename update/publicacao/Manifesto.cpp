/*
 * Reads a manifest's text into a Manifesto, writes one back as text, and looks files and deltas up
 * in it. The text is line based: a version, an expiry instant, then one line per file with its
 * deltas directly below it. Deltas have no syntax of their own. They are ordinary file lines whose
 * path ends in a form's suffix and the base's digest, so the same path helpers serve the reader
 * and the writer. Parsing helpers report bad input as nullopt or false, and LerManifesto turns
 * that into an ErroManifesto naming the line; the writer refuses what the reader would reject or
 * take for something else.
 */
#include "Manifesto.h"

#include <cstdio>
#include <limits>
#include <set>
#include <utility>

namespace atualizador {

namespace {

// Only builds the exception, so call sites keep a visible throw. Line numbers count from 1.
ErroManifesto Malformado(size_t linha, const std::string& motivo) {
  return ErroManifesto("Manifesto inválido na linha " + std::to_string(linha) + ": " + motivo +
                       ".");
}

// Decimal digits without a leading zero (but "0"), at most `maximo`.
std::optional<std::uint64_t> LerNumero(std::string_view texto, std::uint64_t maximo) {
  // The largest 64-bit value has 20 digits, so longer texts are refused at once. Refusing leading
  // zeros leaves each number a single spelling.
  if (texto.empty() || texto.size() > 20 || (texto.size() > 1 && texto[0] == '0')) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With the int64 maximum, ...5807, and v at
    // 922337203685477580, a last digit 7 passes and 8 is refused. `maximo` must be at least 9, or
    // the subtraction would wrap.
    if (v > (maximo - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DiasDesdeEpoca(std::int64_t a, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so a year starts in March and the
  // leap day falls at its end, where it shifts no other month.
  a -= m <= 2;
  const std::int64_t era = (a >= 0 ? a : a - 399) / 400;
  const unsigned ano = static_cast<unsigned>(a - era * 400);
  // The day within the March-based year; (153 * month + 2) / 5 gives the days before each month.
  // For 1970-01-01 the year becomes 1969, era 4, year 369 of it, day 306, so day 135080 of the
  // era; 4 * 146097 + 135080 - 719468 is 0.
  const unsigned diaDoAno = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned diaDaEra = ano * 365 + ano / 4 - ano / 100 + diaDoAno;
  return era * 146097 + static_cast<std::int64_t>(diaDaEra) - 719468;
}

bool Bissexto(int a) {
  return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

// `m` must be 1 to 12, since it indexes the table; LerInstanteUtc checks the month before it calls
// this.
int DiasNoMes(int a, int m) {
  static const int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Bissexto(a) ? 29 : kDias[m - 1];
}

const std::int64_t kPrimeiroInstante = 0;           // 1970-01-01T00:00:00Z
const std::int64_t kUltimoInstante = 253402300799;  // 9999-12-31T23:59:59Z
// Sizes are parsed unsigned and stored as int64, so this bound keeps the later cast from turning
// negative.
const std::uint64_t kMaiorTamanho = std::numeric_limits<std::int64_t>::max();

// The suffix before the base's SHA-256 in a delta's path, by form. Both are as long.
std::string_view SufixoDelta(FormaDelta forma) {
  return forma == FormaDelta::Prefixo ? ".delta-" : ".somas-";
}

struct CaminhoDeDelta {
  std::string_view arquivo;
  DigestoSha256 base;
  FormaDelta forma;
};

// The file's path, the base and the form of a delta's path; nullopt for any other path.
std::optional<CaminhoDeDelta> LerCaminhoDeDelta(std::string_view c) {
  for (const FormaDelta forma : {FormaDelta::Prefixo, FormaDelta::Somas}) {
    const std::string_view sufixo = SufixoDelta(forma);
    const size_t n = sufixo.size() + 64;
    // Equal length is refused too: the file's part before the suffix may not be empty. The tail is
    // 7 characters of suffix and 64 of digest, 71 in all.
    if (c.size() <= n || c.substr(c.size() - n, sufixo.size()) != sufixo) continue;
    const auto base = LerSha256Hexadecimal(c.substr(c.size() - 64));
    // A name with the suffix but no readable digest is no delta, and LerManifesto then keeps it as
    // an ordinary file.
    if (!base) return std::nullopt;
    return CaminhoDeDelta{c.substr(0, c.size() - n), *base, forma};
  }
  return std::nullopt;
}

}  // namespace

std::string CaminhoDoDelta(std::string_view caminho, const DigestoSha256& base, FormaDelta forma) {
  return std::string(caminho) + std::string(SufixoDelta(forma)) + Hexadecimal(base);
}

// The pair of base and form identifies a delta, as one base may have one of each form. The pointer
// refers into Deltas and lasts only while that list is unchanged; nullptr when there is none.
const DeltaManifesto* ArquivoManifesto::DeltaDe(const DigestoSha256& base, FormaDelta forma) const {
  for (const DeltaManifesto& d : Deltas) {
    if (d.Base == base && d.Forma == forma) return &d;
  }
  return nullptr;
}

// Compares the path byte for byte. In a manifest from LerManifesto, delta paths are not found
// here, because they are kept under their file. The pointer refers into Arquivos.
const ArquivoManifesto* Manifesto::Procurar(std::string_view caminho) const {
  for (const ArquivoManifesto& a : Arquivos) {
    if (a.Caminho == caminho) return &a;
  }
  return nullptr;
}

std::string FormatarInstanteUtc(std::int64_t segundos) {
  // Besides keeping the year at four digits, this rules out negative values, for which the
  // division and remainder below would not round down.
  if (segundos < kPrimeiroInstante || segundos > kUltimoInstante) {
    throw ErroManifesto("Data de expiração fora do intervalo de 1970 a 9999.");
  }
  const std::int64_t dias = segundos / 86400;
  const std::int64_t resto = segundos % 86400;
  // The inverse of DiasDesdeEpoca.
  const std::int64_t z = dias + 719468;
  const std::int64_t era = z / 146097;
  const unsigned diaDaEra = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days before dividing by 365. Day 1460, the leap day closing the first four
  // years, gives 1459 / 365 = 3 and stays in year 3; uncorrected it would fall in year 4.
  const unsigned anoDaEra =
      (diaDaEra - diaDaEra / 1460 + diaDaEra / 36524 - diaDaEra / 146096) / 365;
  const unsigned diaDoAno = diaDaEra - (365 * anoDaEra + anoDaEra / 4 - anoDaEra / 100);
  const unsigned mp = (5 * diaDoAno + 2) / 153;
  const unsigned d = diaDoAno - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year they belong to, undoing the shift to years
  // that start in March.
  const std::int64_t a = static_cast<std::int64_t>(anoDaEra) + era * 400 + (m <= 2);
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(a), m, d,
                static_cast<int>(resto / 3600), static_cast<int>(resto / 60 % 60),
                static_cast<int>(resto % 60));
  return texto;
}

std::optional<std::int64_t> LerInstanteUtc(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z') {
    return std::nullopt;
  }
  // A non-digit gives -1, which the range checks below refuse in every field, so signs and spaces
  // cannot slip in.
  auto campo = [&](size_t inicio, size_t n) -> int {
    int v = 0;
    for (size_t i = inicio; i < inicio + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const int a = campo(0, 4), m = campo(5, 2), d = campo(8, 2);
  const int h = campo(11, 2), min = campo(14, 2), s = campo(17, 2);
  // The month is tested before DiasNoMes uses it as an index. A leap second, written as 60, is
  // refused.
  if (a < 1970 || m < 1 || m > 12 || d < 1 || d > DiasNoMes(a, m) || h < 0 || h > 23 || min < 0 ||
      min > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  return DiasDesdeEpoca(a, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400 + h * 3600 +
         min * 60 + s;
}

// Accepts a relative path with names separated by '/'. A leading, trailing or doubled slash yields
// an empty name and is refused, as are "." and "..".
bool CaminhoDeManifestoValido(std::string_view caminho) {
  if (caminho.empty()) return false;
  size_t inicio = 0;
  while (true) {
    size_t fim = caminho.find('/', inicio);
    if (fim == std::string_view::npos) fim = caminho.size();
    const std::string_view nome = caminho.substr(inicio, fim - inicio);
    if (nome.empty() || nome == "." || nome == "..") return false;
    for (char c : nome) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
      // test; as unsigned they pass, so UTF-8 names are accepted. Refusing spaces and control
      // characters also keeps a path from breaking the line format.
      const auto u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u == 0x7f || c == '\\') return false;
    }
    if (fim == caminho.size()) return true;
    inicio = fim + 1;
  }
}

Manifesto LerManifesto(std::string_view texto) {
  Manifesto m;
  // Views into `texto`, which outlives this set. Delta paths go in as well, so a repeated base and
  // form is caught here.
  std::set<std::string_view> caminhos;
  size_t pos = 0;
  size_t numero = 0;
  while (pos < texto.size()) {
    ++numero;
    const size_t fim = texto.find('\n', pos);
    if (fim == std::string_view::npos) throw Malformado(numero, "a linha não termina com LF");
    const std::string_view linha = texto.substr(pos, fim - pos);
    pos = fim + 1;
    if (numero == 1) {
      const std::string_view prefixo = "versao ";
      const auto v =
          linha.substr(0, prefixo.size()) == prefixo
              ? LerNumero(linha.substr(prefixo.size()), std::numeric_limits<std::uint64_t>::max())
              : std::nullopt;
      if (!v) throw Malformado(numero, "esperava-se \"versao N\", N um inteiro não negativo");
      m.Versao = *v;
      continue;
    }
    if (numero == 2) {
      const std::string_view prefixo = "expira ";
      const auto e = linha.substr(0, prefixo.size()) == prefixo
                         ? LerInstanteUtc(linha.substr(prefixo.size()))
                         : std::nullopt;
      if (!e) throw Malformado(numero, "esperava-se \"expira AAAA-MM-DDTHH:MM:SSZ\" (UTC)");
      m.Expira = *e;
      continue;
    }
    const size_t espaco1 = linha.find(' ');
    const size_t espaco2 =
        espaco1 == std::string_view::npos ? espaco1 : linha.find(' ', espaco1 + 1);
    if (espaco2 == std::string_view::npos) {
      throw Malformado(numero, "esperava-se \"<sha256> <tamanho> <caminho>\"");
    }
    const auto sha = LerSha256Hexadecimal(linha.substr(0, espaco1));
    if (!sha) {
      throw Malformado(numero, "o SHA-256 deve ter 64 dígitos hexadecimais minúsculos");
    }
    const auto tamanho = LerNumero(linha.substr(espaco1 + 1, espaco2 - espaco1 - 1), kMaiorTamanho);
    if (!tamanho) throw Malformado(numero, "tamanho inválido");
    const std::string_view caminho = linha.substr(espaco2 + 1);
    if (!CaminhoDeManifestoValido(caminho)) {
      throw Malformado(numero, "caminho inválido");
    }
    if (!caminhos.insert(caminho).second) {
      throw Malformado(numero, "o caminho " + std::string(caminho) + " aparece mais de uma vez");
    }
    if (const auto delta = LerCaminhoDeDelta(caminho)) {
      // Delta lines are not added to Arquivos, so back() remains the file while several deltas
      // follow it. A delta of a delta fails here too, as its file part is never an entry.
      if (m.Arquivos.empty() || m.Arquivos.back().Caminho != delta->arquivo) {
        throw Malformado(
            numero, "o delta " + std::string(caminho) + " não está logo abaixo do seu arquivo");
      }
      ArquivoManifesto& a = m.Arquivos.back();
      // A program that knows only the form Prefixo reads a line of the form Somas as one more
      // file: none of its own deltas may come after one.
      if (delta->forma == FormaDelta::Prefixo && !a.Deltas.empty() &&
          a.Deltas.back().Forma == FormaDelta::Somas) {
        throw Malformado(numero, "o delta " + std::string(caminho) +
                                     " deve vir antes dos deltas de somas do seu arquivo");
      }
      a.Deltas.push_back(DeltaManifesto{.Base = delta->base,
                                        .Sha256 = *sha,
                                        .Tamanho = static_cast<std::int64_t>(*tamanho),
                                        .Forma = delta->forma});
      continue;
    }
    ArquivoManifesto a;
    a.Sha256 = *sha;
    a.Tamanho = static_cast<std::int64_t>(*tamanho);
    a.Caminho = std::string(caminho);
    m.Arquivos.push_back(std::move(a));
  }
  if (numero < 2) {
    throw Malformado(numero + 1, numero == 0 ? "esperava-se \"versao N\""
                                             : "esperava-se \"expira AAAA-MM-DDTHH:MM:SSZ\"");
  }
  return m;
}

std::string EscreverManifesto(const Manifesto& manifesto) {
  std::string r = "versao " + std::to_string(manifesto.Versao) + "\n";
  r += "expira " + FormatarInstanteUtc(manifesto.Expira) + "\n";
  // Owns its strings, unlike the reader's set, because the delta paths are built in a loop and
  // would not outlive it.
  std::set<std::string> caminhos;
  for (const ArquivoManifesto& a : manifesto.Arquivos) {
    // A file whose own path reads as a delta's would come back from LerManifesto as a delta or an
    // error, so it is refused here.
    if (!CaminhoDeManifestoValido(a.Caminho) || a.Tamanho < 0 || LerCaminhoDeDelta(a.Caminho)) {
      throw ErroManifesto("Caminho que não pode constar no manifesto: " + a.Caminho);
    }
    if (!caminhos.insert(a.Caminho).second) {
      throw ErroManifesto("Caminho repetido no manifesto: " + a.Caminho);
    }
    r += Hexadecimal(a.Sha256);
    r += ' ';
    r += std::to_string(a.Tamanho);
    r += ' ';
    r += a.Caminho;
    r += '\n';
    // The form Prefixo first, as the reader wants it.
    for (const FormaDelta forma : {FormaDelta::Prefixo, FormaDelta::Somas}) {
      // One pass per form groups the deltas whatever their order in the list, and keeps the list's
      // order within a form.
      for (const DeltaManifesto& d : a.Deltas) {
        if (d.Forma != forma) continue;
        const std::string caminho = CaminhoDoDelta(a.Caminho, d.Base, d.Forma);
        if (d.Tamanho < 0 || !caminhos.insert(caminho).second) {
          throw ErroManifesto("Delta repetido ou inválido no manifesto: " + caminho);
        }
        r += Hexadecimal(d.Sha256) + ' ' + std::to_string(d.Tamanho) + ' ' + caminho + '\n';
      }
    }
  }
  return r;
}

}  // namespace atualizador
