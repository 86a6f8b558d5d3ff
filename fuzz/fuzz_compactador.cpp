// Decodes arbitrary bytes through a memory source and compares every result with the literal
// model of the format (tests/compress/ReferenciaCompactador.h): same characters, same texts,
// same end of source, same tree. The first input byte chooses the mix of Read, ReadLn and
// ReadTAB (and whether CriarArvore is called now and then); the rest is the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CompactadorTexto.h"
#include "ReferenciaCompactador.h"

using atualizador::TZFCompactador;
using atualizador::teste::ArvoresIguais;
using atualizador::teste::ReferenciaCompactador;

namespace {
void Verificar(bool condicao) {
  if (!condicao) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const std::uint8_t mistura = dados[0];
  const std::vector<std::uint8_t> fonte(dados + 1, dados + tamanho);

  TZFCompactador z;
  Verificar(z.OpenStream(fonte));
  ReferenciaCompactador ref;
  ref.Abrir(fonte);
  Verificar(z.Eof() == ref.FEof);

  // Every operation takes at least one bit, so the source ends after at most 8 bytes per
  // byte of input; a few operations more check what comes after the end.
  int depoisDoFim = 0;
  for (unsigned i = 0; depoisDoFim < 3; ++i) {
    if (ref.FEof) ++depoisDoFim;
    if ((mistura & 0x80) && i % 17 == 16) {
      z.CriarArvore();
      ref.CriarArvore();
    }
    unsigned op = mistura & 3;
    if (op == 3) op = (mistura >> (2 + i % 3 * 2)) % 3;
    switch (op) {
      case 0:
        Verificar(z.ReadLn() == ref.ReadLn());
        break;
      case 1:
        Verificar(z.ReadTAB() == ref.ReadTAB());
        break;
      default:
        Verificar(z.Read() == ref.Read());
        break;
    }
    Verificar(z.Eof() == ref.FEof);
  }
  Verificar(ArvoresIguais(z.Arvore().data(), ref.tree));
  z.Close();
  return 0;
}
