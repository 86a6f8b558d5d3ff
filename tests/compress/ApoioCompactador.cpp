/*
 * Supports the compressor's tests by producing input, capturing the compressed bytes through
 * memory or a file, and inspecting the code tree. Both capture helpers build a fresh compressor,
 * so each result starts from a new tree and depends only on what the callback writes.
 */
#include "ApoioCompactador.h"

#include <gtest/gtest.h>

#include <fstream>

namespace atualizador::teste {

namespace fs = std::filesystem;

Bytes Conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void PorConteudo(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Codigo(const TZFCompactador& z, int s) {
  const auto& t = z.Arvore();
  std::string bits;
  // Climbs from the symbol's leaf to the root at index 0. Each bit goes in at the front, so the
  // text reads root first, with 0 for left and 1 for right.
  int n = z.Posicoes()[s];
  while (n != 0) {
    const int p = t[n].Pai;
    bits.insert(bits.begin(), t[p].Esq == n ? '0' : '1');
    n = p;
  }
  return bits;
}

std::string Invariantes(const TZFCompactador& z) {
  const auto& t = z.Arvore();
  const auto& pos = z.Posicoes();
  for (int s = 0; s < 256; ++s) {
    if (pos[s] != s + 255) return "aPosicao mudou no símbolo " + std::to_string(s);
  }
  if (t[0].Pai != 0) return "Pai da raiz não é 0";
  std::vector<int> visitas(511, 0);
  std::vector<int> pilha{0};
  // Indexes 0 to 254 are internal nodes and 255 to 510 are leaves. Stopping at a second visit also
  // ends the walk when links form a cycle.
  while (!pilha.empty()) {
    const int n = pilha.back();
    pilha.pop_back();
    if (n < 0 || n >= 511) return "índice fora da árvore";
    if (++visitas[n] > 1) return "nó alcançado duas vezes: " + std::to_string(n);
    if (n >= 255) {
      if (!t[n].Folha || t[n].Esq != -1 || t[n].Dir != -1 || t[n].Valor != n - 255)
        return "folha alterada: " + std::to_string(n);
      continue;
    }
    if (t[n].Folha || t[n].Valor != 0) return "nó interno alterado: " + std::to_string(n);
    for (int f : {t[n].Esq, t[n].Dir}) {
      if (f <= 0 || f >= 511) return "filho inválido em " + std::to_string(n);
      if (t[f].Pai != n) return "Pai de " + std::to_string(f) + " não confere";
      pilha.push_back(f);
    }
  }
  // A closed loop of nodes cut off from the root shows up only here, as zero visits.
  for (int n = 0; n < 511; ++n) {
    if (visitas[n] != 1) return "nó fora da árvore: " + std::to_string(n);
  }
  return "";
}

Bytes Gravar(const std::function<void(TZFCompactador&)>& escrever) {
  TZFCompactador z;
  EXPECT_TRUE(z.CreateStrem());
  escrever(z);
  z.WriteStream();
  // Copied before Close, so the result doesn't depend on the target afterwards.
  Bytes b = *z.Stream();
  z.Close();
  return b;
}

Bytes GravarArquivo(const std::function<void(TZFCompactador&)>& escrever) {
  DiretorioTemporario d;
  TZFCompactador z;
  z.SetFileName(d.Caminho() / "saida.dat");
  EXPECT_TRUE(z.CreateFile());
  escrever(z);
  EXPECT_TRUE(z.Close());
  EXPECT_FALSE(z.FalhaGravacao());
  return Conteudo(d.Caminho() / "saida.dat");
}

std::u16string Linhas(std::initializer_list<std::u16string_view> linhas) {
  std::u16string r;
  for (auto l : linhas) {
    r += l;
    r += u"\r\n";
  }
  return r;
}

std::u16string TextoAleatorio(std::mt19937& gen, std::size_t maximo) {
  std::u16string t(gen() % (maximo + 1), u' ');
  for (auto& c : t) {
    // Draws 1 to 255 and redraws CR and LF: the reference model's ReadLn stops at 0 or 13 and
    // drops 10, so those wouldn't come back within a line.
    do {
      c = static_cast<char16_t>(1 + gen() % 255);
    } while (c == u'\r' || c == u'\n');
  }
  return t;
}

}  // namespace atualizador::teste
