// Compressed text files: text written through an adaptive splay-tree prefix code (the code of
// D. W. Jones) into a file or a memory stream, and read back one character, one line or one
// tab-delimited field at a time.
//
// The stream is the codes of the symbols written, in order, from a fresh tree, packed eight bits
// to a byte, first bit in the most significant position; a final partial byte is completed with
// 0 bits. There is no header, length or trailer. A reader takes the size of the source when it
// opens it and never decodes the bits of the final byte.
//
// Characters are UTF-16 code units: writing codes the low 8 bits, reading gives U+0000..U+00FF
// (U+0000 also when no character could be decoded).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "PastaSemLigacao.h"

namespace atualizador {

// A node of the code tree. Nodes 0..254 are internal (node 0 the root), 255..510 the leaves.
struct TNoArvore {
  std::int32_t Pai;  // parent; 0 for the root and for the root's children
  std::int32_t Esq;  // child reached by bit 0; -1 at a leaf
  std::int32_t Dir;  // child reached by bit 1; -1 at a leaf
  char16_t Valor;    // at a leaf, its symbol (0..255); 0 at an internal node
  bool Folha;        // true at a leaf
};

enum TZCompactadorStatus { zcClose, zcOpenRead, zcOpenWrite };

// The bytes of a memory source or target.
using TMemoryStream = std::vector<std::uint8_t>;

// Misuse of the component (wrong state). what() is the Portuguese message in UTF-8. The call
// that raises changes nothing.
class ErroCompactador : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Open could not open the file. what() names the file; Arquivo() gives its path.
class ErroArquivoCompactador : public std::runtime_error {
 public:
  ErroArquivoCompactador(const std::string& mensagem, std::filesystem::path arquivo)
      : std::runtime_error(mensagem), arquivo_(std::move(arquivo)) {}
  const std::filesystem::path& Arquivo() const { return arquivo_; }

 private:
  std::filesystem::path arquivo_;
};

inline constexpr const char* kMsgAberto = "Arquivo Compactador Aberto !";
inline constexpr const char* kMsgFechado = "Arquivo Compactador Fechado !";
inline constexpr const char* kMsgNaoLeitura = "Arquivo Compactador não está em modo leitura !";
inline constexpr const char* kMsgNaoGravacao = "Arquivo Compactador não está em modo gravação !";

class TZFCompactador {
 public:
  static constexpr int kNos = 511;
  static constexpr int kSimbolos = 256;
  static constexpr std::size_t kTamanhoBuffer = 64 * 1024;

  TZFCompactador();
  // Closes an open source or target first, padding a target's pending bits as Close does.
  // Never throws.
  ~TZFCompactador();
  TZFCompactador(const TZFCompactador&) = delete;
  TZFCompactador& operator=(const TZFCompactador&) = delete;

  // Initial tree and reset of the bit state (pending bits of the current byte are dropped).
  void CriarArvore();

  // Opens the file FileName() for reading. Throws ErroCompactador when something is open, and
  // ErroArquivoCompactador when the file cannot be opened (the component stays closed).
  bool Open();
  // Opens a copy of `stream` for reading; the caller's bytes are not kept.
  bool OpenStream(std::span<const std::uint8_t> stream);
  // Creates (or empties) the file FileName() for writing, through its folder opened without
  // following a link: created exclusively, or else the existing regular file (with no other
  // hard link) opened without following a link and emptied through its handle; an existing
  // character device (/dev/null) is written as it is. A link, a FIFO or a folder at that name is
  // refused. False when it cannot be made.
  bool CreateFile();
  // Writes into `arquivo`, a file already open for writing (the handle of a file created
  // exclusively, say), from its current position: no file is opened by name. The file stays
  // the caller's and must stay open until Close, which writes the pending bits and leaves it
  // open. False when it is not open.
  bool CreateFile(ArquivoAberto& arquivo);
  // Creates an empty memory target. False when it cannot be made.
  bool CreateStrem();
  // Pads and writes a target's pending bits, then releases the source or target. Always true;
  // a target that refused bytes shows in FalhaGravacao().
  bool Close();
  // Pads and writes a target's pending bits and stays open (the next code starts a new byte);
  // nothing in read mode.
  bool WriteStream();

  // The next character, or U+0000 at the end of the source.
  char16_t Read();
  // Characters up to the next CR (dropped), U+0000 or the end; LF is dropped.
  std::u16string ReadLn();
  // Characters up to the next TAB (dropped), U+0000 or the end; CR and LF are kept.
  std::u16string ReadTAB();

  bool Write(char16_t ch);
  bool Write(std::u16string_view texto);
  // The text, then CR and LF.
  bool WriteLn(std::u16string_view texto);

  bool Eof() const { return FEof; }
  const std::filesystem::path& FileName() const { return FFileName; }
  void SetFileName(std::filesystem::path nome) { FFileName = std::move(nome); }
  TZCompactadorStatus Status() const { return FStatus; }

  // True once a byte written to the current or last target was refused (disk full, I/O
  // error), including when Close flushed it. Reset by CreateFile and CreateStrem. A file
  // written with this set is incomplete and must not replace a good one.
  bool FalhaGravacao() const { return falhaGravacao_; }

  // The open memory source (its copy) or target, nullptr when none is open. For a target it
  // holds every complete byte written so far; after WriteStream, the whole text.
  const TMemoryStream* Stream();
  // The open file, nullptr when none is open. For a file source, the stream it is read from;
  // for a file target, a stream that stays closed: its bytes go through the file's handle, and
  // FalhaGravacao tells whether they all went.
  const std::fstream* FileStream() const;

  // Read-only view of the code tree and of the leaf of each symbol.
  const std::array<TNoArvore, kNos>& Arvore() const;
  const std::array<std::int32_t, kSimbolos>& Posicoes() const { return aPosicao; }

 private:
  // The tree as the walks use it: the child of each bit and the parent, as addresses (one load
  // per step of a walk). Leaves have no children; nodes 255..510 are the leaves and the leaf of
  // symbol s is s + 255; the parent of the root is the root.
  struct No {
    No* Filho[2];
    No* Pai;
    std::uintptr_t Reservado;  // 32 bytes a node
  };
  void AjustarArvore(No* a);
  void Codificar(std::uint8_t simbolo);
  void Emitir(std::uint32_t valor, int bits);
  void PorByte(std::uint8_t b) {
    if (saida_ == saidaFim_) Descarregar();
    *saida_++ = b;
  }
  void Preencher();
  void Descarregar();
  bool Carregar();
  char16_t LerSimbolo();
  char16_t ContinuarSimbolo();
  void AjustarCaminho(No* const* caminho, const std::uint8_t* lados, int d);
  void Reabastecer();
  void PrepararBuffer();
  void IniciarGravacao(std::int32_t tipo);
  template <char16_t Fim, bool DescartaLF>
  std::u16string LerTexto();
  void Liberar() noexcept;

  alignas(64) std::array<No, kNos> nos_{};
  mutable std::array<TNoArvore, kNos> aTree{};  // filled from nos_ by Arvore()
  std::array<std::int32_t, kSimbolos> aPosicao{};
  std::filesystem::path FFileName;
  std::fstream FFileStream;
  ArquivoAberto arquivoProprio_;   // the target that CreateFile() opened by name
  ArquivoAberto* alvo_ = nullptr;  // the file target being written
  std::unique_ptr<TMemoryStream> FStream;
  std::int32_t NLidos = 0;
  std::int32_t P = 0;
  std::int32_t FType = 0;
  bool FEof = true;
  // Bytes of the source not yet fetched by the bit reader (the size taken at opening, less
  // what was fetched). 64 bits: a wider count than the format needs costs nothing.
  std::int64_t FSize = 0;
  TZCompactadorStatus FStatus = zcClose;

  // Reading: up to 64 fetched bits, most significant first; nBitsLidos_ % 8 is the number of
  // bits of the current byte not yet taken.
  std::uint64_t bitsLidos_ = 0;
  int nBitsLidos_ = 0;
  const std::uint8_t* entrada_ = nullptr;
  const std::uint8_t* entradaFim_ = nullptr;
  std::int64_t arquivoRestante_ = 0;  // bytes of the file not yet read into the buffer

  // Writing: pending bits (fewer than 8 between calls) at the top of acumulador_, first bit
  // highest.
  std::uint64_t acumulador_ = 0;
  int nAcumulados_ = 0;
  std::uint8_t* saida_ = nullptr;
  std::uint8_t* saidaFim_ = nullptr;
  bool falhaGravacao_ = false;

  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace atualizador
