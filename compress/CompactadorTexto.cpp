#include "CompactadorTexto.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <system_error>

#include "ArquivoTemporario.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

constexpr std::int32_t kPrimeiraFolha = 255;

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
  No* t = nos_.data();
  for (int i = 0; i < 255; ++i) {
    t[i].Filho[0] = t + 2 * i + 1;
    t[i].Filho[1] = t + 2 * i + 2;
  }
  for (int i = 1; i < kNos; ++i) {
    t[i].Pai = t + (i - 1) / 2;
    if (i >= 255) {
      t[i].Filho[0] = nullptr;
      t[i].Filho[1] = nullptr;
    }
  }
  t[0].Pai = t;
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
  // Eight bytes more: the bit writer stores whole 64-bit words past its position.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kTamanhoBuffer + 8);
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

namespace {

// The file `caminho` to write from its start, reached through its folder without following a
// link: created exclusively, or the existing regular file (or character device) emptied.
ArquivoAberto AbrirParaGravar(const fs::path& caminho) {
  const fs::path nome = caminho.filename();
  if (nome.empty() || nome == "." || nome == "..") return {};
  const fs::path pai = caminho.parent_path();
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(pai.empty() ? fs::path(".") : pai, ec);
  if (!pasta) return {};
  // A file removed between the create and the open is tried again, a few times.
  for (int tentativa = 0; tentativa < 8; ++tentativa) {
    ArquivoAberto arquivo = pasta.Criar(nome, ec, 0666);
    if (arquivo) {
      AposCriarExclusivo(caminho);
      return arquivo;
    }
    if (ec != std::errc::file_exists) return {};
    arquivo = pasta.AbrirEscrita(nome, false, ec);
    if (arquivo) return arquivo.Truncar(0) ? std::move(arquivo) : ArquivoAberto();
    if (ec == std::errc::not_supported) return AbrirDispositivoEscrita(pasta, nome, ec);
    if (ec != std::errc::no_such_file_or_directory) return {};
  }
  return {};
}

}  // namespace

bool TZFCompactador::CreateFile() {
  if (FStatus != zcClose) throw ErroCompactador(kMsgAberto);
  try {
    PrepararBuffer();
    if (FFileName.empty()) return false;
    arquivoProprio_ = AbrirParaGravar(FFileName);
  } catch (...) {
    arquivoProprio_.Fechar();
    return false;
  }
  if (!arquivoProprio_) return false;
  return CreateFile(arquivoProprio_);
}

bool TZFCompactador::CreateFile(ArquivoAberto& arquivo) {
  if (FStatus != zcClose) throw ErroCompactador(kMsgAberto);
  if (!arquivo) return false;
  try {
    PrepararBuffer();
  } catch (...) {
    return false;
  }
  FFileStream.close();
  FFileStream.clear();
  alvo_ = &arquivo;
  IniciarGravacao(0);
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
  IniciarGravacao(1);
  return true;
}

// A target of kind `tipo` has just been made: an empty bit writer and a fresh tree.
void TZFCompactador::IniciarGravacao(std::int32_t tipo) {
  FType = tipo;
  FStatus = zcOpenWrite;
  falhaGravacao_ = false;
  saida_ = buffer_.get();
  saidaFim_ = saida_ + kTamanhoBuffer;
  CriarArvore();
}

void TZFCompactador::Liberar() noexcept {
  if (FType == 0) {
    FFileStream.close();
    FFileStream.clear();
    // A file that the component opened itself is closed; the caller's stays open.
    if (alvo_ == &arquivoProprio_ && !arquivoProprio_.Fechar()) falhaGravacao_ = true;
    alvo_ = nullptr;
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
void TZFCompactador::AjustarArvore(No* a) {
  // The sides are indices, not branches: which side a node is on depends on the text and is
  // not predictable.
  No* const raiz = nos_.data();
  for (;;) {
    No* const b = a->Pai;
    if (b == raiz) return;
    No* const c = b->Pai;
    const int ladoDoTio = c->Filho[0] == b;  // e, the sibling of b, is on the other side
    No* const e = c->Filho[ladoDoTio];
    c->Filho[ladoDoTio] = a;
    b->Filho[b->Filho[1] == a] = e;
    e->Pai = b;
    a->Pai = c;
    a = c;
    if (a == raiz) return;
  }
}

// The same update when the path from the root is known (the walks have just gone along it):
// caminho[0] is the root, caminho[d] the leaf, lados[k] the side (0 left, 1 right) of caminho[k]
// under caminho[k - 1]. A pass changes no node that a later pass reads from the path, so the
// passes need no parent lookups and do not wait on one another.
void TZFCompactador::AjustarCaminho(No* const* caminho, const std::uint8_t* lados, int d) {
  for (int k = d; k >= 2; k -= 2) {
    No* const a = caminho[k];
    No* const b = caminho[k - 1];
    No* const c = caminho[k - 2];
    const int ladoDoTio = 1 - lados[k - 1];
    No* const e = c->Filho[ladoDoTio];
    c->Filho[ladoDoTio] = a;
    b->Filho[lados[k]] = e;
    e->Pai = b;
    a->Pai = c;
  }
}

const std::array<TNoArvore, TZFCompactador::kNos>& TZFCompactador::Arvore() const {
  const No* t = nos_.data();
  auto indice = [t](const No* n) { return n ? static_cast<std::int32_t>(n - t) : -1; };
  for (int i = 0; i < kNos; ++i) {
    aTree[i].Pai = indice(t[i].Pai);
    aTree[i].Esq = indice(t[i].Filho[0]);
    aTree[i].Dir = indice(t[i].Filho[1]);
    aTree[i].Folha = i >= kPrimeiraFolha;
    aTree[i].Valor = static_cast<char16_t>(i >= kPrimeiraFolha ? i - kPrimeiraFolha : 0);
  }
  return aTree;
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
    if (!alvo_->Escrever(inicio, n)) falhaGravacao_ = true;
  } else {
    try {
      FStream->insert(FStream->end(), inicio, inicio + n);
    } catch (...) {
      falhaGravacao_ = true;
    }
  }
}

namespace {
inline void GuardarBigEndian(std::uint8_t* destino, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
    v = __builtin_bswap64(v);
#else
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
    v = r;
#endif
  }
  std::memcpy(destino, &v, 8);
}
}  // namespace

// Adds `bits` (at most 32) bits, first bit highest, to the pending ones at the top of
// acumulador_, stores the whole word and moves on by the complete bytes: no loop and no
// unpredictable branch per byte. The buffer has room for the word past its end.
void TZFCompactador::Emitir(std::uint32_t valor, int bits) {
  acumulador_ |= static_cast<std::uint64_t>(valor) << (64 - nAcumulados_ - bits);
  nAcumulados_ += bits;
  GuardarBigEndian(saida_, acumulador_);
  const int completos = nAcumulados_ >> 3;
  saida_ += completos;
  acumulador_ <<= 8 * completos;  // at most 32
  nAcumulados_ &= 7;
  if (saida_ >= saidaFim_) Descarregar();
}

// The final byte completed with 0 bits.
void TZFCompactador::Preencher() {
  if (nAcumulados_ == 0) return;
  PorByte(static_cast<std::uint8_t>(acumulador_ >> 56));
  acumulador_ = 0;
  nAcumulados_ = 0;
}

void TZFCompactador::Codificar(std::uint8_t simbolo) {
  // The code is collected from the leaf up: bit k of the code's last bits is the step k
  // levels above the leaf. A code has at most 255 bits. The path is kept for the update,
  // from the end of the arrays towards their start.
  No* const raiz = nos_.data();
  No* caminho[kSimbolos + 1];
  std::uint8_t lados[kSimbolos + 1];
  int inicio = kSimbolos;
  std::uint64_t palavras[4] = {0, 0, 0, 0};
  std::uint64_t palavra = 0;  // the word being filled stays in a register
  int bits = 0;
  No* n = raiz + aPosicao[simbolo];
  caminho[inicio] = n;
  do {
    No* const p = n->Pai;
    const std::uint8_t lado = p->Filho[0] != n;
    palavra |= static_cast<std::uint64_t>(lado) << (bits & 63);
    ++bits;
    if ((bits & 63) == 0) {
      palavras[(bits >> 6) - 1] = palavra;
      palavra = 0;
    }
    lados[inicio] = lado;
    caminho[--inicio] = p;
    n = p;
  } while (n != raiz);
  if (bits & 63) palavras[bits >> 6] = palavra;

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
  AjustarCaminho(caminho + inicio, lados + inicio, bits);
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
  return LerSimbolo();
}

// The decode walk from the root: bits until a leaf or the end of the source. The path is kept
// for the update.
inline char16_t TZFCompactador::LerSimbolo() {
  if (P != 0) return ContinuarSimbolo();
  No* const raiz = nos_.data();
  const No* const folhas = raiz + kPrimeiraFolha;  // nodes never change kind
  No* caminho[kSimbolos + 1];
  std::uint8_t lados[kSimbolos + 1];
  caminho[0] = raiz;
  int d = 0;
  No* p = raiz;
  for (;;) {
    if (nBitsLidos_ == 0 && !Carregar()) {
      // The end of the source gives a 0 bit. A leaf reached through it gives #0 once the final
      // byte has been fetched, and is updated all the same.
      p = p->Filho[0];
      ++d;
      caminho[d] = p;
      lados[d] = 0;
      if (p >= folhas) {
        AjustarCaminho(caminho, lados, d);
        return FSize == 0 ? u'\0' : static_cast<char16_t>(p - folhas);
      }
      P = static_cast<std::int32_t>(p - raiz);
      return u'\0';
    }
    std::uint64_t b = bitsLidos_;
    int n = nBitsLidos_;
    do {
      const unsigned bit = static_cast<unsigned>(b >> 63);
      p = p->Filho[bit];
      b <<= 1;
      --n;
      ++d;
      caminho[d] = p;
      lados[d] = static_cast<std::uint8_t>(bit);
      if (p >= folhas) {
        bitsLidos_ = b;
        nBitsLidos_ = n;
        AjustarCaminho(caminho, lados, d);
        return static_cast<char16_t>(p - folhas);
      }
    } while (n != 0);
    bitsLidos_ = 0;
    nBitsLidos_ = 0;
  }
}

// A walk that the end of the source cut short goes on from P, taking end bits (0) or, after
// CriarArvore, further bytes.
char16_t TZFCompactador::ContinuarSimbolo() {
  No* const raiz = nos_.data();
  const No* const folhas = raiz + kPrimeiraFolha;
  No* p = raiz + P;
  for (;;) {
    bool bit = false;  // the end of the source gives 0 bits
    bool fim = true;
    if (nBitsLidos_ != 0 || Carregar()) {
      bit = (bitsLidos_ >> 63) != 0;
      bitsLidos_ <<= 1;
      --nBitsLidos_;
      fim = false;
    }
    p = p->Filho[bit];
    if (p >= folhas) {
      P = 0;
      AjustarArvore(p);
      return fim && FSize == 0 ? u'\0' : static_cast<char16_t>(p - folhas);
    }
    if (fim) {
      P = static_cast<std::int32_t>(p - raiz);
      return u'\0';
    }
  }
}

template <char16_t Fim, bool DescartaLF>
std::u16string TZFCompactador::LerTexto() {
  std::u16string texto;
  if (!FEof && FStatus != zcOpenRead) throw ErroCompactador(kMsgNaoLeitura);
  char16_t bloco[256];
  std::size_t n = 0;
  while (!FEof) {
    const char16_t c = LerSimbolo();
    if (c == u'\0' || c == Fim) break;
    if (DescartaLF && c == u'\n') continue;
    bloco[n++] = c;
    if (n == std::size(bloco)) {
      texto.append(bloco, n);
      n = 0;
    }
  }
  texto.append(bloco, n);
  return texto;
}

std::u16string TZFCompactador::ReadLn() {
  return LerTexto<u'\r', true>();
}

std::u16string TZFCompactador::ReadTAB() {
  return LerTexto<u'\t', false>();
}

}  // namespace atualizador
