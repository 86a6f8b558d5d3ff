#include "VetorDeSufixos.h"

#include <algorithm>
#include <stdexcept>

namespace atualizador {

namespace {

using Posicao = std::int32_t;
constexpr Posicao kVazio = -1;

// Induced sorting over `s` (n symbols in [0, k)), with a sentinel after its end that is smaller
// than every symbol and not stored: the sentinel's suffix, always the first, is left out of
// `sa`. A suffix is S-type when it is smaller than the one after it, L-type otherwise; an
// LMS position is an S-type one after an L-type one. Sorting the LMS positions first lets the
// order of every other suffix be induced from them in two passes over `sa`.
template <typename Simbolo>
class Ordenacao {
 public:
  Ordenacao(const Simbolo* s, Posicao* sa, Posicao n, Posicao k)
      : s_(s), sa_(sa), n_(n), tipoS_(static_cast<std::size_t>(n)), baldes_(k) {}

  void Executar() {
    if (n_ == 0) return;
    if (n_ == 1) {
      sa_[0] = 0;
      return;
    }
    ClassificarTipos();

    // 1. The LMS positions at the ends of their buckets, in any order; the order of their LMS
    // substrings (up to the next LMS position) induced from there.
    std::fill(sa_, sa_ + n_, kVazio);
    FimDosBaldes();
    for (Posicao i = 1; i < n_; ++i) {
      if (Lms(i)) sa_[--baldes_[s_[i]]] = i;
    }
    InduzirL();
    InduzirS();

    // 2. The sorted LMS positions to the front, named by their substrings: equal substrings
    // share a name.
    Posicao m = 0;
    for (Posicao i = 0; i < n_; ++i) {
      if (Lms(sa_[i])) sa_[m++] = sa_[i];
    }
    std::fill(sa_ + m, sa_ + n_, kVazio);
    Posicao nomes = 0;
    Posicao anterior = kVazio;
    for (Posicao i = 0; i < m; ++i) {
      const Posicao p = sa_[i];
      if (anterior == kVazio || !SubcadeiasIguais(p, anterior)) ++nomes;
      anterior = p;
      sa_[m + p / 2] = nomes - 1;
    }
    // The names in text order, at the end of `sa`: the reduced text.
    Posicao* reduzido = sa_ + n_ - m;
    for (Posicao i = n_ - 1, j = n_ - 1; i >= m; --i) {
      if (sa_[i] != kVazio) sa_[j--] = sa_[i];
    }

    // 3. The order of the reduced text's suffixes is the order of the LMS suffixes: sorted
    // again by induction when some names repeat, read off at once when none does.
    if (nomes < m) {
      Ordenacao<Posicao>(reduzido, sa_, m, nomes).Executar();
    } else {
      for (Posicao i = 0; i < m; ++i) sa_[reduzido[i]] = i;
    }

    // 4. The LMS suffixes in their final order at the ends of their buckets, everything else
    // induced from them.
    for (Posicao i = 1, j = 0; i < n_; ++i) {
      if (Lms(i)) reduzido[j++] = i;
    }
    for (Posicao i = 0; i < m; ++i) sa_[i] = reduzido[sa_[i]];
    std::fill(sa_ + m, sa_ + n_, kVazio);
    FimDosBaldes();
    for (Posicao i = m - 1; i >= 0; --i) {
      const Posicao p = sa_[i];
      sa_[i] = kVazio;
      sa_[--baldes_[s_[p]]] = p;
    }
    InduzirL();
    InduzirS();
  }

 private:
  void ClassificarTipos() {
    // The last symbol is L-type: the sentinel after it is smaller.
    tipoS_[static_cast<std::size_t>(n_ - 1)] = 0;
    for (Posicao i = n_ - 2; i >= 0; --i) {
      const auto u = static_cast<std::size_t>(i);
      tipoS_[u] = s_[i] < s_[i + 1] || (s_[i] == s_[i + 1] && tipoS_[u + 1]);
    }
  }

  bool Lms(Posicao i) const {
    return i > 0 && tipoS_[static_cast<std::size_t>(i)] && !tipoS_[static_cast<std::size_t>(i - 1)];
  }

  // Whether the LMS substrings at `a` and `b` (each up to and including the next LMS
  // position, or up to the sentinel, which no other substring holds) are equal.
  bool SubcadeiasIguais(Posicao a, Posicao b) const {
    for (Posicao d = 0;; ++d) {
      if (a + d == n_ || b + d == n_) return false;
      if (s_[a + d] != s_[b + d] ||
          tipoS_[static_cast<std::size_t>(a + d)] != tipoS_[static_cast<std::size_t>(b + d)]) {
        return false;
      }
      if (d > 0 && Lms(a + d)) return true;  // then b + d is one too: same types so far
    }
  }

  void ContarBaldes() {
    std::fill(baldes_.begin(), baldes_.end(), 0);
    for (Posicao i = 0; i < n_; ++i) ++baldes_[s_[i]];
  }
  void InicioDosBaldes() {
    ContarBaldes();
    Posicao soma = 0;
    for (auto& b : baldes_) {
      const Posicao c = b;
      b = soma;
      soma += c;
    }
  }
  void FimDosBaldes() {
    ContarBaldes();
    Posicao soma = 0;
    for (auto& b : baldes_) {
      soma += b;
      b = soma;
    }
  }

  // The L-type suffixes, each placed at the front of its bucket after the suffix that follows
  // it; the sentinel's suffix comes first, so the last position is placed before all.
  void InduzirL() {
    InicioDosBaldes();
    sa_[baldes_[s_[n_ - 1]]++] = n_ - 1;
    for (Posicao i = 0; i < n_; ++i) {
      const Posicao j = sa_[i] - 1;
      if (sa_[i] > 0 && !tipoS_[static_cast<std::size_t>(j)]) sa_[baldes_[s_[j]]++] = j;
    }
  }

  // The S-type suffixes, each placed at the end of its bucket, from the last suffix back.
  void InduzirS() {
    FimDosBaldes();
    for (Posicao i = n_ - 1; i >= 0; --i) {
      const Posicao j = sa_[i] - 1;
      if (sa_[i] > 0 && tipoS_[static_cast<std::size_t>(j)]) sa_[--baldes_[s_[j]]] = j;
    }
  }

  const Simbolo* s_;
  Posicao* sa_;
  Posicao n_;
  std::vector<std::uint8_t> tipoS_;
  std::vector<Posicao> baldes_;
};

}  // namespace

std::vector<std::int32_t> VetorDeSufixos(std::string_view texto) {
  if (static_cast<std::int64_t>(texto.size()) > kMaximoVetorDeSufixos) {
    throw std::length_error("texto grande demais para o vetor de sufixos");
  }
  const auto n = static_cast<Posicao>(texto.size());
  std::vector<Posicao> sa(texto.size());
  const auto* s = reinterpret_cast<const unsigned char*>(texto.data());
  Ordenacao<unsigned char>(s, sa.data(), n, 256).Executar();
  return sa;
}

}  // namespace atualizador
