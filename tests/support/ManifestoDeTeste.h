// For the tests of the signed manifest: a small manifest as a publisher writes it, two key pairs
// made by minisign, and the edits of a text that the tampering cases share.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "AssinaturasDeTeste.h"
#include "DiretorioTemporario.h"

namespace atualizador::teste {

// Version 2026121401, valid until 2027-01-14: the executable ("abc") and an empty library.
inline const std::string kManifestoDeTeste =
    "versao 2026121401\n"
    "expira 2027-01-14T00:00:00Z\n"
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad 3 download/vadadi/"
    "REZERODuzozi.exe\n"
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0 download/dll/"
    "libmysql.dll\n";

// Replaces the first occurrence of `de` in `texto`.
inline std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const size_t p = texto.find(de);
  if (p == std::string::npos) throw std::logic_error("texto sem " + de);
  return texto.replace(p, de.size(), para);
}

// Line `n` of `texto` (from 0), without its end.
inline std::string Linha(const std::string& texto, int n) {
  size_t inicio = 0;
  for (int i = 0; i < n; ++i) inicio = texto.find('\n', inicio) + 1;
  return texto.substr(inicio, texto.find('\n', inicio) - inicio);
}

// Two key pairs, a and b, made once for each suite of tests rather than for each test (minisign
// takes a moment each).
class DuasChaves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new DiretorioTemporario;
    a = new ParDeChaves(GerarChaves(dir->Caminho(), "a"));
    b = new ParDeChaves(GerarChaves(dir->Caminho(), "b"));
  }
  static void TearDownTestSuite() {
    delete a;
    delete b;
    delete dir;
    a = b = nullptr;
    dir = nullptr;
  }

  static inline DiretorioTemporario* dir = nullptr;
  static inline ParDeChaves* a = nullptr;
  static inline ParDeChaves* b = nullptr;
};

}  // namespace atualizador::teste
