#include "ArquivoTemporario.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>

#include "Plataforma.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

std::mutex gMutexGancho;

std::function<void(const fs::path&)>& Gancho() {
  static std::function<void(const fs::path&)> gancho;
  return gancho;
}

}  // namespace

void DefinirAposCriarExclusivo(std::function<void(const fs::path&)> gancho) {
  const std::lock_guard trava(gMutexGancho);
  Gancho() = std::move(gancho);
}

void AposCriarExclusivo(const fs::path& caminho) {
  std::function<void(const fs::path&)> gancho;
  {
    const std::lock_guard trava(gMutexGancho);
    gancho = Gancho();
  }
  if (gancho) gancho(caminho);
}

ArquivoTemporario::ArquivoTemporario(fs::path destino) : destino_(std::move(destino)) {
  const fs::path pasta = destino_.parent_path();
  pasta_ = PastaSemLigacao::Abrir(pasta.empty() ? fs::path(".") : pasta, erroPasta_);
  EscolherNome();
}

void ArquivoTemporario::EscolherNome() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  for (;;) {
    char sufixo[24];
    std::snprintf(sufixo, sizeof sufixo, ".%012llx.parcial",
                  static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
    nome_ = fs::path(u8".") += destino_.filename();
    nome_ += sufixo;
    caminho_ = destino_.parent_path() / nome_;
    if (!pasta_ || !pasta_.Consultar(nome_).Existe()) break;
  }
}

bool ArquivoTemporario::Criar(std::error_code& ec) {
  ec.clear();
  if (arquivo_) return true;
  if (!pasta_) {
    ec = erroPasta_;
    return false;
  }
  for (int tentativa = 0; !arquivo_; ++tentativa) {
    arquivo_ = pasta_.Criar(nome_, ec);
    if (arquivo_) break;
    // A name taken meanwhile is someone else's file: not ours to touch, a fresh one is chosen.
    if (ec != std::errc::file_exists || tentativa == 8) return false;
    EscolherNome();
  }
  AposCriarExclusivo(caminho_);
  if (!DarAtributosDoModelo(pasta_, destino_.filename(), arquivo_, ec)) {
    pasta_.RemoverAberto(arquivo_, nome_);
    arquivo_.Fechar();
    return false;
  }
  return true;
}

ArquivoTemporario::~ArquivoTemporario() {
  if (!confirmado_) Descartar();
}

void ArquivoTemporario::Confirmar() {
  std::error_code ec;
  if (!arquivo_) {
    if (!pasta_) {
      throw fs::filesystem_error("não foi possível abrir a pasta do arquivo", caminho_, destino_,
                                 erroPasta_);
    }
    // Only the file made by Criar, through its handle, ever takes the destination's place.
    throw fs::filesystem_error("não foi possível pôr o arquivo no lugar", caminho_, destino_,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // A file whose data did not reach the disk is not put in place of the old one.
  if (!arquivo_.Sincronizar()) {
    throw fs::filesystem_error("não foi possível gravar o arquivo no disco", caminho_,
                               std::make_error_code(std::errc::io_error));
  }
  const fs::path nomeDestino = destino_.filename();
  if (!PrepararSubstituicao(pasta_, nomeDestino, arquivo_, ec) ||
      !pasta_.RenomearAberto(arquivo_, nome_, pasta_, nomeDestino, ec)) {
    throw fs::filesystem_error("não foi possível pôr o arquivo no lugar", caminho_, destino_, ec);
  }
  confirmado_ = true;
  arquivo_.Fechar();  // its data is on the disk already
}

void ArquivoTemporario::Descartar() noexcept {
  try {
    if (arquivo_) {
      pasta_.RemoverAberto(arquivo_, nome_);
      arquivo_.Fechar();
    }
  } catch (...) {
  }
}

}  // namespace atualizador
