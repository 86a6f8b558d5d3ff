#include "RitmoMinimo.h"

#include "ClienteHttp.h"

namespace atualizador {

RitmoMinimo::RitmoMinimo(const ConfiguracaoHttp& http, Relogio::time_point inicio)
    : tempoSemDados_(http.TempoSemDados), velocidadeMinima_(http.VelocidadeMinima) {
  amostras_.push_back({inicio, 0});
}

bool RitmoMinimo::Suficiente(std::int64_t recebidos, Relogio::time_point agora) {
  const auto janela = std::chrono::seconds(tempoSemDados_);
  // A sample every tenth of a second is enough, whatever the rate of calls.
  if (agora - amostras_.back().quando >= std::chrono::milliseconds(100)) {
    amostras_.push_back({agora, recebidos});
  }
  // The oldest sample kept is the last one at least a window old: the average covers the whole
  // window, and no more.
  while (amostras_.size() > 2 && amostras_[1].quando <= agora - janela) amostras_.pop_front();
  const Amostra& primeira = amostras_.front();
  if (primeira.quando > agora - janela) return true;
  const double segundos = std::chrono::duration<double>(agora - primeira.quando).count();
  const double velocidade = static_cast<double>(recebidos - primeira.bytes) / segundos;
  return velocidade >= static_cast<double>(velocidadeMinima_);
}

std::string RitmoMinimo::Detalhe() const {
  return "menos de " + std::to_string(velocidadeMinima_) + " bytes/s em " +
         std::to_string(tempoSemDados_) + " s";
}

std::string RitmoMinimo::Causa() const {
  return TextoFalhaHttp(FalhaHttp::LentaDemais, Detalhe());
}

}  // namespace atualizador
