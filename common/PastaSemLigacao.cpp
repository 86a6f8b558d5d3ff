// What a folder opened without following links does the same way on every system, over the
// platform's own calls (pasta_posix.cpp, pasta_windows.cpp).
#include "PastaSemLigacao.h"

#include <random>
#include <type_traits>

namespace atualizador {

namespace fs = std::filesystem;

// Compares native characters, wide on Windows, so no conversion can alter the name. Only an exact
// "." or ".." is refused: "..a" passes, while "a:b" and "a/b" fail in the loop on every system.
bool NomeSimples(const fs::path& nome) {
  const auto& s = nome.native();
  using C = std::remove_cvref_t<decltype(s[0])>;
  if (s.empty() || s == fs::path(".").native() || s == fs::path("..").native()) return false;
  for (const C c : s) {
    if (c == C('/') || c == C('\\') || c == C(':') || c == C(0)) return false;
  }
  return true;
}

// Closes its own file before taking the other's, and leaves -1 there so that one descriptor is
// never closed twice. Without the self-test, assigning an object to itself would close the file it
// should keep.
ArquivoAberto& ArquivoAberto::operator=(ArquivoAberto&& outro) noexcept {
  if (this != &outro) {
    Fechar();
    alca_ = outro.alca_;
    outro.alca_ = -1;
  }
  return *this;
}

PastaSemLigacao::PastaSemLigacao(PastaSemLigacao&& outra) noexcept
    : alca_(outra.alca_), caminho_(std::move(outra.caminho_)) {
  outra.alca_ = -1;
}

PastaSemLigacao& PastaSemLigacao::operator=(PastaSemLigacao&& outra) noexcept {
  if (this != &outra) {
    Fechar();
    alca_ = outra.alca_;
    caminho_ = std::move(outra.caminho_);
    outra.alca_ = -1;
  }
  return *this;
}

// A missing file and a failure both give nullopt, so callers tell them apart by ec; an empty file
// gives an empty string.
std::optional<std::string> PastaSemLigacao::LerTexto(const fs::path& nome, std::size_t limite,
                                                     std::error_code& ec) const {
  ArquivoAberto f = AbrirLeitura(nome, ec);
  if (!f) {
    if (ec == std::errc::no_such_file_or_directory) ec.clear();
    return std::nullopt;
  }
  const std::int64_t tamanho = f.Tamanho();
  if (tamanho < 0) {
    ec = std::make_error_code(std::errc::io_error);
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(tamanho) > limite) {
    ec = std::make_error_code(std::errc::file_too_large);
    return std::nullopt;
  }
  std::string texto;
  char bloco[4096];
  for (;;) {
    const std::int64_t n = f.Ler(bloco, sizeof bloco);
    if (n < 0) {
      ec = std::make_error_code(std::errc::io_error);
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow after its size was checked, so the bytes received are counted too. With a
    // limit of 5000, a first block of 4096 passes and a second of 905 makes 5001 and is refused;
    // exactly 5000 is accepted.
    if (texto.size() + static_cast<std::size_t>(n) > limite) {
      ec = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  return texto;
}

bool PastaSemLigacao::GravarTexto(const fs::path& nome, const std::string& texto,
                                  std::error_code& ec, unsigned modo) const {
  std::random_device rd;
  for (int tentativa = 0; tentativa < 16; ++tentativa) {
    // For "manifesto.versao" this gives a name like ".manifesto.versao.123.tmp".
    fs::path temporario = fs::path(".") += nome;
    temporario += "." + std::to_string(rd()) + ".tmp";
    ArquivoAberto f = Criar(temporario, ec, modo);
    if (!f) {
      // Only a name already taken is worth another random number; any other error would recur.
      if (ec == std::errc::file_exists) continue;
      return false;
    }
    // Flushed before the rename, so that the final name does not come to stand for data still
    // unwritten.
    if (!f.Escrever(texto) || !f.Sincronizar()) {
      ec = std::make_error_code(std::errc::io_error);
      RemoverAberto(f, temporario);
      return false;
    }
    // The file stays open here because the rename checks the name against this handle.
    if (!RenomearAberto(f, temporario, *this, nome, ec)) {
      RemoverAberto(f, temporario);
      return false;
    }
    if (!f.Fechar()) {
      ec = std::make_error_code(std::errc::io_error);
      return false;
    }
    return true;
  }
  // All 16 names were taken; ec still holds file_exists from the last attempt.
  return false;
}

}  // namespace atualizador
