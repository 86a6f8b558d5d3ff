// Coding and decoding 1 MiB of Portuguese text (Latin-1 accents included) through memory
// streams. Bytes processed = characters of text, CR LF included.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "CompactadorTexto.h"

using namespace atualizador;

namespace {

constexpr std::size_t kTamanho = 1 << 20;

const std::vector<std::u16string>& Linhas() {
  static const std::vector<std::u16string> linhas = [] {
    const std::u16string palavras[] = {
        u"atualização", u"parâmetros", u"configuração", u"conexão", u"não",
        u"está",        u"município",  u"São",          u"João",    u"Paraná",
        u"preço",       u"ação",       u"informações",  u"você",    u"é",
        u"à",           u"após",       u"código",       u"empresa", u"unidade",
        u"servidor",    u"arquivo",    u"banco",        u"dados",   u"de",
        u"da",          u"do",         u"para",         u"com",     u"uma",
        u"o",           u"a",          u"que",          u"em",      u"os",
        u"as",          u"Vadadi",     u"ZELMOR",       u"R$",      u"123,45",
        u"2024",        u"nº",         u"Güiça",        u"coração", u"pão",
        u"órgão",       u"tênis",      u"Ñandu"};
    const std::u16string pontuacao[] = {u" ", u" ", u" ", u" ", u", ", u". ", u"; ", u" - "};
    std::mt19937 gen(2024);
    std::vector<std::u16string> r;
    std::size_t total = 0;
    while (total < kTamanho) {
      std::u16string linha;
      const std::size_t alvo = 20 + gen() % 100;
      while (linha.size() < alvo) {
        linha += palavras[gen() % std::size(palavras)];
        linha += pontuacao[gen() % std::size(pontuacao)];
      }
      if (total + linha.size() + 2 > kTamanho) linha.resize(kTamanho - total - 2);
      total += linha.size() + 2;
      r.push_back(std::move(linha));
    }
    return r;
  }();
  return linhas;
}

TMemoryStream Codificar() {
  TZFCompactador z;
  z.CreateStrem();
  for (const auto& l : Linhas()) z.WriteLn(l);
  z.WriteStream();
  TMemoryStream b = *z.Stream();
  z.Close();
  return b;
}

void BM_Codificar(benchmark::State& state) {
  std::size_t comprimido = 0;
  for (auto _ : state) {
    const TMemoryStream b = Codificar();
    comprimido = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTamanho));
  state.counters["comprimido_%"] = 100.0 * static_cast<double>(comprimido) / kTamanho;
}
BENCHMARK(BM_Codificar)->Unit(benchmark::kMillisecond);

void BM_Decodificar(benchmark::State& state) {
  const TMemoryStream b = Codificar();
  std::size_t linhas = 0;
  for (auto _ : state) {
    TZFCompactador z;
    z.OpenStream(b);
    linhas = 0;
    while (!z.Eof()) {
      std::u16string l = z.ReadLn();
      benchmark::DoNotOptimize(l.data());
      ++linhas;
    }
    z.Close();
  }
  if (linhas < Linhas().size()) state.SkipWithError("linhas perdidas na decodificação");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTamanho));
}
BENCHMARK(BM_Decodificar)->Unit(benchmark::kMillisecond);

void BM_DecodificarPorCaractere(benchmark::State& state) {
  const TMemoryStream b = Codificar();
  for (auto _ : state) {
    TZFCompactador z;
    z.OpenStream(b);
    while (!z.Eof()) benchmark::DoNotOptimize(z.Read());
    z.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTamanho));
}
BENCHMARK(BM_DecodificarPorCaractere)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
