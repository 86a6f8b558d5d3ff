// The minimum pace of a transfer, on a clock of its own: the average of the last window of the
// no-data time against the configured minimum, and the cause it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "Configuracao.h"
#include "RitmoMinimo.h"

namespace atualizador {
namespace {

// The pace rule on its own, on a clock of its own: with a window of 3 s and a minimum of
// 100 bytes/s, each way of sending is reported every `passo` ms up to 20 s, and found too slow
// at the first report whose last 3 s averaged less (never before a whole window has passed).
TEST(RitmoMinimo, MediaDaUltimaJanela) {
  using Relogio = RitmoMinimo::Relogio;
  struct Caso {
    const char* nome;
    int passo;                                      // ms between reports
    std::function<std::int64_t(int ms)> recebidos;  // bytes received in all by then
    int lentoEm;                                    // ms of the first refusal; -1: none
  };
  const std::vector<Caso> casos = {
      {"2 bytes/s", 100, [](int ms) { return ms / 500; }, 3000},
      {"rápido", 100, [](int ms) { return ms; }, -1},
      {"exatamente o mínimo", 100, [](int ms) { return ms / 10; }, -1},
      {"nada antes de uma janela inteira", 100, [](int ms) { return ms < 2900 ? 0 : ms; }, -1},
      {"rajada no início, depois nada", 100, [](int ms) { return ms == 0 ? 0 : 10000; }, 3100},
      // 50 bytes a second in bursts, once a second: the bursts never let 3 s go without a byte.
      {"rajadas escassas", 100, [](int ms) { return (ms / 1000) * 50; }, 3000},
      {"relatos espaçados", 5000, [](int ms) { return ms; }, -1},
      {"rápido que para", 100, [](int ms) { return std::min(ms, 8000); }, 10800},
  };
  ConfiguracaoHttp http;
  http.TempoSemDados = 3;
  http.VelocidadeMinima = 100;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const Relogio::time_point inicio{};
    RitmoMinimo ritmo(http, inicio);
    int lentoEm = -1;
    for (int ms = c.passo; ms <= 20000 && lentoEm < 0; ms += c.passo) {
      if (!ritmo.Suficiente(c.recebidos(ms), inicio + std::chrono::milliseconds(ms))) {
        lentoEm = ms;
      }
    }
    EXPECT_EQ(lentoEm, c.lentoEm);
  }
  EXPECT_EQ(RitmoMinimo(http).Causa(), "transferência lenta demais (menos de 100 bytes/s em 3 s)");
}

}  // namespace
}  // namespace atualizador
