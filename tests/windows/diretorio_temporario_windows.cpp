// DiretorioTemporario on Windows: a fresh directory under the system's temporary directory,
// created with a random name (there is no mkdtemp).
#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <system_error>

#include "DiretorioTemporario.h"
#include "Texto.h"

namespace atualizador::teste {

namespace fs = std::filesystem;

DiretorioTemporario::DiretorioTemporario() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    const fs::path p =
        fs::temp_directory_path() / ("atualizador-teste-" + std::to_string(gen() % 1000000000));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      caminho_ = p;
      return;
    }
  }
  throw std::runtime_error("não consegui criar um diretório temporário");
}

DiretorioTemporario::~DiretorioTemporario() {
  std::error_code ec;
  fs::remove_all(caminho_, ec);
}

std::vector<std::string> DiretorioTemporario::Nomes() const {
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(caminho_))
    nomes.push_back(Utf8DeCaminho(e.path().filename()));
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

}  // namespace atualizador::teste
