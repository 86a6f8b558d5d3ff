#include "Delta.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "DeltaSomas.h"
#include "VetorDeSufixos.h"
#include "ZstdComum.h"

namespace atualizador {

namespace {

using zstd::Exigir;

// Input read a piece at a time; the first piece holds at least a frame header.
constexpr std::size_t kPedacoEntrada = 128 * 1024;
// The longest header of a zstd frame (the library names it only in its unstable section).
constexpr std::size_t kCabecalhoMaximo = 18;

}  // namespace

// Raises the exponent from zstd's lower bound until the power of two reaches the sum: 3 MiB and 2
// MiB make 5 MiB, 2^22 is only 4 MiB, so the answer is 23. The stop at 63 keeps the shift defined
// for a 64-bit value.
int JanelaDoDelta(std::int64_t base, std::int64_t novo) {
  if (base < 0 || novo < 0) return -1;
  const ZSTD_bounds limites = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  const std::uint64_t total = static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(novo);
  int janela = limites.lowerBound;
  while (janela < 63 && (std::uint64_t{1} << janela) < total) ++janela;
  return janela <= limites.upperBound ? janela : -1;
}

bool DeltaPossivel(FormaDelta forma, std::int64_t base, std::int64_t novo) {
  if (base < 0 || novo < 0) return false;
  if (forma == FormaDelta::Prefixo) return JanelaDoDelta(base, novo) >= 0;
  return base <= kMaximoVetorDeSufixos;
}

std::int64_t MemoriaParaAplicar(FormaDelta forma, std::int64_t base, std::int64_t novo) {
  // Besides the base and the new file's buffer (or the window), the decoder's tables, a piece of
  // input and of output, and the result's pieces waiting for their hash (Sha256AoLado, 5 MiB at
  // most): under 8 MiB together.
  const std::int64_t janela =
      forma == FormaDelta::Prefixo ? novo : std::min<std::int64_t>(novo, 1LL << kJanelaSomas);
  return base + janela + (8 << 20);
}

std::string CriarDelta(std::string_view base, std::string_view novo, int nivel) {
  const int janela =
      JanelaDoDelta(static_cast<std::int64_t>(base.size()), static_cast<std::int64_t>(novo.size()));
  if (janela < 0) {
    throw ErroDelta("arquivo e base grandes demais para um delta (" +
                    std::to_string(base.size() + novo.size()) + " bytes juntos)");
  }
  zstd::Compressor c(ZSTD_createCCtx());
  if (!c) throw ErroDelta("memória insuficiente para o compressor");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, nivel), "nível");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, janela), "janela");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1),
         "busca de longa distância");
  Exigir(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1), "tamanho no cabeçalho");
  // On one worker thread where the library has them: its optimal parser then takes the long
  // matches from the prefix as it should, where on the calling thread it loses most of them past
  // some tens of megabytes (a 150 MB file with 1% changed gave a delta of 27% of it, not 1%).
  // The frame is the same for any number of workers.
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_nbWorkers, 1);
  if (!base.empty()) Exigir(ZSTD_CCtx_refPrefix(c.get(), base.data(), base.size()), "base");
  return zstd::Comprimir(c.get(), novo);
}

namespace {

void AplicarPrefixo(std::string_view base, const LeitorDelta& ler, const EscritorDelta& escrever,
                    std::int64_t tamanho, const std::function<bool()>& parar) {
  const int janela = JanelaDoDelta(static_cast<std::int64_t>(base.size()), tamanho);
  if (janela < 0 || tamanho < 0) throw ErroDelta("arquivo e base grandes demais para um delta");
  zstd::Descompressor d(ZSTD_createDCtx());
  if (!d) throw ErroDelta("memória insuficiente para o descompressor");
  Exigir(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, janela), "janela");
  if (!base.empty()) Exigir(ZSTD_DCtx_refPrefix(d.get(), base.data(), base.size()), "base");

  std::vector<char> entrada(kPedacoEntrada);
  std::vector<char> saida(ZSTD_DStreamOutSize());
  auto lerPedaco = [&](std::size_t inicio) -> std::size_t {
    const std::int64_t n = ler(entrada.data() + inicio, entrada.size() - inicio);
    if (n < 0) throw ErroDelta("o delta não pôde ser lido");
    return static_cast<std::size_t>(n);
  };

  // The frame's header first: it must announce exactly the size the manifest lists, so that a
  // delta for something else is refused before anything is decoded.
  std::size_t cheios = 0;
  while (cheios < kCabecalhoMaximo) {
    const std::size_t n = lerPedaco(cheios);
    if (n == 0) break;
    cheios += n;
  }
  const unsigned long long anunciado = ZSTD_getFrameContentSize(entrada.data(), cheios);
  if (anunciado == ZSTD_CONTENTSIZE_ERROR || anunciado == ZSTD_CONTENTSIZE_UNKNOWN) {
    throw ErroDelta("o delta não é um quadro zstd com o tamanho do resultado");
  }
  if (anunciado != static_cast<unsigned long long>(tamanho)) {
    throw ErroDelta("o delta produz " + std::to_string(anunciado) + " bytes, e não os " +
                    std::to_string(tamanho) + " do manifesto");
  }

  std::int64_t escritos = 0;
  bool fimDoQuadro = false;
  for (;;) {
    if (cheios == 0) {
      if (!fimDoQuadro) throw ErroDelta("o delta está incompleto");
      break;
    }
    if (fimDoQuadro) throw ErroDelta("o delta tem dados depois do seu fim");
    if (parar && parar()) throw ErroDelta("aplicação do delta interrompida");
    ZSTD_inBuffer in{entrada.data(), cheios, 0};
    bool saidaCheia = true;
    while (in.pos < in.size || saidaCheia) {
      ZSTD_outBuffer out{saida.data(), saida.size(), 0};
      const std::size_t r = ZSTD_decompressStream(d.get(), &out, &in);
      Exigir(r, "delta inválido");
      if (static_cast<std::int64_t>(out.pos) > tamanho - escritos) {
        throw ErroDelta("o delta produz mais que os " + std::to_string(tamanho) +
                        " bytes do manifesto");
      }
      if (out.pos > 0 && !escrever(saida.data(), out.pos)) {
        throw ErroDelta("o resultado do delta não pôde ser gravado");
      }
      escritos += static_cast<std::int64_t>(out.pos);
      saidaCheia = out.pos == out.size;
      if (r == 0) {
        fimDoQuadro = true;
        if (in.pos < in.size) throw ErroDelta("o delta tem dados depois do seu fim");
        break;
      }
    }
    cheios = lerPedaco(0);
  }
  if (escritos != tamanho) {
    throw ErroDelta("o delta produziu " + std::to_string(escritos) + " bytes, e não os " +
                    std::to_string(tamanho) + " do manifesto");
  }
}

}  // namespace

void AplicarDelta(FormaDelta forma, std::string_view base, const LeitorDelta& ler,
                  const EscritorDelta& escrever, std::int64_t tamanho,
                  const std::function<bool()>& parar, const EsperaBase& esperar) {
  if (forma == FormaDelta::Prefixo) {
    if (esperar && !esperar(static_cast<std::int64_t>(base.size()))) {
      throw ErroDelta(kBaseMudou);
    }
    AplicarPrefixo(base, ler, escrever, tamanho, parar);
  } else {
    AplicarSomas(base, ler, escrever, tamanho, parar, esperar);
  }
}

std::string AplicarDelta(FormaDelta forma, std::string_view base, std::string_view delta,
                         std::int64_t tamanho) {
  std::string resultado;
  std::size_t pos = 0;
  AplicarDelta(
      forma, base,
      [&](void* dados, std::size_t n) -> std::int64_t {
        const std::size_t k = std::min(n, delta.size() - pos);
        if (k > 0) std::memcpy(dados, delta.data() + pos, k);
        pos += k;
        return static_cast<std::int64_t>(k);
      },
      [&](const void* dados, std::size_t n) {
        resultado.append(static_cast<const char*>(dados), n);
        return true;
      },
      tamanho);
  return resultado;
}

}  // namespace atualizador
