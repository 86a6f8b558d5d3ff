#include "ArquivoTemporario.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "Plataforma.h"

namespace atualizador {

namespace fs = std::filesystem;

ArquivoTemporario::ArquivoTemporario(fs::path destino) : destino_(std::move(destino)) {
  EscolherNome();
}

void ArquivoTemporario::EscolherNome() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  const fs::path dir = destino_.parent_path();
  for (;;) {
    char sufixo[24];
    std::snprintf(sufixo, sizeof sufixo, ".%012llx.parcial",
                  static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
    fs::path nome = fs::path(u8".") += destino_.filename();
    nome += sufixo;
    caminho_ = dir / nome;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(caminho_, ec))) break;
  }
}

bool ArquivoTemporario::Criar(std::error_code& ec) {
  for (int tentativa = 0;; ++tentativa) {
    if (CriarArquivoExclusivo(caminho_, destino_, ec)) return true;
    if (ec != std::errc::file_exists) return false;
    if (tentativa == 8) {
      alheio_ = true;  // the name is someone else's file: not ours to remove
      return false;
    }
    EscolherNome();
  }
}

ArquivoTemporario::~ArquivoTemporario() {
  if (!confirmado_) Descartar();
}

void ArquivoTemporario::Confirmar() {
  // A file whose data did not reach the disk is not put in place of the old one.
  if (!SincronizarArquivo(caminho_)) {
    throw fs::filesystem_error("não foi possível gravar o arquivo no disco", caminho_,
                               std::make_error_code(std::errc::io_error));
  }
  SubstituirArquivo(caminho_, destino_);
  confirmado_ = true;
}

void ArquivoTemporario::Descartar() noexcept {
  if (alheio_) return;
  std::error_code ec;
  fs::remove(caminho_, ec);
}

}  // namespace atualizador
