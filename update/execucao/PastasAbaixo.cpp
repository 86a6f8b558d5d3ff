/*
 * Opens folders below the install directory one level at a time, each through its parent's handle,
 * and keeps the handles in a map for later calls. Pasta fills the map; Aberta only reads it.
 */
#include "PastasAbaixo.h"

#include "Texto.h"

namespace atualizador {

CaminhoAbaixo DividirCaminho(const std::string& relativo) {
  const auto barra = relativo.rfind('/');
  if (barra == std::string::npos) return {"", CaminhoDeUtf8(relativo)};
  return {relativo.substr(0, barra), CaminhoDeUtf8(relativo.substr(barra + 1))};
}

const PastaSemLigacao* PastasAbaixo::Pasta(const std::string& relativo, bool criar,
                                           std::error_code& ec) {
  ec.clear();
  if (relativo.empty()) return &instalacao_;
  if (const auto i = abaixo_.find(relativo); i != abaixo_.end()) return &i->second;
  const CaminhoAbaixo c = DividirCaminho(relativo);
  // "WhatsApp/locales" asks for "WhatsApp", which asks for "", the install directory, where the
  // recursion ends.
  const PastaSemLigacao* acima = Pasta(c.pasta, criar, ec);
  if (acima == nullptr) return nullptr;
  PastaSemLigacao pasta = acima->Subpasta(c.nome, criar, ec);
  if (!pasta) return nullptr;
  // std::map never moves its nodes, so pointers handed out earlier survive later insertions.
  return &abaixo_.emplace(relativo, std::move(pasta)).first->second;
}

const PastaSemLigacao* PastasAbaixo::Aberta(const std::string& relativo) const {
  if (relativo.empty()) return &instalacao_;
  const auto i = abaixo_.find(relativo);
  return i == abaixo_.end() ? nullptr : &i->second;
}

}  // namespace atualizador
