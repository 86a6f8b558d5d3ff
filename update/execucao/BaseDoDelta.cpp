#include "BaseDoDelta.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace atualizador {

struct BaseDoDelta::Estado {
  // Small enough that the delta starts soon after the first piece.
  static constexpr std::int64_t kPedaco = 1 << 20;

  ArquivoAberto arquivo;
  std::int64_t tamanho = 0;
  std::unique_ptr<char[]> dados;

  std::mutex mutex;
  std::condition_variable mudou;
  std::atomic<std::int64_t> lidos{0};  // written by the reader, after the bytes
  bool falhou = false;                 // the reader stopped before the end
  bool parar = false;
  std::optional<DigestoSha256> digesto;  // by the hasher, once it has seen the end

  std::thread leitor;
  std::thread conferente;

  void Ler() {
    std::int64_t n = 0;
    while (n < tamanho) {
      {
        std::lock_guard lock(mutex);
        if (parar) break;
      }
      const auto pedaco = static_cast<std::size_t>(std::min(tamanho - n, kPedaco));
      const std::int64_t k = arquivo.LerEm(n, dados.get() + n, pedaco);
      if (k <= 0) break;
      n += k;
      std::lock_guard lock(mutex);
      lidos.store(n, std::memory_order_release);
      mudou.notify_all();
    }
    std::lock_guard lock(mutex);
    falhou = n != tamanho;
    mudou.notify_all();
  }

  void Conferir() {
    atualizador::Sha256 sha;
    std::int64_t feitos = 0;
    for (;;) {
      std::int64_t n = 0;
      {
        std::unique_lock lock(mutex);
        mudou.wait(lock, [&] {
          return parar || falhou || lidos.load(std::memory_order_acquire) > feitos ||
                 feitos == tamanho;
        });
        if (parar || falhou) return;
        n = lidos.load(std::memory_order_acquire);
      }
      sha.Adicionar(dados.get() + feitos, static_cast<std::size_t>(n - feitos));
      feitos = n;
      if (feitos == tamanho) break;
    }
    const DigestoSha256 d = sha.Final();
    std::lock_guard lock(mutex);
    digesto = d;
    mudou.notify_all();
  }
};

BaseDoDelta::BaseDoDelta(ArquivoAberto arquivo, std::int64_t tamanho)
    : estado_(std::make_unique<Estado>()) {
  Estado& e = *estado_;
  e.arquivo = std::move(arquivo);
  e.tamanho = std::max<std::int64_t>(tamanho, 0);
  e.dados.reset(new char[static_cast<std::size_t>(std::max<std::int64_t>(e.tamanho, 1))]);
  e.leitor = std::thread([&e] { e.Ler(); });
  try {
    e.conferente = std::thread([&e] { e.Conferir(); });
  } catch (...) {
    {
      std::lock_guard lock(e.mutex);
      e.parar = true;
    }
    e.leitor.join();
    throw;
  }
}

BaseDoDelta::~BaseDoDelta() {
  Estado& e = *estado_;
  {
    std::lock_guard lock(e.mutex);
    e.parar = true;
    e.mudou.notify_all();
  }
  e.leitor.join();
  e.conferente.join();
}

std::string_view BaseDoDelta::Bytes() const {
  return {estado_->dados.get(), static_cast<std::size_t>(estado_->tamanho)};
}

bool BaseDoDelta::Esperar(std::int64_t n) {
  Estado& e = *estado_;
  if (n <= e.lidos.load(std::memory_order_acquire)) return true;
  if (n > e.tamanho) return false;
  std::unique_lock lock(e.mutex);
  e.mudou.wait(lock, [&] { return e.falhou || e.lidos.load(std::memory_order_acquire) >= n; });
  return e.lidos.load(std::memory_order_acquire) >= n;
}

std::optional<DigestoSha256> BaseDoDelta::Sha256() {
  Estado& e = *estado_;
  std::unique_lock lock(e.mutex);
  e.mudou.wait(lock, [&] { return e.falhou || e.digesto.has_value(); });
  return e.digesto;
}

}  // namespace atualizador
