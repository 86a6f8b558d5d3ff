#include "DeltaSomas.h"

#include <zstd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "VetorDeSufixos.h"
#include "ZstdComum.h"

namespace atualizador {

namespace {

using zstd::Exigir;
using Byte = unsigned char;

// ---- Making it. ----

void EscreverNumero(std::string& s, std::uint64_t v) {
  while (v >= 0x80) {
    s += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  s += static_cast<char>(v);
}

std::uint64_t ZigueZague(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// How many bytes `a` and `b` share from their starts, eight at a time.
std::int64_t Comuns(const Byte* a, std::int64_t na, const Byte* b, std::int64_t nb) {
  const std::int64_t n = std::min(na, nb);
  std::int64_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x = 0, y = 0;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + std::countr_zero(x ^ y) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Whether `a` (`na` bytes) sorts before `b` (`nb` bytes): a text that another starts with sorts
// first. Read only up to their first difference (the sanitizers' memcmp reads both whole).
bool Antes(const Byte* a, std::int64_t na, const Byte* b, std::int64_t nb) {
  const std::int64_t k = Comuns(a, na, b, nb);
  if (k == std::min(na, nb)) return na < nb;
  return a[k] < b[k];
}

struct Trecho {
  std::int64_t posicao = 0;  // in the base
  std::int64_t tamanho = 0;
};

// The base and its suffix array: the longest piece of the base that a piece of the new file
// starts with, by binary search over the sorted suffixes.
class BuscaNaBase {
 public:
  explicit BuscaNaBase(std::string_view base)
      : base_(reinterpret_cast<const Byte*>(base.data())),
        n_(static_cast<std::int64_t>(base.size())),
        sufixos_(VetorDeSufixos(base)) {}

  Trecho Maior(const Byte* novo, std::int64_t restante) const {
    if (n_ == 0) return {};
    std::int64_t baixo = 0, alto = n_ - 1;
    while (alto - baixo > 1) {
      const std::int64_t meio = baixo + (alto - baixo) / 2;
      const std::int64_t p = sufixos_[static_cast<std::size_t>(meio)];
      if (Antes(base_ + p, n_ - p, novo, restante)) {
        baixo = meio;
      } else {
        alto = meio;
      }
    }
    const std::int64_t pb = sufixos_[static_cast<std::size_t>(baixo)];
    const std::int64_t pa = sufixos_[static_cast<std::size_t>(alto)];
    const std::int64_t x = Comuns(base_ + pb, n_ - pb, novo, restante);
    const std::int64_t y = Comuns(base_ + pa, n_ - pa, novo, restante);
    return x > y ? Trecho{pb, x} : Trecho{pa, y};
  }

 private:
  const Byte* base_;
  std::int64_t n_;
  std::vector<std::int32_t> sufixos_;
};

// The instructions that make the new file from the base. The new file is walked with exact
// matches found anywhere in the base; around each, the piece is stretched forwards and
// backwards while at least half of its bytes still agree with the base at the same distance
// (the bytes that do not are the differences: a moved address, a changed constant); where
// the next exact match is not at the distance the last one continues, an instruction ends.
class Instrucoes {
 public:
  Instrucoes(std::string_view base, std::string_view novo)
      : b_(reinterpret_cast<const Byte*>(base.data())),
        nb_(static_cast<std::int64_t>(base.size())),
        n_(reinterpret_cast<const Byte*>(novo.data())),
        nn_(static_cast<std::int64_t>(novo.size())),
        busca_(base) {}

  std::string Fazer() {
    saida_.reserve(static_cast<std::size_t>(nn_ + nn_ / 64 + 64));
    saida_.append(kMagicaSomas);
    EscreverNumero(saida_, static_cast<std::uint64_t>(nb_));
    EscreverNumero(saida_, static_cast<std::uint64_t>(nn_));
    std::int64_t atual = 0, tamanho = 0, posicao = 0;
    while (atual < nn_) {
      // The next exact match that the piece in course (at distance `deslocamento_`) does not
      // already explain by more than a few bytes.
      std::int64_t naMesmaDistancia = 0;
      std::int64_t contado = atual += tamanho;
      for (; atual < nn_; ++atual) {
        const Trecho t = busca_.Maior(n_ + atual, nn_ - atual);
        tamanho = t.tamanho;
        posicao = t.posicao;
        for (; contado < atual + tamanho; ++contado) naMesmaDistancia += Igual(contado);
        if ((tamanho == naMesmaDistancia && tamanho != 0) || tamanho > naMesmaDistancia + 8) break;
        naMesmaDistancia -= Igual(atual);
      }
      if (tamanho != naMesmaDistancia || atual == nn_) Fechar(atual, posicao);
    }
    return std::move(saida_);
  }

 private:
  // Whether the new file's byte `i` is the base's at the distance of the piece in course.
  int Igual(std::int64_t i) const {
    const std::int64_t j = i + deslocamento_;
    return j >= 0 && j < nb_ && b_[j] == n_[i];
  }

  // Ends the piece that started at `ultimo_` (the base at `ultimaPos_`) before the match at
  // `atual` (the base at `posicao`): stretched forwards from its start and the match backwards, the
  // overlap split where the bytes agree best, the rest of the gap new bytes.
  void Fechar(std::int64_t atual, std::int64_t posicao) {
    std::int64_t frente = 0;
    for (std::int64_t i = 0, iguais = 0, melhor = 0; ultimo_ + i < atual && ultimaPos_ + i < nb_;) {
      if (b_[ultimaPos_ + i] == n_[ultimo_ + i]) ++iguais;
      ++i;
      if (iguais * 2 - i > melhor * 2 - frente) {
        melhor = iguais;
        frente = i;
      }
    }
    std::int64_t tras = 0;
    if (atual < nn_) {
      for (std::int64_t i = 1, iguais = 0, melhor = 0; atual >= ultimo_ + i && posicao >= i; ++i) {
        if (b_[posicao - i] == n_[atual - i]) ++iguais;
        if (iguais * 2 - i > melhor * 2 - tras) {
          melhor = iguais;
          tras = i;
        }
      }
    }
    if (ultimo_ + frente > atual - tras) {
      const std::int64_t sobra = (ultimo_ + frente) - (atual - tras);
      std::int64_t saldo = 0, melhor = 0, corte = 0;
      for (std::int64_t i = 0; i < sobra; ++i) {
        saldo += n_[ultimo_ + frente - sobra + i] == b_[ultimaPos_ + frente - sobra + i];
        saldo -= n_[atual - tras + i] == b_[posicao - tras + i];
        if (saldo > melhor) {
          melhor = saldo;
          corte = i + 1;
        }
      }
      frente += corte - sobra;
      tras -= corte;
    }
    const std::int64_t novos = (atual - tras) - (ultimo_ + frente);
    if (frente + novos > 0) {
      EscreverNumero(saida_, ZigueZague(ultimaPos_ - posicaoNaBase_));
      EscreverNumero(saida_, static_cast<std::uint64_t>(frente));
      EscreverNumero(saida_, static_cast<std::uint64_t>(novos));
      for (std::int64_t i = 0; i < frente; ++i) {
        saida_ += static_cast<char>(n_[ultimo_ + i] - b_[ultimaPos_ + i]);
      }
      saida_.append(reinterpret_cast<const char*>(n_ + ultimo_ + frente),
                    static_cast<std::size_t>(novos));
      posicaoNaBase_ = ultimaPos_ + frente;
    }
    ultimo_ = atual - tras;
    ultimaPos_ = posicao - tras;
    deslocamento_ = posicao - atual;
  }

  const Byte* b_;
  std::int64_t nb_;
  const Byte* n_;
  std::int64_t nn_;
  BuscaNaBase busca_;
  std::string saida_;
  std::int64_t ultimo_ = 0;         // where the piece in course starts in the new file
  std::int64_t ultimaPos_ = 0;      // and in the base
  std::int64_t deslocamento_ = 0;   // the base's position less the new file's in that piece
  std::int64_t posicaoNaBase_ = 0;  // where the instructions written so far leave the base
};

// ---- Applying it. ----

constexpr std::size_t kPedacoEntrada = 128 * 1024;
constexpr std::size_t kPedacoSaida = 1024 * 1024;

// `destino[i] += somar[i]` for `n` bytes, several at a time with no carry between them.
void SomarBytes(char* destino, const Byte* somar, std::size_t n) {
  constexpr std::uint64_t kBaixos = 0x7F7F7F7F7F7F7F7FULL;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time where the processor adds bytes as such (every x86-64 one).
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destino + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(somar + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destino + i), _mm_add_epi8(a, b));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, destino + i, 8);
    std::memcpy(&b, somar + i, 8);
    const std::uint64_t soma = ((a & kBaixos) + (b & kBaixos)) ^ ((a ^ b) & ~kBaixos);
    std::memcpy(destino + i, &soma, 8);
  }
  for (; i < n; ++i) destino[i] = static_cast<char>(static_cast<Byte>(destino[i]) + somar[i]);
}

// The instructions as zstd gives them out of the delta, a few bytes or a piece at a time.
class Descompressao {
 public:
  explicit Descompressao(const LeitorDelta& ler)
      : ler_(ler), d_(ZSTD_createDCtx()), entrada_(kPedacoEntrada), saida_(kPedacoSaida) {
    if (!d_) throw ErroDelta("memória insuficiente para o descompressor");
    Exigir(ZSTD_DCtx_setParameter(d_.get(), ZSTD_d_windowLogMax, kJanelaSomas), "janela");
  }

  // Up to `n` bytes into `destino`: how many, 0 only at the frame's end.
  std::size_t Ler(char* destino, std::size_t n) {
    const std::span<char> p = Pedaco(n);
    if (!p.empty()) std::memcpy(destino, p.data(), p.size());
    return p.size();
  }

  // The next bytes, up to `n`, where zstd gave them out (the caller may change them; they stay
  // valid until the next call); empty only at the frame's end.
  std::span<char> Pedaco(std::size_t n) {
    if (!Encher()) return {};
    const std::size_t k = std::min(n, fimSaida_ - inicioSaida_);
    const std::span<char> p(saida_.data() + inicioSaida_, k);
    inicioSaida_ += k;
    return p;
  }

  void LerTudo(char* destino, std::size_t n) {
    while (n > 0) {
      const std::size_t k = Ler(destino, n);
      if (k == 0) throw ErroDelta("o delta está incompleto");
      destino += k;
      n -= k;
    }
  }

  std::uint64_t Numero() {
    std::uint64_t v = 0;
    for (int deslocamento = 0; deslocamento < 64; deslocamento += 7) {
      char c = 0;
      LerTudo(&c, 1);
      const auto byte = static_cast<Byte>(c);
      if (deslocamento == 63 && byte > 1) break;
      v |= static_cast<std::uint64_t>(byte & 0x7F) << deslocamento;
      if ((byte & 0x80) == 0) return v;
    }
    throw ErroDelta("o delta tem um número inválido");
  }

  // The frame ended with the last instruction, and nothing comes after it.
  void Terminar() {
    char c = 0;
    if (Ler(&c, 1) != 0 || inicioEntrada_ < fimEntrada_ ||
        ler_(entrada_.data(), entrada_.size()) != 0) {
      throw ErroDelta("o delta tem dados depois do seu fim");
    }
  }

 private:
  // Output waiting to be read; false at the frame's end.
  bool Encher() {
    while (inicioSaida_ == fimSaida_) {
      if (fimDoQuadro_) return false;
      if (inicioEntrada_ == fimEntrada_ && !saidaCheia_) {
        const std::int64_t n = ler_(entrada_.data(), entrada_.size());
        if (n < 0) throw ErroDelta("o delta não pôde ser lido");
        if (n == 0) throw ErroDelta("o delta está incompleto");
        inicioEntrada_ = 0;
        fimEntrada_ = static_cast<std::size_t>(n);
      }
      ZSTD_inBuffer in{entrada_.data(), fimEntrada_, inicioEntrada_};
      ZSTD_outBuffer out{saida_.data(), saida_.size(), 0};
      const std::size_t r = ZSTD_decompressStream(d_.get(), &out, &in);
      Exigir(r, "delta inválido");
      inicioEntrada_ = in.pos;
      inicioSaida_ = 0;
      fimSaida_ = out.pos;
      saidaCheia_ = out.pos == out.size;
      fimDoQuadro_ = r == 0;
    }
    return true;
  }

  const LeitorDelta& ler_;
  zstd::Descompressor d_;
  std::vector<char> entrada_;
  std::size_t inicioEntrada_ = 0, fimEntrada_ = 0;
  std::vector<char> saida_;
  std::size_t inicioSaida_ = 0, fimSaida_ = 0;
  bool saidaCheia_ = false;
  bool fimDoQuadro_ = false;
};

std::int64_t DesfazerZigueZague(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

}  // namespace

std::string CriarDeltaDeSomas(std::string_view base, std::string_view novo) {
  if (static_cast<std::int64_t>(base.size()) > kMaximoVetorDeSufixos) {
    throw ErroDelta("arquivo anterior grande demais para um delta de somas (" +
                    std::to_string(base.size()) + " bytes)");
  }
  const std::string instrucoes = Instrucoes(base, novo).Fazer();
  zstd::Compressor c(ZSTD_createCCtx());
  if (!c) throw ErroDelta("memória insuficiente para o compressor");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, kNivelDelta), "nível");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, kJanelaSomas), "janela");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1), "tamanho no cabeçalho");
  return zstd::Comprimir(c.get(), instrucoes);
}

void AplicarSomas(std::string_view base, const LeitorDelta& ler, const EscritorDelta& escrever,
                  std::int64_t tamanho, const std::function<bool()>& parar,
                  const EsperaBase& esperar) {
  if (tamanho < 0) throw ErroDelta("tamanho inválido para o resultado do delta");
  Descompressao d(ler);
  std::string magica(kMagicaSomas.size(), '\0');
  for (std::size_t lidos = 0, k = 1; lidos < magica.size() && k > 0; lidos += k) {
    k = d.Ler(magica.data() + lidos, magica.size() - lidos);
  }
  if (magica != kMagicaSomas) throw ErroDelta("o delta não é um delta de somas");
  const std::uint64_t tamanhoBase = d.Numero();
  if (tamanhoBase != base.size()) {
    throw ErroDelta("o delta é de uma versão de " + std::to_string(tamanhoBase) +
                    " bytes, e não da instalada, de " + std::to_string(base.size()));
  }
  const std::uint64_t anunciado = d.Numero();
  if (anunciado != static_cast<std::uint64_t>(tamanho)) {
    throw ErroDelta("o delta produz " + std::to_string(anunciado) + " bytes, e não os " +
                    std::to_string(tamanho) + " do manifesto");
  }
  const auto* b = reinterpret_cast<const Byte*>(base.data());
  const auto nb = static_cast<std::int64_t>(base.size());
  std::int64_t escritos = 0, posicao = 0;
  // `n` bytes of the delta out, each added to the base's from `somar` on when it is one.
  auto passar = [&](std::uint64_t n, const Byte* somar) {
    while (n > 0) {
      if (parar && parar()) throw ErroDelta("aplicação do delta interrompida");
      const std::span<char> p =
          d.Pedaco(static_cast<std::size_t>(std::min<std::uint64_t>(n, kPedacoSaida)));
      if (p.empty()) throw ErroDelta("o delta está incompleto");
      if (somar != nullptr) {
        const auto ate = static_cast<std::int64_t>(somar - b) + static_cast<std::int64_t>(p.size());
        if (esperar && !esperar(ate)) throw ErroDelta(kBaseMudou);
        SomarBytes(p.data(), somar, p.size());
        somar += p.size();
      }
      if (!escrever(p.data(), p.size())) {
        throw ErroDelta("o resultado do delta não pôde ser gravado");
      }
      n -= p.size();
      escritos += static_cast<std::int64_t>(p.size());
    }
  };
  while (escritos < tamanho) {
    const std::int64_t salto = DesfazerZigueZague(d.Numero());
    const std::uint64_t somados = d.Numero();
    const std::uint64_t novos = d.Numero();
    const auto restante = static_cast<std::uint64_t>(tamanho - escritos);
    if (somados > restante || novos > restante - somados) {
      throw ErroDelta("o delta produz mais que os " + std::to_string(tamanho) +
                      " bytes do manifesto");
    }
    if (somados + novos == 0) throw ErroDelta("o delta tem uma instrução vazia");
    const bool dentro = salto >= -posicao && salto <= nb - posicao &&
                        somados <= static_cast<std::uint64_t>(nb - (posicao + salto));
    if (!dentro) throw ErroDelta("o delta lê fora da versão instalada");
    posicao += salto;
    passar(somados, b + posicao);
    posicao += static_cast<std::int64_t>(somados);
    passar(novos, nullptr);
  }
  d.Terminar();
}

}  // namespace atualizador
