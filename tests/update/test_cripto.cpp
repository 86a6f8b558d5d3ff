// SHA-256 as the manifest and the run use it: of a text, fed in pieces (also on a thread of its
// own), and of a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ArquivosDeTeste.h"
#include "Cripto.h"
#include "DiretorioTemporario.h"

namespace atualizador {
namespace {

using teste::DiretorioTemporario;

TEST(Sha256, AosPedacosComoInteiro) {
  EXPECT_EQ(Hexadecimal(CalcularSha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string grande;
  for (int i = 0; i < 300000; ++i) grande += static_cast<char>(i * 7 % 251);
  Sha256 sha;
  for (size_t i = 0; i < grande.size(); i += 1 + i % 4097) {
    sha.Adicionar(grande.substr(i, 1 + i % 4097));
  }
  EXPECT_EQ(sha.Final(), CalcularSha256(grande));
  // Final starts again.
  sha.Adicionar("abc");
  EXPECT_EQ(sha.Final(), CalcularSha256("abc"));

  DiretorioTemporario dir;
  teste::Escrever(dir.Caminho() / "f", grande);
  std::int64_t tamanho = -1;
  EXPECT_EQ(CalcularSha256DeArquivo(dir.Caminho() / "f", &tamanho), CalcularSha256(grande));
  EXPECT_EQ(tamanho, static_cast<std::int64_t>(grande.size()));
  EXPECT_THROW(CalcularSha256DeArquivo(dir.Caminho() / "ausente"), std::runtime_error);
}

// On a thread of its own: the same digest, whatever the pieces (across its own 1 MiB pieces,
// and more of them than it lets wait), nothing added, or one byte.
TEST(Sha256, AoLadoComoInteiro) {
  std::string grande;
  for (int i = 0; i < (7 << 20) + 3; ++i) grande += static_cast<char>(i * 13 % 253);
  for (const std::size_t pedaco : {std::size_t{1000003}, std::size_t{1} << 20, grande.size()}) {
    SCOPED_TRACE(pedaco);
    Sha256AoLado sha;
    for (std::size_t i = 0; i < grande.size(); i += pedaco) {
      const std::string_view p = std::string_view(grande).substr(i, pedaco);
      sha.Adicionar(p.data(), p.size());
    }
    EXPECT_EQ(sha.Final(), CalcularSha256(grande));
  }
  EXPECT_EQ(Sha256AoLado().Final(), CalcularSha256(""));
  Sha256AoLado um;
  um.Adicionar("x", 1);
  EXPECT_EQ(um.Final(), CalcularSha256("x"));
  // Let go of without Final: its thread ends with it.
  Sha256AoLado largado;
  largado.Adicionar(grande.data(), grande.size());
}

}  // namespace
}  // namespace atualizador
