#include "vIRUDADOvar.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

TZFCompactador::TZFCompactador() {
  FStatus = zcClose;
  FEof = true;
}

TZFCompactador::~TZFCompactador() {
  if (FStatus != zcClose) {
    try {
      Close();
    } catch (...) {
    }
  }
}

void TZFCompactador::CriarArvore() {
  for (int i = 0; i < 255; ++i) {
    aTree[i].Esq = 2 * i + 1;
    aTree[i].Dir = 2 * i + 2;
    aTree[i].Valor = 0;
    aTree[i].Folha = false;
  }
  for (int i = 1; i < kNos; ++i) {
    aTree[i].Pai = (i - 1) / 2;
    if (i >= 255) {
      aTree[i].Valor = static_cast<char16_t>(i - 255);
      aTree[i].Esq = -1;
      aTree[i].Dir = -1;
      aTree[i].Folha = true;
    }
  }
  aTree[0].Pai = 0;
  for (int s = 0; s < kSimbolos; ++s) aPosicao[s] = s + 255;

  // The bit count goes back to 0: the pending bits of a target are dropped, and so are the
  // bits of the source's current byte not yet taken (whole bytes already fetched into the
  // reader stay, they count as not yet fetched).
  acumulador_ = 0;
  nAcumulados_ = 0;
  const int resto = nBitsLidos_ % 8;
  bitsLidos_ = resto ? bitsLidos_ << resto : bitsLidos_;
  nBitsLidos_ -= resto;
  NLidos = 0;
  P = 0;
  FEof = false;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TZFCompactador::PrepararBuffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kTamanhoBuffer);
}

bool TZFCompactador::Open() {
  if (FStatus != zcClose) throw ErroCompactador(kMsgAberto);
  auto falhou = [this]() {
    FFileStream.close();
    FFileStream.clear();
    return ErroArquivoCompactador(
        "Não foi possível abrir o arquivo \"" + Utf8DeCaminho(FFileName) + "\" para leitura.",
        FFileName);
  };
  PrepararBuffer();
  std::error_code ec;
  if (FFileName.empty() || fs::is_directory(FFileName, ec)) throw falhou();
  FFileStream.close();
  FFileStream.clear();
  FFileStream.rdbuf()->pubsetbuf(nullptr, 0);
  FFileStream.open(FFileName, std::ios::in | std::ios::binary);
  if (!FFileStream.is_open()) throw falhou();
  FFileStream.seekg(0, std::ios::end);
  const std::streamoff tamanho = FFileStream.tellg();
  FFileStream.seekg(0, std::ios::beg);
  if (tamanho < 0 || !FFileStream) throw falhou();

  FType = 0;
  FStatus = zcOpenRead;
  FSize = tamanho;
  arquivoRestante_ = tamanho;
  entrada_ = entradaFim_ = buffer_.get();
  nBitsLidos_ = 0;
  bitsLidos_ = 0;
  CriarArvore();
  FEof = FSize == 0;
  return true;
}

bool TZFCompactador::OpenStream(std::span<const std::uint8_t> stream) {
  if (FStatus != zcClose) throw ErroCompactador(kMsgAberto);
  FStream = std::make_unique<TMemoryStream>(stream.begin(), stream.end());
  FType = 1;
  FStatus = zcOpenRead;
  FSize = static_cast<std::int64_t>(FStream->size());
  arquivoRestante_ = 0;
  entrada_ = FStream->data();
  entradaFim_ = entrada_ + FStream->size();
  nBitsLidos_ = 0;
  bitsLidos_ = 0;
  CriarArvore();
  FEof = FSize == 0;
  return true;
}

bool TZFCompactador::CreateFile() {
  if (FStatus != zcClose) throw ErroCompactador(kMsgAberto);
  try {
    PrepararBuffer();
    FFileStream.close();
    FFileStream.clear();
    FFileStream.rdbuf()->pubsetbuf(nullptr, 0);
    if (FFileName.empty()) return false;
    FFileStream.open(FFileName, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!FFileStream.is_open()) {
      FFileStream.clear();
      return false;
    }
  } catch (...) {
    FFileStream.close();
    FFileStream.clear();
    return false;
  }
  FType = 0;
  FStatus = zcOpenWrite;
  falhaGravacao_ = false;
  saida_ = buffer_.get();
  saidaFim_ = saida_ + kTamanhoBuffer;
  CriarArvore();
  return true;
}

bool TZFCompactador::CreateStrem() {
  if (FStatus != zcClose) throw ErroCompactador(kMsgAberto);
  try {
    PrepararBuffer();
    FStream = std::make_unique<TMemoryStream>();
  } catch (...) {
    return false;
  }
  FType = 1;
  FStatus = zcOpenWrite;
  falhaGravacao_ = false;
  saida_ = buffer_.get();
  saidaFim_ = saida_ + kTamanhoBuffer;
  CriarArvore();
  return true;
}

void TZFCompactador::Liberar() noexcept {
  if (FType == 0) {
    const bool gravando = FFileStream.is_open() && FStatus == zcOpenWrite;
    FFileStream.close();
    if (gravando && FFileStream.fail()) falhaGravacao_ = true;
    FFileStream.clear();
  } else {
    FStream.reset();
  }
  entrada_ = entradaFim_ = nullptr;
  saida_ = saidaFim_ = nullptr;
  nBitsLidos_ = 0;
  arquivoRestante_ = 0;
}

bool TZFCompactador::Close() {
  if (FStatus == zcClose) throw ErroCompactador(kMsgFechado);
  if (FStatus == zcOpenWrite) {
    Preencher();
    Descarregar();
  }
  Liberar();
  FStatus = zcClose;
  return true;
}

bool TZFCompactador::WriteStream() {
  if (FStatus == zcClose) throw ErroCompactador(kMsgFechado);
  if (FStatus == zcOpenWrite) {
    Preencher();
    Descarregar();
  }
  return true;
}

const TMemoryStream* TZFCompactador::Stream() {
  if (FStatus == zcClose || FType != 1) return nullptr;
  if (FStatus == zcOpenWrite) Descarregar();
  return FStream.get();
}

const std::fstream* TZFCompactador::FileStream() const {
  if (FStatus == zcClose || FType != 0) return nullptr;
  return &FFileStream;
}

// ---------------------------------------------------------------------------------------------
// The code tree

// Semi-splaying: each pass swaps the node with its uncle and goes on from the former
// grandparent, until the node is a child of the root or the root is reached.
void TZFCompactador::AjustarArvore(std::int32_t a) {
  TNoArvore* t = aTree.data();
  for (;;) {
    const std::int32_t b = t[a].Pai;
    if (b == 0) return;
    const std::int32_t c = t[b].Pai;
    std::int32_t e;
    if (t[c].Esq == b) {
      e = t[c].Dir;
      t[c].Dir = a;
    } else {
      e = t[c].Esq;
      t[c].Esq = a;
    }
    if (t[b].Esq == a) {
      t[b].Esq = e;
    } else {
      t[b].Dir = e;
    }
    t[e].Pai = b;
    t[a].Pai = c;
    a = c;
    if (a == 0) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

void TZFCompactador::Descarregar() {
  const std::uint8_t* inicio = buffer_.get();
  const std::size_t n = static_cast<std::size_t>(saida_ - inicio);
  if (n == 0) return;
  saida_ = buffer_.get();
  if (falhaGravacao_) return;  // the target is already incomplete; nothing more goes to it
  if (FType == 0) {
    FFileStream.write(reinterpret_cast<const char*>(inicio), static_cast<std::streamsize>(n));
    if (!FFileStream) falhaGravacao_ = true;
  } else {
    try {
      FStream->insert(FStream->end(), inicio, inicio + n);
    } catch (...) {
      falhaGravacao_ = true;
    }
  }
}

void TZFCompactador::Emitir(std::uint32_t valor, int bits) {
  acumulador_ = (acumulador_ << bits) | valor;
  nAcumulados_ += bits;
  while (nAcumulados_ >= 8) {
    nAcumulados_ -= 8;
    PorByte(static_cast<std::uint8_t>(acumulador_ >> nAcumulados_));
  }
}

// The final byte completed with 0 bits.
void TZFCompactador::Preencher() {
  if (nAcumulados_ == 0) return;
  PorByte(static_cast<std::uint8_t>(acumulador_ << (8 - nAcumulados_)));
  acumulador_ = 0;
  nAcumulados_ = 0;
}

void TZFCompactador::Codificar(std::uint8_t simbolo) {
  // The code is collected from the leaf up: bit k of the code's last bits is the step k
  // levels above the leaf. A code has at most 255 bits.
  const TNoArvore* t = aTree.data();
  std::uint64_t palavras[4] = {0, 0, 0, 0};
  int bits = 0;
  std::int32_t n = aPosicao[simbolo];
  do {
    const std::int32_t p = t[n].Pai;
    palavras[bits >> 6] |= static_cast<std::uint64_t>(t[p].Esq != n) << (bits & 63);
    ++bits;
    n = p;
  } while (n != 0);

  if (bits <= 32) {
    Emitir(static_cast<std::uint32_t>(palavras[0]), bits);
  } else {
    // First the top piece, then 32-bit pieces down to the last bit.
    int resto = bits;
    int n32 = bits % 32 ? bits % 32 : 32;
    while (resto > 0) {
      const int baixo = resto - n32;
      Emitir(static_cast<std::uint32_t>(palavras[baixo >> 6] >> (baixo & 63)), n32);
      resto = baixo;
      n32 = 32;
    }
  }
  AjustarArvore(aPosicao[simbolo]);
}

bool TZFCompactador::Write(char16_t ch) {
  if (FStatus != zcOpenWrite) throw ErroCompactador(kMsgNaoGravacao);
  Codificar(static_cast<std::uint8_t>(ch & 0xFF));
  return true;
}

bool TZFCompactador::Write(std::u16string_view texto) {
  if (FStatus != zcOpenWrite) throw ErroCompactador(kMsgNaoGravacao);
  for (char16_t ch : texto) Codificar(static_cast<std::uint8_t>(ch & 0xFF));
  return true;
}

bool TZFCompactador::WriteLn(std::u16string_view texto) {
  if (FStatus != zcOpenWrite) throw ErroCompactador(kMsgNaoGravacao);
  for (char16_t ch : texto) Codificar(static_cast<std::uint8_t>(ch & 0xFF));
  Codificar(13);
  Codificar(10);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

void TZFCompactador::Reabastecer() {
  entrada_ = entradaFim_ = buffer_.get();
  if (FType != 0 || arquivoRestante_ <= 0) return;
  const auto pedido =
      static_cast<std::streamsize>(std::min<std::int64_t>(arquivoRestante_, kTamanhoBuffer));
  FFileStream.read(reinterpret_cast<char*>(buffer_.get()), pedido);
  const std::streamsize lidos = FFileStream.gcount();
  if (lidos <= 0) {
    arquivoRestante_ = 0;  // the file shrank or failed: nothing more comes from it
    return;
  }
  arquivoRestante_ -= lidos;
  entradaFim_ = entrada_ + lidos;
}

// Fetches the next byte of the source into the bit reader (or, far from the end, the next eight
// bytes at once). False at the end of the source: then Eof is set, no bits are loaded, and the
// byte just fetched, the final one, is not used.
bool TZFCompactador::Carregar() {
  if (FSize >= 9 && entradaFim_ - entrada_ >= 8) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | entrada_[i];
    entrada_ += 8;
    FSize -= 8;
    NLidos = 1;
    FEof = false;
    bitsLidos_ = v;
    nBitsLidos_ = 64;
    return true;
  }
  if (entrada_ == entradaFim_) Reabastecer();
  std::uint8_t byte = 0;
  NLidos = 0;
  if (entrada_ != entradaFim_ && FSize > 0) {
    byte = *entrada_++;
    NLidos = 1;
  }
  FSize -= NLidos;
  FEof = NLidos == 0 || FSize <= 0;
  if (FEof) {
    nBitsLidos_ = 0;
    return false;
  }
  bitsLidos_ = static_cast<std::uint64_t>(byte) << 56;
  nBitsLidos_ = 8;
  return true;
}

char16_t TZFCompactador::Read() {
  if (FStatus != zcOpenRead) throw ErroCompactador(kMsgNaoLeitura);
  const TNoArvore* t = aTree.data();
  std::int32_t p = P;
  for (;;) {
    if (nBitsLidos_ == 0 && !Carregar()) {
      // The end of the source gives a 0 bit. A leaf reached through it gives #0 once the final
      // byte has been fetched, and is updated all the same.
      p = t[p].Esq;
      if (t[p].Folha) {
        const char16_t r = FSize == 0 ? u'\0' : t[p].Valor;
        P = 0;
        AjustarArvore(p);
        return r;
      }
      P = p;
      return u'\0';
    }
    std::uint64_t b = bitsLidos_;
    int n = nBitsLidos_;
    do {
      p = (b >> 63) ? t[p].Dir : t[p].Esq;
      b <<= 1;
      --n;
      if (t[p].Folha) {
        bitsLidos_ = b;
        nBitsLidos_ = n;
        P = 0;
        const char16_t r = t[p].Valor;
        AjustarArvore(p);
        return r;
      }
    } while (n != 0);
    bitsLidos_ = 0;
    nBitsLidos_ = 0;
  }
}

template <char16_t Fim, bool DescartaLF>
std::u16string TZFCompactador::LerTexto() {
  std::u16string texto;
  while (!FEof) {
    const char16_t c = Read();
    if (c == u'\0' || c == Fim) break;
    if (DescartaLF && c == u'\n') continue;
    texto.push_back(c);
  }
  return texto;
}

std::u16string TZFCompactador::ReadLn() {
  return LerTexto<u'\r', true>();
}

std::u16string TZFCompactador::ReadTAB() {
  return LerTexto<u'\t', false>();
}

}  // namespace atualizador
