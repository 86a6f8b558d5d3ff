// Reads arbitrary bytes as a manifest. The format has one spelling for each manifest, so one
// that is accepted must be written back to the very same bytes, and each of its paths found;
// each delta under its file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Manifesto.h"

using atualizador::ErroManifesto;
using atualizador::Manifesto;

namespace {
void Verificar(bool condicao) {
  if (!condicao) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  Manifesto m;
  try {
    m = atualizador::LerManifesto(texto);
  } catch (const ErroManifesto&) {
    return 0;
  }
  Verificar(atualizador::EscreverManifesto(m) == texto);
  for (const auto& a : m.Arquivos) {
    Verificar(m.Procurar(a.Caminho) == &a);
    // A delta is found by its base, under its own file, and is no file of the manifest.
    for (const auto& d : a.Deltas) {
      Verificar(a.DeltaDe(d.Base, d.Forma) == &d);
      Verificar(m.Procurar(atualizador::CaminhoDoDelta(a.Caminho, d.Base, d.Forma)) == nullptr);
    }
  }
  return 0;
}
