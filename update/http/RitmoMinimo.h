// The minimum pace of a transfer, one rule for every fetch of the update run (PoliticaHttp.h): the
// body bytes received over the last TempoSemDados seconds must average VelocidadeMinima a second. A
// server that sends a few bytes now and then never goes TempoSemDados without a byte, which is all
// the HTTP client itself watches, yet it cannot hold a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "Configuracao.h"

namespace atualizador {

class RitmoMinimo {
 public:
  using Relogio = std::chrono::steady_clock;

  // The transfer starts at `inicio`, with no byte received.
  explicit RitmoMinimo(const ConfiguracaoHttp& http, Relogio::time_point inicio = Relogio::now());

  // Whether the pace is still enough with `recebidos` body bytes received in all by `agora`
  // (never earlier than the previous call's). Called as often as the client reports
  // (ReceptorHttp::Continuar); before a whole window has passed it is always enough.
  bool Suficiente(std::int64_t recebidos, Relogio::time_point agora = Relogio::now());

  // Why a transfer stopped for its pace, in Portuguese: the cause of FalhaHttp::LentaDemais with
  // this detail, "transferência lenta demais (menos de N bytes/s em T s)".
  std::string Detalhe() const;
  std::string Causa() const;

 private:
  struct Amostra {
    Relogio::time_point quando;
    std::int64_t bytes;
  };

  long tempoSemDados_;
  long long velocidadeMinima_;
  std::deque<Amostra> amostras_;
};

}  // namespace atualizador
