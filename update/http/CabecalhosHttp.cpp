/*
 * Parses the HTTP header values a transfer depends on and works out where redirects lead. The
 * functions share no state and throw nothing of their own for malformed text: the readers give an
 * empty optional, the URL functions an empty string and the challenge reader an empty list. The
 * range, port and challenge readers walk a string_view from the left, each step consuming what it
 * recognised, so text left over at the end means refusal. Schemes and hosts are compared without
 * regard to case.
 */
#include "CabecalhosHttp.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "ClienteHttp.h"

namespace atualizador {

namespace {

constexpr int kPrimeiroAno = 1970;
constexpr int kUltimoAno = 2200;

// A non-negative decimal number of at most 18 digits (no sign, no blanks) at the start of `t`;
// `t` is left after it.
std::optional<std::int64_t> Numero(std::string_view& t) {
  std::size_t n = 0;
  std::int64_t valor = 0;
  while (n < t.size() && t[n] >= '0' && t[n] <= '9') {
    // Eighteen digits stay below the int64 maximum (about 9.22e18), so the sum cannot overflow; a
    // 19th refuses the number instead of truncating it. `t` moves only on success.
    if (n == 18) return std::nullopt;
    valor = valor * 10 + (t[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  t.remove_prefix(n);
  return valor;
}

// Case-sensitive. On a mismatch `t` stays as it was, so a caller can try another form at the same
// place, as LerFaixaConteudo does with "*" and then a number.
bool Consumir(std::string_view& t, std::string_view prefixo) {
  if (t.substr(0, prefixo.size()) != prefixo) return false;
  t.remove_prefix(prefixo.size());
  return true;
}

}  // namespace

// Takes the form "Sun, 06 Nov 1994 08:49:37 GMT" only. The weekday must be there but is not
// checked against the date.
std::optional<std::filesystem::file_time_type> LerDataHttp(const std::string& texto) {
  static const char* const kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char semana[4] = {}, mes[4] = {}, zona[4] = {};
  int dia = 0, ano = 0, h = 0, m = 0, s = 0;
  // The width of 3 leaves room for the terminator in each 4-byte buffer.
  if (std::sscanf(texto.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s", semana, &dia, mes, &ano, &h,
                  &m, &s, zona) != 8 ||
      std::string(zona) != "GMT") {
    return std::nullopt;
  }
  // %d accepts a sign, so negatives can reach this point; they must be gone before the day is cast
  // to unsigned below.
  if (ano < kPrimeiroAno || ano > kUltimoAno || dia < 1 || dia > 31 || h < 0 || m < 0 || s < 0) {
    return std::nullopt;
  }
  int numeroMes = 0;
  for (int i = 0; i < 12; ++i) {
    if (std::string(mes) == kMeses[i]) numeroMes = i + 1;
  }
  const std::chrono::year_month_day data{std::chrono::year(ano),
                                         std::chrono::month(static_cast<unsigned>(numeroMes)),
                                         std::chrono::day(static_cast<unsigned>(dia))};
  // ok() refuses days the month lacks, such as 30 Feb. Second 60 is a leap second: 23:59:60
  // carries into 00:00:00 of the next day.
  if (numeroMes == 0 || !data.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  const auto sistema = std::chrono::sys_days(data) + std::chrono::hours(h) +
                       std::chrono::minutes(m) + std::chrono::seconds(s);
  // The file clock may count from another epoch than the system clock, hence the conversion.
  return std::filesystem::file_time_type::clock::from_sys(sistema);
}

// "bytes 0-499/1234" gives inicio 0, fim 499, total 1234. With "*" as the size, total keeps its
// default.
std::optional<FaixaConteudo> LerFaixaConteudo(const std::string& texto) {
  std::string_view t(texto);
  FaixaConteudo f;
  if (!Consumir(t, "bytes ")) return std::nullopt;
  const auto inicio = Numero(t);
  if (!inicio || !Consumir(t, "-")) return std::nullopt;
  const auto fim = Numero(t);
  if (!fim || !Consumir(t, "/")) return std::nullopt;
  f.inicio = *inicio;
  f.fim = *fim;
  if (!Consumir(t, "*")) {
    const auto total = Numero(t);
    if (!total) return std::nullopt;
    f.total = *total;
  }
  // fim is the last byte, inclusive, so it must be below the total: "bytes 0-499/499" is refused.
  if (!t.empty() || f.inicio > f.fim || (f.total >= 0 && f.fim >= f.total)) return std::nullopt;
  return f;
}

std::optional<std::int64_t> LerFaixaInsatisfeita(const std::string& texto) {
  std::string_view t(texto);
  if (!Consumir(t, "bytes */")) return std::nullopt;
  const auto total = Numero(t);
  if (!total || !t.empty()) return std::nullopt;
  return total;
}

std::string ResolverLocalizacao(const std::string& atual, const std::string& local) {
  const auto comecaCom = [](const std::string& s, const std::string& prefixo) {
    return Minusculas(s.substr(0, prefixo.size())) == prefixo;
  };
  if (comecaCom(local, "http://") || comecaCom(local, "https://")) return local;
  const auto doisPontos = local.find(':');
  const auto barra = local.find('/');
  // A colon before any slash ends a scheme; in "a/b:c" it is only part of a path.
  if (doisPontos != std::string::npos && (barra == std::string::npos || doisPontos < barra)) {
    return {};  // another scheme
  }
  const auto fimEsquema = atual.find("://");
  if (fimEsquema == std::string::npos) return {};
  const std::string esquema = atual.substr(0, fimEsquema);
  if (local.rfind("//", 0) == 0) return esquema + ":" + local;
  // The search starts after "://", so the slash found is the one that opens the path.
  const auto inicioCaminho = atual.find('/', fimEsquema + 3);
  const std::string origem = atual.substr(0, inicioCaminho);
  if (!local.empty() && local[0] == '/') return origem + local;
  std::string base = inicioCaminho == std::string::npos ? "/" : atual.substr(inicioCaminho);
  base = base.substr(0, base.find_first_of("?#"));
  return origem + base.substr(0, base.rfind('/') + 1) + local;
}

std::string OrigemUrl(const std::string& url) {
  const auto fimEsquema = url.find("://");
  if (fimEsquema == std::string::npos) return {};
  const std::string esquema = Minusculas(url.substr(0, fimEsquema));
  if (esquema != "http" && esquema != "https") return {};
  CredenciaisUrl c;
  const std::size_t inicio = LocalizarCredenciais(url, c) ? c.arroba + 1 : fimEsquema + 3;
  const auto fim = url.find_first_of("/?#", inicio);
  const std::string autoridade =
      Minusculas(url.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
  std::string host = autoridade;
  std::string_view porta;
  bool comPorta = false;
  // An IPv6 address has colons of its own, so a port is looked for only after the "]".
  if (!autoridade.empty() && autoridade[0] == '[') {
    const auto fecha = autoridade.find(']');
    if (fecha == std::string::npos) return {};
    host = autoridade.substr(0, fecha + 1);
    const std::string_view resto = std::string_view(autoridade).substr(fecha + 1);
    if (!resto.empty()) {
      if (resto[0] != ':') return {};
      porta = resto.substr(1);
      comPorta = true;
    }
  } else if (const auto doisPontos = autoridade.rfind(':'); doisPontos != std::string::npos) {
    host = autoridade.substr(0, doisPontos);
    porta = std::string_view(autoridade).substr(doisPontos + 1);
    comPorta = true;
  }
  if (host.empty()) return {};
  std::int64_t numero = esquema == "https" ? 443 : 80;
  // An empty port ("host:") keeps the scheme's default.
  if (comPorta && !porta.empty()) {
    const auto lido = Numero(porta);
    // Numero consumes the digits, so anything left in `porta` is junk: "80a" is refused.
    if (!lido || !porta.empty() || *lido < 1 || *lido > 65535) return {};
    numero = *lido;
  }
  return esquema + "://" + host + ":" + std::to_string(numero);
}

namespace {

bool CaractereDeToken(char c) {
  // The cast matters: isalnum is undefined for a negative char.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool CaractereDeToken68(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("-._~+/").find(c) != std::string_view::npos;
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Commas separate both challenges and parameters, so the "=" after a token tells them apart:
// `Basic realm="a, b", Digest qop=auth` gives Basic and Digest. One malformed piece discards the
// schemes already found too.
std::vector<std::string> EsquemasDeAutenticacao(std::string_view t) {
  std::vector<std::string> esquemas;
  std::size_t p = 0;
  auto pularEspacos = [&] {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  };
  bool dentroDeDesafio = false;  // an auth-param may follow
  while (true) {
    // Empty list elements are allowed: ", , Basic".
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == ',')) ++p;
    if (p >= t.size()) break;
    const std::size_t inicio = p;
    while (p < t.size() && CaractereDeToken(t[p])) ++p;
    if (p == inicio) return {};
    const std::string_view token = t.substr(inicio, p - inicio);
    const std::size_t aposToken = p;
    pularEspacos();
    if (p < t.size() && t[p] == '=') {
      // token "=" (token / quoted-string): a parameter of the challenge before it.
      if (!dentroDeDesafio) return {};
      ++p;
      pularEspacos();
      if (p < t.size() && t[p] == '"') {
        for (++p; p < t.size() && t[p] != '"'; ++p) {
          // An escaped quote does not close the string. A final backslash pushes p past the end,
          // which the check below catches.
          if (t[p] == '\\') ++p;
        }
        if (p >= t.size()) return {};  // never closed
        ++p;
      } else {
        const std::size_t valor = p;
        while (p < t.size() && CaractereDeToken(t[p])) ++p;
        if (p == valor) return {};
      }
      pularEspacos();
      if (p < t.size() && t[p] != ',') return {};
      continue;
    }
    // A scheme.
    if (std::ranges::none_of(esquemas,
                             [&](const std::string& e) { return IguaisSemCaixa(e, token); })) {
      esquemas.emplace_back(token);
    }
    dentroDeDesafio = true;
    // With no blank after the scheme, the top of the loop judges the next character: "Basic/x" is
    // refused there.
    if (p == aposToken || p >= t.size() || t[p] == ',') continue;
    // A token68 ("Negotiate YII...=") ends the challenge; anything else is its first parameter.
    std::size_t q = p;
    while (q < t.size() && CaractereDeToken68(t[q])) ++q;
    if (q == p) return {};
    while (q < t.size() && t[q] == '=') ++q;
    std::size_t depois = q;
    while (depois < t.size() && (t[depois] == ' ' || t[depois] == '\t')) ++depois;
    // Only a run that reaches a comma or the end is a token68. For `Basic realm="x"` the scan
    // stops at the quote, p stays on "realm", and the next turn reads it as a parameter.
    if (depois >= t.size() || t[depois] == ',') {
      p = depois;
      // No parameter may follow a token68, so a "name=value" after it is refused.
      dentroDeDesafio = false;
    }
  }
  return esquemas;
}

// False for every scheme when the header is malformed, since the list is then empty.
bool PedeEsquema(std::string_view desafios, std::string_view esquema) {
  return std::ranges::any_of(EsquemasDeAutenticacao(desafios),
                             [&](const std::string& e) { return IguaisSemCaixa(e, esquema); });
}

}  // namespace atualizador
