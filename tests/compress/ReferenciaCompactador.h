// A slow, literal model of the compressed text format, written step by step from the format's
// description: the code of a symbol as a text of "0" and "1", one byte at a time, the bit reader
// with its byte count and end flag. The fast component must give the same bytes and the same
// characters; the tests and the fuzz target compare the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CompactadorTexto.h"

namespace atualizador::teste {

class ReferenciaCompactador {
 public:
  ReferenciaCompactador() { CriarArvore(); }

  void CriarArvore() {
    for (int i = 0; i <= 254; ++i) {
      tree[i].Esq = 2 * i + 1;
      tree[i].Dir = 2 * i + 2;
      tree[i].Valor = 0;
      tree[i].Folha = false;
    }
    for (int i = 1; i <= 510; ++i) {
      tree[i].Pai = (i - 1) / 2;
      if (i >= 255) {
        tree[i].Valor = static_cast<char16_t>(i - 255);
        tree[i].Esq = -1;
        tree[i].Dir = -1;
        tree[i].Folha = true;
      }
    }
    tree[0].Pai = 0;
    CBit = 0;
    NLidos = 0;
    P = 0;
    FEof = false;
  }

  void AjustarArvore(int a) {
    for (;;) {
      int b = tree[a].Pai;
      if (b == 0) return;
      int c = tree[b].Pai;
      int e;
      if (tree[c].Esq == b) {
        e = tree[c].Dir;
        tree[c].Dir = a;
      } else {
        e = tree[c].Esq;
        tree[c].Esq = a;
      }
      if (tree[b].Esq == a)
        tree[b].Esq = e;
      else
        tree[b].Dir = e;
      tree[e].Pai = b;
      tree[a].Pai = c;
      a = c;
      if (a == 0) return;
    }
  }

  // --- writing: `saida` receives the bytes.
  void Write(char16_t ch) {
    int s = ch % 256;
    std::string texto;
    int n = s + 255;
    while (n != 0) {
      int p = tree[n].Pai;
      texto.insert(texto.begin(), tree[p].Esq == n ? '0' : '1');
      n = p;
    }
    for (char c : texto) {
      NBit = static_cast<std::uint8_t>(NBit * 2);
      if (c == '1') NBit = static_cast<std::uint8_t>(NBit + 1);
      if (++CBit == 8) {
        saida.push_back(NBit);
        NBit = 0;
        CBit = 0;
      }
    }
    AjustarArvore(s + 255);
  }
  void Preencher() {
    if (CBit == 0) return;
    while (CBit < 8) {
      NBit = static_cast<std::uint8_t>(NBit * 2);
      ++CBit;
    }
    saida.push_back(NBit);
    CBit = 0;
  }

  // --- reading from `fonte`, whose size is taken by Abrir.
  void Abrir(std::vector<std::uint8_t> bytes) {
    fonte = std::move(bytes);
    posicao = 0;
    FSize = static_cast<std::int64_t>(fonte.size());
    CriarArvore();
    FEof = FSize == 0;
  }
  bool LerBit() {
    if (CBit == 0) {
      NLidos = 0;
      if (posicao < fonte.size()) {
        NBit = fonte[posicao++];
        NLidos = 1;
      }
      CBit = 8;
      FSize -= NLidos;
      FEof = NLidos == 0 || FSize <= 0;
      if (FEof) {
        CBit = 0;
        return false;
      }
    }
    static constexpr std::uint32_t kMascara[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    bool bit = (NBit & kMascara[CBit]) != 0;
    --CBit;
    return bit;
  }
  char16_t Read() {
    do {
      bool bit = LerBit();
      P = bit ? tree[P].Dir : tree[P].Esq;
      if (tree[P].Folha) {
        char16_t r = (FSize == 0 && !bit) ? u'\0' : tree[P].Valor;
        AjustarArvore(P);
        P = 0;
        return r;
      }
    } while (!FEof);
    return u'\0';
  }
  std::u16string ReadLn() {
    std::u16string t;
    while (!FEof) {
      char16_t c = Read();
      if (c == 0 || c == 13) break;
      if (c == 10) continue;
      t.push_back(c);
    }
    return t;
  }
  std::u16string ReadTAB() {
    std::u16string t;
    while (!FEof) {
      char16_t c = Read();
      if (c == 0 || c == 9) break;
      t.push_back(c);
    }
    return t;
  }

  TNoArvore tree[511];
  std::vector<std::uint8_t> saida;
  std::vector<std::uint8_t> fonte;
  std::size_t posicao = 0;
  std::int64_t FSize = 0;
  std::uint8_t NBit = 0;
  int CBit = 0;
  int NLidos = 0;
  int P = 0;
  bool FEof = true;
};

inline bool ArvoresIguais(const TNoArvore* a, const TNoArvore* b) {
  for (int i = 0; i < 511; ++i) {
    if (a[i].Pai != b[i].Pai || a[i].Esq != b[i].Esq || a[i].Dir != b[i].Dir ||
        a[i].Valor != b[i].Valor || a[i].Folha != b[i].Folha)
      return false;
  }
  return true;
}

}  // namespace atualizador::teste
