// SHA-256 as the manifest and the run use it: of a text, fed in pieces, and of a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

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

}  // namespace
}  // namespace atualizador
