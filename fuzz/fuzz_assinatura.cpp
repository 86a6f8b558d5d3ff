// Reads arbitrary bytes as the publisher's signature file (first byte even) or as the setting's
// public keys (odd). A signature that is read is then verified over the input itself with a key
// of the same id, so that the library's checks of points and scalars see hostile values too:
// it must refuse, never accept, since the secret key of that one no longer exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Minisign.h"

using namespace atualizador;

namespace {
void Verificar(bool condicao) {
  if (!condicao) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const bool chaves = dados[0] & 1;
  const std::string_view texto(reinterpret_cast<const char*>(dados + 1), tamanho - 1);
  if (chaves) {
    try {
      Verificar(!LerChavesPublicas(texto).empty());
    } catch (const ErroAssinatura&) {
    }
    return 0;
  }
  Assinatura a;
  try {
    a = LerAssinatura(texto);
  } catch (const ErroAssinatura&) {
    return 0;
  }
  // The public key of a pair made once by minisign, whose secret key was thrown away.
  ChavePublica c;
  c.Id = a.Id;
  c.Chave = {0xd0, 0xc0, 0x3e, 0x6c, 0xf6, 0x94, 0xf7, 0x2c, 0x3c, 0x96, 0x3d,
             0xb4, 0x3e, 0x14, 0x75, 0x8c, 0xd6, 0xb1, 0x44, 0xe2, 0xc0, 0xb3,
             0x7b, 0xb3, 0xab, 0x75, 0x0e, 0x6e, 0xc2, 0x4d, 0xe5, 0x8e};
  bool aceita = true;
  try {
    VerificarAssinatura(texto, a, std::span<const ChavePublica>(&c, 1));
  } catch (const ErroAssinatura&) {
    aceita = false;
  }
  Verificar(!aceita);
  return 0;
}
