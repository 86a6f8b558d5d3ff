/*
 * Tests a coder that turns text into bits through a binary tree of 511 nodes and reshapes that
 * tree after each symbol, so a writer and a reader that handle the same symbols stay in step.
 * Helpers run a component against memory or a file, return the bytes, read a symbol's current code
 * off the tree and check the tree's structure. The tests compare bytes and trees with fixed
 * examples and with a plain reference model. Many expectations rest on one rule: a symbol can be
 * read back only when its code ends before the final byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ReferenciaCompactador.h"
#include "vIRUDADOvar.h"

using namespace atualizador;
using atualizador::teste::ArvoresIguais;
using atualizador::teste::ReferenciaCompactador;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Owns a scratch folder: the constructor makes it and the destructor removes it with everything
// inside. The name joins a random number and the object's own address, so two live objects in one
// process cannot share a folder. Declare it before the component that writes into it, so that the
// component is destroyed, and its file closed, first.
struct DirTemp {
  fs::path p =
      fs::temp_directory_path() / ("compactador-" + std::to_string(std::random_device{}()) + "-" +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  DirTemp() { fs::create_directories(p); }
  ~DirTemp() { fs::remove_all(p); }
};

// Binary mode keeps CR and LF bytes as they are on each platform. A file that cannot be opened
// also gives an empty vector, so a test that expects an empty file has to check separately that
// the file exists.
Bytes Conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncation drops any earlier content, and an empty `b` still leaves a file of zero bytes, which
// the test of an empty source needs.
void PorConteudo(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The code that symbol `s` would get now, read off the component's tree.
std::string Codigo(const TZFCompactador& z, int s) {
  // Climbs from the leaf to the root, node 0, and puts each bit in front of the earlier ones, so
  // the text reads from the root down: '0' for a left child, '1' for a right one. Call it before
  // Write, because Write changes the tree after using the code. `s` must be 0 to 255.
  const auto& t = z.Arvore();
  std::string bits;
  int n = z.Posicoes()[s];
  while (n != 0) {
    const int p = t[n].Pai;
    bits.insert(bits.begin(), t[p].Esq == n ? '0' : '1');
    n = p;
  }
  return bits;
}

// Every invariant of the code tree; an empty text when all hold.
std::string Invariantes(const TZFCompactador& z) {
  const auto& t = z.Arvore();
  const auto& pos = z.Posicoes();
  // Leaves keep their index for good and only the links between nodes change: symbol 97 stays at
  // node 352 however its code moves.
  for (int s = 0; s < 256; ++s) {
    if (pos[s] != s + 255) return "aPosicao mudou no símbolo " + std::to_string(s);
  }
  // The climb in Codigo stops at node 0, and the root pointing to itself is part of the agreed
  // layout.
  if (t[0].Pai != 0) return "Pai da raiz não é 0";
  std::vector<int> visitas(511, 0);
  // An explicit stack replaces recursion, since a tree driven deep can have very long paths.
  std::vector<int> pilha{0};
  while (!pilha.empty()) {
    const int n = pilha.back();
    pilha.pop_back();
    if (n < 0 || n >= 511) return "índice fora da árvore";
    // A second visit means a node with two parents or a cycle. Returning here also guarantees that
    // the walk ends on a broken tree.
    if (++visitas[n] > 1) return "nó alcançado duas vezes: " + std::to_string(n);
    // Nodes 0 to 254 are internal and 255 to 510 are leaves. An update may hang a leaf elsewhere
    // but must not touch its flag, its symbol or its -1 child marks, so node 352 must still hold
    // 97.
    if (n >= 255) {
      if (!t[n].Folha || t[n].Esq != -1 || t[n].Dir != -1 || t[n].Valor != n - 255)
        return "folha alterada: " + std::to_string(n);
      continue;
    }
    if (t[n].Folha || t[n].Valor != 0) return "nó interno alterado: " + std::to_string(n);
    for (int f : {t[n].Esq, t[n].Dir}) {
      // Zero is refused as well as negative numbers, because the root can be nobody's child. The
      // check comes before `f` is used as an index.
      if (f <= 0 || f >= 511) return "filho inválido em " + std::to_string(n);
      if (t[f].Pai != n) return "Pai de " + std::to_string(f) + " não confere";
      pilha.push_back(f);
    }
  }
  // The walk sees only what hangs from the root, so this pass finds nodes that an update cut
  // loose.
  for (int n = 0; n < 511; ++n) {
    if (visitas[n] != 1) return "nó fora da árvore: " + std::to_string(n);
  }
  return "";
}

// Bytes of a memory target after `escrever`, taken as a caller does: WriteStream, Stream, Close.
Bytes Gravar(const std::function<void(TZFCompactador&)>& escrever) {
  TZFCompactador z;
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
  // in a function that returns Bytes.
  EXPECT_TRUE(z.CreateStrem());
  escrever(z);
  z.WriteStream();
  // The bytes are copied before Close, since Stream gives null once the component is closed.
  Bytes b = *z.Stream();
  z.Close();
  return b;
}

// The same through a file and Close (the padding of Close, not of WriteStream).
Bytes GravarArquivo(const std::function<void(TZFCompactador&)>& escrever) {
  // The folder is declared before the component, so it outlives it. Close comes before the file is
  // read back, because until then bytes may still be waiting in the component.
  DirTemp d;
  TZFCompactador z;
  z.SetFileName(d.p / "saida.dat");
  EXPECT_TRUE(z.CreateFile());
  escrever(z);
  EXPECT_TRUE(z.Close());
  EXPECT_FALSE(z.FalhaGravacao());
  return Conteudo(d.p / "saida.dat");
}

// Puts CR LF after each line, the last one included, so a single Write of the result codes the
// same symbols as one WriteLn per line.
std::u16string Linhas(std::initializer_list<std::u16string_view> linhas) {
  std::u16string r;
  for (auto l : linhas) {
    r += l;
    r += u"\r\n";
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The code

TEST(ArvoreDoCodigo, ArvoreInicialDaAOProprioByteComoCodigo) {
  TZFCompactador z;
  z.CriarArvore();
  EXPECT_EQ(Invariantes(z), "");
  for (int s = 0; s < 256; ++s) {
    std::string esperado;
    // The highest bit comes first, as the code is read from the root down: symbol 97 gives
    // 01100001.
    for (int b = 7; b >= 0; --b) esperado += ((s >> b) & 1) ? '1' : '0';
    EXPECT_EQ(Codigo(z, s), esperado) << "símbolo " << s;
  }
}

TEST(ArvoreDoCodigo, CodigosDeAaaaEAbc) {
  {
    TZFCompactador z;
    ASSERT_TRUE(z.CreateStrem());
    // Each expected code is the one in force before that Write. The update after a symbol about
    // halves its depth, so the code shrinks from 8 bits to 4, 2 and 1, and then stays at 1 because
    // a leaf cannot become the root.
    for (const char* esperado : {"01100001", "1011", "00", "1", "1", "1"}) {
      EXPECT_EQ(Codigo(z, 'a'), esperado);
      z.Write(u'a');
    }
  }
  {
    TZFCompactador z;
    ASSERT_TRUE(z.CreateStrem());
    EXPECT_EQ(Codigo(z, 'a'), "01100001");
    z.Write(u'a');
    // The path to leaf 352 after one update: 0, 4, 21, 87, 352.
    const auto& t = z.Arvore();
    // Four steps up from the leaf where the fresh tree had eight, which is why the next code of
    // 'a' has four bits.
    EXPECT_EQ(t[352].Pai, 87);
    EXPECT_EQ(t[87].Pai, 21);
    EXPECT_EQ(t[21].Pai, 4);
    EXPECT_EQ(t[4].Pai, 0);
    EXPECT_EQ(Codigo(z, 'a'), "1011");
    // 'b' has not been written yet, but it shares the first six bits of its starting code with
    // 'a', so lifting 'a' shortened its path too, from 8 bits to 6.
    EXPECT_EQ(Codigo(z, 'b'), "101010");
    z.Write(u'b');
    EXPECT_EQ(Codigo(z, 'c'), "0011");
    z.Write(u'c');
    EXPECT_EQ(Invariantes(z), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Bytes written

struct CasoGravacao {
  // One row of the table below: a label for failure messages, the calls to make on an open
  // component, and the bytes expected however the output is ended.
  const char* nome;
  std::function<void(TZFCompactador&)> escrever;
  Bytes esperado;
};

TEST(Gravacao, BytesDosExemplos) {
  // For "abc" the codes are 01100001, 101010 and 0011, 18 bits in all; zeros fill the third byte,
  // giving 61 A8 C0. For "aaaa" the codes 01100001, 1011, 00 and 1 make 15 bits and one zero of
  // filling, giving 61 B2. Only the low byte of a character is coded, so U+20AC becomes 0xAC.
  const std::vector<CasoGravacao> casos = {
      {"abc", [](TZFCompactador& z) { z.Write(u"abc"); }, {0x61, 0xA8, 0xC0}},
      {"WriteLn abc", [](TZFCompactador& z) { z.WriteLn(u"abc"); }, {0x61, 0xA8, 0xC0, 0xDF, 0x40}},
      {"aaaa", [](TZFCompactador& z) { z.Write(u"aaaa"); }, {0x61, 0xB2}},
      {"um caractere", [](TZFCompactador& z) { z.Write(u'x'); }, {0x78}},
      {"nada", [](TZFCompactador&) {}, {}},
      {"texto vazio", [](TZFCompactador& z) { z.Write(u""); }, {}},
      {"símbolo 0", [](TZFCompactador& z) { z.Write(u'\0'); }, {0x00}},
      {"U+20AC como 172", [](TZFCompactador& z) { z.Write(u'\u20AC'); }, {0xAC}},
      // The second 0 has the code 1111: its leaf took the right-hand places of its uncles.
      {"U+0100 como 0", [](TZFCompactador& z) { z.Write(u"\u0100\u0100"); }, {0x00, 0xF0}},
  };
  // Each case runs twice because the last byte is filled up by WriteStream in memory and by Close
  // in the file, and both must give the same result.
  for (const auto& c : casos) {
    EXPECT_EQ(Gravar(c.escrever), c.esperado) << c.nome << " (memória)";
    EXPECT_EQ(GravarArquivo(c.escrever), c.esperado) << c.nome << " (arquivo)";
  }
}

TEST(Gravacao, WriteStreamComecaOProximoCodigoNumByteNovo) {
  // "ab" takes 14 bits and is filled up to 61 A8. The tree is not reset, so 'c' still has the code
  // 0011, now at the start of a new byte: 0x30. Without the WriteStream in between, the same text
  // gives 61 A8 C0.
  auto escrever = [](TZFCompactador& z) {
    z.Write(u"ab");
    z.WriteStream();
    z.WriteStream();  // nothing pending: no byte
    z.Write(u'c');
  };
  EXPECT_EQ(Gravar(escrever), (Bytes{0x61, 0xA8, 0x30}));
  EXPECT_EQ(GravarArquivo(escrever), (Bytes{0x61, 0xA8, 0x30}));
}

TEST(Gravacao, StreamMostraOsBytesCompletosAntesDoWriteStream) {
  TZFCompactador z;
  // Null here, before anything is open, and again after Close: callers may dereference Stream only
  // while a memory source or target is open.
  EXPECT_EQ(z.Stream(), nullptr);
  ASSERT_TRUE(z.CreateStrem());
  EXPECT_EQ(z.FileStream(), nullptr);
  z.Write(u"ab");  // 14 bits: one complete byte
  EXPECT_EQ(*z.Stream(), Bytes{0x61});
  z.WriteStream();
  EXPECT_EQ(*z.Stream(), (Bytes{0x61, 0xA8}));
  z.Close();
  EXPECT_EQ(z.Stream(), nullptr);
}

TEST(Gravacao, DestrutorPreencheEGravaComoClose) {
  DirTemp d;
  {
    // The inner block destroys the component before the file is read, and no Close is called, so
    // the destructor alone must fill and store the last byte.
    TZFCompactador z;
    z.SetFileName(d.p / "a.dat");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u"abc");
  }
  EXPECT_EQ(Conteudo(d.p / "a.dat"), (Bytes{0x61, 0xA8, 0xC0}));
}

TEST(Gravacao, CloseLogoAposCreateFileDeixaArquivoVazio) {
  DirTemp d;
  // The old content must vanish even though nothing is written, so CreateFile itself has to empty
  // the file.
  PorConteudo(d.p / "a.dat", Bytes{1, 2, 3});
  TZFCompactador z;
  z.SetFileName(d.p / "a.dat");
  ASSERT_TRUE(z.CreateFile());
  EXPECT_FALSE(z.Eof());
  EXPECT_NE(z.FileStream(), nullptr);
  z.Close();
  EXPECT_EQ(z.FileStream(), nullptr);
  // Conteudo returns an empty vector for an absent file too, so existence is checked by itself.
  EXPECT_TRUE(fs::exists(d.p / "a.dat"));
  EXPECT_EQ(Conteudo(d.p / "a.dat"), Bytes{});
}

// The reference writes one byte at a time from "0"/"1" texts; the component must give the same
// bytes for any symbols, also for codes longer than 32 and 64 bits.
TEST(Gravacao, IgualAoModeloLiteralParaQualquerSequencia) {
  // A fixed seed makes the sequence the same on each run, so a failing case number can be
  // reproduced.
  std::mt19937 gen(12345);
  int maiorCodigo = 0;
  for (int caso = 0; caso < 60; ++caso) {
    ReferenciaCompactador ref;
    TZFCompactador z;
    ASSERT_TRUE(z.CreateStrem());
    const int n = static_cast<int>(gen() % 3000);
    // Some cases walk the symbols in order again and again, which drives codes deep.
    const bool ciclico = caso % 3 == 0;
    for (int i = 0; i < n; ++i) {
      // In the cyclic cases the low byte advances by 7 each time; 7 and 256 share no factor, so
      // 256 consecutive steps reach each symbol once. The optional 0x300 changes only the high
      // byte, which must have no effect on the output.
      const char16_t ch =
          ciclico ? static_cast<char16_t>((i * 7 + caso) % 256 | (gen() % 2 ? 0x300 : 0))
                  : static_cast<char16_t>(gen() % 0x10000);
      // Measured before the Write that uses the code. The mask is needed because `ch` may be up to
      // 0xFFFF while Codigo takes 0 to 255.
      maiorCodigo = std::max<int>(maiorCodigo, static_cast<int>(Codigo(z, ch & 0xFF).size()));
      ref.Write(ch);
      z.Write(ch);
      // Now and then both sides fill up the current byte in mid-text, so the comparison also
      // covers codes that restart on a byte boundary.
      if (gen() % 97 == 0) {
        ref.Preencher();
        z.WriteStream();
      }
    }
    ref.Preencher();
    z.WriteStream();
    ASSERT_EQ(*z.Stream(), ref.saida) << "caso " << caso;
    // Equal bytes do not prove equal trees: a wrong link may lie on a path that no symbol has used
    // since.
    ASSERT_TRUE(ArvoresIguais(z.Arvore().data(), ref.tree));
  }
  // The longest code met goes into the test report for information and is not asserted here.
  RecordProperty("maior_codigo", maiorCodigo);
}

// Codes longer than 64 bits: every symbol twice, in ascending order, over and over, drives the
// leaves deep.
TEST(Gravacao, CodigosLongos) {
  TZFCompactador z;
  ReferenciaCompactador ref;
  ASSERT_TRUE(z.CreateStrem());
  std::size_t maior = 0;
  for (int i = 0; i < 8000; ++i) {
    // Gives 0, 0, 1, 1, 2, 2 and so on up to 255, 255, then starts again: 512 writes a pass, so
    // 8000 writes make more than 15 passes.
    const int s = (i / 2) % 256;
    maior = std::max(maior, Codigo(z, s).size());
    ref.Write(static_cast<char16_t>(s));
    z.Write(static_cast<char16_t>(s));
  }
  EXPECT_GT(maior, 64u);  // codes of several 64-bit words have been written
  ref.Preencher();
  z.WriteStream();
  const Bytes b = *z.Stream();
  EXPECT_EQ(b, ref.saida);
  // And read back.
  TZFCompactador leitor;
  ASSERT_TRUE(leitor.OpenStream(b));
  // Each code has at least one bit, so at most eight codes can end in the final byte and be lost
  // to the reader. Stopping 100 symbols short stays well clear of them.
  for (int i = 0; i < 7900; ++i) ASSERT_EQ(leitor.Read(), (i / 2) % 256) << i;
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(Leitura, AbcPerdeOCNoByteFinal) {
  TZFCompactador z;
  // The codes end at bits 8, 14 and 18, and the final byte starts after bit 16. So 'a' and 'b'
  // come back, while 'c' reaches into the final byte and is lost. The 0 returned then looks like a
  // real symbol 0; Eof tells them apart.
  ASSERT_TRUE(z.OpenStream(Bytes{0x61, 0xA8, 0xC0}));
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.Read(), u'a');
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.Read(), u'b');
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.Read(), u'\0');
  EXPECT_TRUE(z.Eof());
}

TEST(Leitura, WriteLnAbcDaALinhaEDepoisTextoVazio) {
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(Bytes{0x61, 0xA8, 0xC0, 0xDF, 0x40}));
  // ReadLn stops at the CR, whose code ends before the final byte, so Eof is still false. Only the
  // LF is left, and it gives no text: the next call meets the end and returns an empty line.
  EXPECT_EQ(z.ReadLn(), u"abc");
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.ReadLn(), u"");
  EXPECT_TRUE(z.Eof());
  EXPECT_EQ(z.ReadLn(), u"");
}

TEST(Leitura, UltimaLinhaComCRNoByteFinalTerminaComEof) {
  const Bytes b = Gravar([](TZFCompactador& z) {
    z.WriteLn(u"DriverName=MySQL");
    z.WriteLn(u"BlobSize=-1");
  });
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  EXPECT_EQ(z.ReadLn(), u"DriverName=MySQL");
  EXPECT_FALSE(z.Eof());
  // Here the CR itself falls in the final byte. The end of the source closes the line instead, so
  // the text is returned whole and Eof is already true, with no extra empty line after it.
  EXPECT_EQ(z.ReadLn(), u"BlobSize=-1");
  EXPECT_TRUE(z.Eof());
}

TEST(Leitura, FonteVaziaEFonteDeUmByte) {
  DirTemp d;
  PorConteudo(d.p / "vazio.dat", {});
  TZFCompactador z;
  z.SetFileName(d.p / "vazio.dat");
  ASSERT_TRUE(z.Open());
  // An empty source is at its end as soon as it is opened, whereas a source of one byte reports
  // Eof only after the first Read has tried it.
  EXPECT_TRUE(z.Eof());
  EXPECT_EQ(z.ReadLn(), u"");
  EXPECT_EQ(z.Read(), u'\0');
  z.Close();

  ASSERT_TRUE(z.OpenStream(Bytes{}));
  EXPECT_TRUE(z.Eof());
  z.Close();

  // "x" alone is one byte: nothing can be read back from it.
  for (const Bytes& um : {Bytes{0x78}, Bytes{0xFF}, Bytes{0x00}}) {
    ASSERT_TRUE(z.OpenStream(um));
    EXPECT_FALSE(z.Eof());
    EXPECT_EQ(z.Read(), u'\0');
    EXPECT_TRUE(z.Eof());
    z.Close();
  }
}

TEST(Leitura, ReadDepoisDoEofDaSempreZero) {
  DirTemp d;
  const Bytes b = Gravar([](TZFCompactador& z) { z.WriteLn(u"Empresa=1"); });
  PorConteudo(d.p / "a.dat", b);
  // The same checks run on memory and on a file, since running out of input must behave alike in
  // both. Reading on past the end must neither raise an error nor bring back old data.
  for (bool arquivo : {false, true}) {
    TZFCompactador z;
    if (arquivo) {
      z.SetFileName(d.p / "a.dat");
      ASSERT_TRUE(z.Open());
    } else {
      ASSERT_TRUE(z.OpenStream(b));
    }
    EXPECT_EQ(z.ReadLn(), u"Empresa=1");
    while (!z.Eof()) z.Read();
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(z.Read(), u'\0') << (arquivo ? "arquivo" : "memória") << " " << i;
      EXPECT_TRUE(z.Eof());
    }
    EXPECT_EQ(z.ReadLn(), u"");
    EXPECT_EQ(z.ReadTAB(), u"");
  }
}

TEST(Leitura, LFSozinhoNaoTerminaALinha) {
  const Bytes b = Gravar([](TZFCompactador& z) {
    // ReadLn drops an LF wherever it stands and ends the line only at CR, so "a", LF, "b" joins
    // into "ab". The LF after each CR is dropped at the start of the next call.
    z.Write(u"a\nb\r\nc\r\n");
    z.WriteLn(u"mais uma linha");
  });
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  EXPECT_EQ(z.ReadLn(), u"ab");
  EXPECT_EQ(z.ReadLn(), u"c");
  EXPECT_EQ(z.ReadLn(), u"mais uma linha");
}

TEST(Leitura, ReadTABMantemCRELF) {
  // ReadTAB ends only at the tab here and keeps CR and LF as text. The long tail keeps the second
  // tab out of the final byte.
  const Bytes b = Gravar([](TZFCompactador& z) { z.Write(u"a\tb\r\nc\tmais texto no fim"); });
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  EXPECT_EQ(z.ReadTAB(), u"a");
  EXPECT_EQ(z.ReadTAB(), u"b\r\nc");
}

TEST(Leitura, CaracteresAcimaDeFFVoltamPeloByteBaixo) {
  const Bytes b = Gravar([](TZFCompactador& z) {
    // U+20AC comes back as U+00AC, its low byte. U+0100 has the low byte 0, which ends a ReadLn
    // just as a CR does, so the next call goes on with the characters right after it.
    z.WriteLn(u"pre\u00E7o \u20AC 5");
    z.WriteLn(u"ab\u0100cd\tef");
    z.WriteLn(u"gh\u0100ij");
    z.WriteLn(u"fim do texto");
  });
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  EXPECT_EQ(z.ReadLn(), u"pre\u00E7o \u00AC 5");
  EXPECT_EQ(z.ReadLn(), u"ab");  // #0 ends the text being built
  EXPECT_EQ(z.ReadTAB(), u"cd");
  EXPECT_EQ(z.ReadLn(), u"ef");
  EXPECT_EQ(z.ReadLn(), u"gh");
  // Read returns 'i' at once because the previous line ended at a 0; after a CR the LF would have
  // come first.
  EXPECT_EQ(z.Read(), u'i');
  EXPECT_EQ(z.ReadLn(), u"j");
  EXPECT_EQ(z.ReadLn(), u"fim do texto");
}

TEST(Leitura, OpenStreamLeDaPropriaCopia) {
  // The buffer is overwritten, shrunk and freed before the first ReadLn, so the lines can come
  // back only if the component holds its own bytes.
  auto b = std::make_unique<Bytes>(Gravar([](TZFCompactador& z) {
    z.WriteLn(u"IDEmpresa=12");
    z.WriteLn(u"IDUnidade=3");
  }));
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(*b));
  std::fill(b->begin(), b->end(), 0xFF);
  b->resize(1);
  b.reset();
  EXPECT_EQ(z.ReadLn(), u"IDEmpresa=12");
  EXPECT_EQ(z.ReadLn(), u"IDUnidade=3");
  ASSERT_NE(z.Stream(), nullptr);
  EXPECT_EQ(z.FileStream(), nullptr);
}

// A file larger than the reader's buffer reads exactly as the same bytes in memory, and as the
// literal model reads them, whatever mix of Read, ReadLn and ReadTAB is used; the bytes need not
// come from the coder.
TEST(Leitura, IgualAoModeloLiteralEmQualquerFonte) {
  DirTemp d;
  std::mt19937 gen(777);
  // The sizes stand just below, at and just above 8, 16 and 65536, where the handling of whole
  // words or blocks could slip by one, next to the empty source and one of 200003 bytes.
  const std::vector<std::size_t> tamanhos = {0,  1,  2,   3,    7,     8,     9,     10,    15,
                                             16, 17, 100, 4095, 65535, 65536, 65537, 200003};
  for (std::size_t tam : tamanhos) {
    Bytes b(tam);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen() % 4 ? gen() : 0x0D);
    PorConteudo(d.p / "f.dat", b);
    for (bool arquivo : {false, true}) {
      // The model is opened afresh for each source kind, as every call below moves it on together
      // with the component.
      ReferenciaCompactador ref;
      ref.Abrir(b);
      TZFCompactador z;
      if (arquivo) {
        z.SetFileName(d.p / "f.dat");
        ASSERT_TRUE(z.Open());
      } else {
        ASSERT_TRUE(z.OpenStream(b));
      }
      ASSERT_EQ(z.Eof(), ref.FEof);
      int passos = 0;
      // The loop runs on after the end until the step count leaves 4 when divided by 5, so calls
      // after Eof are compared too. If Eof comes at step 10, steps 10 to 13 still run; an empty
      // source gets four steps.
      while (!ref.FEof || passos % 5 != 4) {
        const unsigned op = gen() % 3;
        if (op == 0) {
          ASSERT_EQ(z.Read(), ref.Read()) << tam << " passo " << passos;
        } else if (op == 1) {
          ASSERT_EQ(z.ReadLn(), ref.ReadLn()) << tam << " passo " << passos;
        } else {
          ASSERT_EQ(z.ReadTAB(), ref.ReadTAB()) << tam << " passo " << passos;
        }
        ASSERT_EQ(z.Eof(), ref.FEof) << tam << " passo " << passos;
        ++passos;
      }
      ASSERT_TRUE(ArvoresIguais(z.Arvore().data(), ref.tree)) << tam;
      // Random bytes still decode to some symbols, and they must not be able to damage the tree.
      EXPECT_EQ(Invariantes(z), "");
    }
  }
}

// CriarArvore while reading drops only the rest of the current byte, as the literal reader does.
TEST(Leitura, CriarArvoreNoMeioDaLeitura) {
  std::mt19937 gen(99);
  Bytes b(5000);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  ReferenciaCompactador ref;
  ref.Abrir(b);
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  for (int i = 0; i < 3000 && !ref.FEof; ++i) {
    // The tree is rebuilt before the reads at i = 5, 42, 79 and so on. Both sides must agree on
    // the position as well as on the tree, or the values drift apart from there on.
    if (i % 37 == 5) {
      ref.CriarArvore();
      z.CriarArvore();
    }
    ASSERT_EQ(z.Read(), ref.Read()) << i;
    ASSERT_EQ(z.Eof(), ref.FEof) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trip on random texts, with the tree's invariants after every symbol

namespace {
// Gives 0 to `maximo` characters from 1 to 255 without CR and LF. Symbol 0 and CR would end a
// ReadLn early and LF would be dropped, so only texts like these come back unchanged from WriteLn
// and ReadLn.
std::u16string TextoAleatorio(std::mt19937& gen, std::size_t maximo) {
  std::u16string t(gen() % (maximo + 1), u' ');
  for (auto& c : t) {
    do {
      c = static_cast<char16_t>(1 + gen() % 255);
    } while (c == u'\r' || c == u'\n');
  }
  return t;
}
}  // namespace

TEST(IdaEVolta, WriteEReadComArvoresIguaisAposCadaSimbolo) {
  std::mt19937 gen(2024);
  for (int caso = 0; caso < 40; ++caso) {
    const std::u16string texto = TextoAleatorio(gen, 400);
    // The positions where each code ends tell which characters lie before the final byte.
    std::vector<std::size_t> fimDoCodigo;
    TZFCompactador coder;
    ASSERT_TRUE(coder.CreateStrem());
    std::size_t bits = 0;
    for (char16_t c : texto) {
      // The code length is taken before Write, which then changes the tree. The running total
      // gives the bit where each code ends: 8, 14 and 18 for "abc".
      bits += Codigo(coder, c).size();
      fimDoCodigo.push_back(bits);
      coder.Write(c);
    }
    coder.WriteStream();
    const Bytes b = *coder.Stream();
    coder.Close();
    // The bit count rounded up to whole bytes: 18 bits need (18 + 7) / 8 = 3.
    ASSERT_EQ(b.size(), (bits + 7) / 8);

    TZFCompactador replay;
    TZFCompactador decoder;
    ASSERT_TRUE(replay.CreateStrem());
    ASSERT_TRUE(decoder.OpenStream(b));
    for (std::size_t i = 0; i < texto.size(); ++i) {
      // With 3 bytes the limit is 16 bits, so codes ending at 8 and 14 are readable and one ending
      // at 18 is not. The last code always ends in the final byte, so a text that is not empty
      // leaves the loop through the break. `b` has at least one byte here, so the subtraction
      // cannot wrap.
      const bool legivel = fimDoCodigo[i] <= 8 * (b.size() - 1);
      if (!legivel) {
        EXPECT_EQ(decoder.Read(), u'\0');
        EXPECT_TRUE(decoder.Eof());
        break;
      }
      // `replay` codes the character that the decoder is about to read, so after both calls the
      // two trees must match node for node.
      replay.Write(texto[i]);
      ASSERT_EQ(decoder.Read(), texto[i]) << "caso " << caso << " símbolo " << i;
      ASSERT_FALSE(decoder.Eof());
      ASSERT_EQ(Invariantes(decoder), "");
      ASSERT_EQ(Invariantes(replay), "");
      ASSERT_TRUE(ArvoresIguais(decoder.Arvore().data(), replay.Arvore().data()))
          << "caso " << caso << " símbolo " << i;
    }
    if (texto.empty()) {
      EXPECT_TRUE(decoder.Eof());
    }
  }
}

TEST(IdaEVolta, WriteLnEReadLn) {
  std::mt19937 gen(4711);
  for (int caso = 0; caso < 60; ++caso) {
    std::vector<std::u16string> linhas(1 + gen() % 12);
    for (auto& l : linhas) l = TextoAleatorio(gen, 60);
    // `sombra` codes the same characters one by one, to tell where each code ends.
    TZFCompactador coder, sombra;
    ASSERT_TRUE(coder.CreateStrem());
    ASSERT_TRUE(sombra.CreateStrem());
    std::u16string simbolos;
    std::vector<std::size_t> fimDoCodigo;
    std::size_t bits = 0;
    // Notes where the code of `c` ends and then writes it to `sombra`; the length must be read
    // first. A failed ASSERT in here leaves only the lambda, not the test.
    auto anotar = [&](char16_t c) {
      bits += Codigo(sombra, c).size();
      fimDoCodigo.push_back(bits);
      simbolos.push_back(c);
      sombra.Write(c);
      ASSERT_EQ(Invariantes(sombra), "");
    };
    for (const auto& l : linhas) {
      for (char16_t c : l) anotar(c);
      anotar(u'\r');
      anotar(u'\n');
      coder.WriteLn(l);
      // WriteLn must change the tree exactly as its characters, the CR and the LF do when written
      // one by one.
      ASSERT_TRUE(ArvoresIguais(coder.Arvore().data(), sombra.Arvore().data()));
    }
    coder.WriteStream();
    sombra.WriteStream();
    const Bytes b = *coder.Stream();
    ASSERT_EQ(b, *sombra.Stream());

    // Expected: the characters before the final byte, LF dropped, cut at each CR; the last
    // piece (possibly empty) is the last text that ReadLn gives.
    std::vector<std::u16string> esperado(1);
    // There is at least one CR and LF, so `b` is never empty. The same limit as above applies:
    // only codes that end before the final byte count.
    for (std::size_t i = 0; i < simbolos.size() && fimDoCodigo[i] <= 8 * (b.size() - 1); ++i) {
      if (simbolos[i] == u'\r')
        esperado.emplace_back();
      else if (simbolos[i] != u'\n')
        esperado.back().push_back(simbolos[i]);
    }
    // Every line but possibly the last comes back whole.
    ASSERT_GE(esperado.size(), linhas.size());
    for (std::size_t i = 0; i + 1 < linhas.size(); ++i) ASSERT_EQ(esperado[i], linhas[i]);

    TZFCompactador decoder;
    ASSERT_TRUE(decoder.OpenStream(b));
    std::vector<std::u16string> lidas;
    // Reads at least once and stops at Eof. If the last CR is readable, one more call returns an
    // empty text, which matches the empty last piece in `esperado`.
    do {
      lidas.push_back(decoder.ReadLn());
      ASSERT_EQ(Invariantes(decoder), "");
    } while (!decoder.Eof());
    EXPECT_EQ(lidas, esperado) << "caso " << caso;
  }
}

// ---------------------------------------------------------------------------------------------
// States and errors of use

namespace {

// The two closed states differ in Eof: it is true on a new component and false after a writing
// session. The numeric values appear in the trace text of failures.
enum class Estado { FechadoNovo, FechadoDepoisDeGravar, Leitura, Gravacao };

// Holds one coded text twice, in memory as `fonte` and on disk as existe.dat, so the file can be
// compared afterwards to show that a refused call left it alone.
struct Ambiente {
  DirTemp d;
  Bytes fonte;
  Ambiente() {
    fonte = Gravar([](TZFCompactador& z) { z.Write(Linhas({u"linha um", u"linha dois", u"x"})); });
    PorConteudo(d.p / "existe.dat", fonte);
  }
  // Brings a fresh component into a state. Reading starts one symbol in, so the tree has already
  // changed; writing stops after 14 bits, with six of them waiting in an unfinished byte. Damage
  // to either would show in Continuar. The function returns void because ASSERT needs it.
  void Preparar(TZFCompactador& z, Estado e) const {
    z.SetFileName(d.p / "existe.dat");
    switch (e) {
      case Estado::FechadoNovo:
        break;
      case Estado::FechadoDepoisDeGravar:
        ASSERT_TRUE(z.CreateStrem());
        z.Write(u"ab");
        z.Close();
        break;
      case Estado::Leitura:
        ASSERT_TRUE(z.OpenStream(fonte));
        ASSERT_EQ(z.Read(), u'l');
        break;
      case Estado::Gravacao:
        ASSERT_TRUE(z.CreateStrem());
        z.Write(u"ab");
        break;
    }
  }
};

// What follows an operation, to compare a component that raised with one that never saw it.
struct Observado {
  TZCompactadorStatus status;
  // Eof as it stood before Continuar read or wrote anything.
  bool eof;
  std::vector<std::u16string> linhas;
  Bytes bytes;
  bool operator==(const Observado&) const = default;
};

// Uses the component up: reads the rest of the lines, or adds 'c' and finishes the byte, which
// after "ab" gives 61 A8 C0. Compare trees before calling it. A closed component yields only its
// status and Eof, since reading or writing would raise an error.
Observado Continuar(TZFCompactador& z) {
  Observado o{z.Status(), z.Eof(), {}, {}};
  if (z.Status() == zcOpenRead) {
    while (!z.Eof()) o.linhas.push_back(z.ReadLn());
  } else if (z.Status() == zcOpenWrite) {
    z.Write(u'c');
    z.WriteStream();
    o.bytes = *z.Stream();
  }
  return o;
}

using Operacao = std::function<void(TZFCompactador&, const Bytes&)>;

}  // namespace

TEST(Estados, ErrosDeUsoNaoMudamNada) {
  const std::vector<std::pair<const char*, Operacao>> ops = {
      {"Open", [](TZFCompactador& z, const Bytes&) { z.Open(); }},
      {"OpenStream", [](TZFCompactador& z, const Bytes& f) { z.OpenStream(f); }},
      {"CreateFile", [](TZFCompactador& z, const Bytes&) { z.CreateFile(); }},
      {"CreateStrem", [](TZFCompactador& z, const Bytes&) { z.CreateStrem(); }},
      {"Close", [](TZFCompactador& z, const Bytes&) { z.Close(); }},
      {"WriteStream", [](TZFCompactador& z, const Bytes&) { z.WriteStream(); }},
      {"Read", [](TZFCompactador& z, const Bytes&) { z.Read(); }},
      {"ReadLn", [](TZFCompactador& z, const Bytes&) { z.ReadLn(); }},
      {"ReadTAB", [](TZFCompactador& z, const Bytes&) { z.ReadTAB(); }},
      {"Write(ch)", [](TZFCompactador& z, const Bytes&) { z.Write(u'z'); }},
      {"Write(texto)", [](TZFCompactador& z, const Bytes&) { z.Write(u"zz"); }},
      {"WriteLn", [](TZFCompactador& z, const Bytes&) { z.WriteLn(u"zz"); }},
  };
  struct Caso {
    Estado estado;
    const char* op;
    const char* mensagem;
  };
  // Only refused pairs are listed. ReadLn on a new component is absent because Eof is true there
  // and it returns an empty text; WriteStream while reading is absent because it does nothing and
  // returns true.
  const std::vector<Caso> casos = {
      {Estado::FechadoNovo, "Close", kMsgFechado},
      {Estado::FechadoNovo, "WriteStream", kMsgFechado},
      {Estado::FechadoNovo, "Read", kMsgNaoLeitura},
      {Estado::FechadoNovo, "Write(ch)", kMsgNaoGravacao},
      {Estado::FechadoNovo, "Write(texto)", kMsgNaoGravacao},
      {Estado::FechadoNovo, "WriteLn", kMsgNaoGravacao},
      {Estado::FechadoDepoisDeGravar, "Close", kMsgFechado},
      {Estado::FechadoDepoisDeGravar, "Read", kMsgNaoLeitura},
      {Estado::FechadoDepoisDeGravar, "ReadLn", kMsgNaoLeitura},
      {Estado::FechadoDepoisDeGravar, "ReadTAB", kMsgNaoLeitura},
      {Estado::Leitura, "Open", kMsgAberto},
      {Estado::Leitura, "OpenStream", kMsgAberto},
      {Estado::Leitura, "CreateFile", kMsgAberto},
      {Estado::Leitura, "CreateStrem", kMsgAberto},
      {Estado::Leitura, "Write(ch)", kMsgNaoGravacao},
      {Estado::Leitura, "Write(texto)", kMsgNaoGravacao},
      {Estado::Leitura, "WriteLn", kMsgNaoGravacao},
      {Estado::Gravacao, "Open", kMsgAberto},
      {Estado::Gravacao, "OpenStream", kMsgAberto},
      {Estado::Gravacao, "CreateFile", kMsgAberto},
      {Estado::Gravacao, "CreateStrem", kMsgAberto},
      {Estado::Gravacao, "Read", kMsgNaoLeitura},
      {Estado::Gravacao, "ReadLn", kMsgNaoLeitura},
      {Estado::Gravacao, "ReadTAB", kMsgNaoLeitura},
  };
  Ambiente amb;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.op) + " no estado " + std::to_string(static_cast<int>(c.estado)));
    const Operacao* op = nullptr;
    for (const auto& [nome, f] : ops) {
      if (std::string(nome) == c.op) op = &f;
    }
    // Stops on a name in `casos` that has no entry in `ops`, before the null pointer is called.
    ASSERT_NE(op, nullptr);
    TZFCompactador z, testemunha;
    amb.Preparar(z, c.estado);
    // The witness goes through the same preparation but never sees the refused call, so any
    // difference from it comes from that call.
    amb.Preparar(testemunha, c.estado);
    // Stays empty when nothing is raised, so an operation that is wrongly accepted fails the
    // comparison with the expected message.
    std::optional<std::string> erro;
    try {
      (*op)(z, amb.fonte);
    } catch (const ErroCompactador& e) {
      erro = e.what();
    }
    EXPECT_EQ(erro, std::optional<std::string>(c.mensagem));
    // The trees are compared first because Continuar changes them.
    EXPECT_TRUE(ArvoresIguais(z.Arvore().data(), testemunha.Arvore().data()));
    EXPECT_EQ(Continuar(z), Continuar(testemunha));
    // CreateFile refused must not have emptied the file that FileName names.
    EXPECT_EQ(Conteudo(amb.d.p / "existe.dat"), amb.fonte);
  }
}

TEST(Estados, OperacoesPermitidasETransicoes) {
  Ambiente amb;
  TZFCompactador z;
  EXPECT_EQ(z.Status(), zcClose);
  EXPECT_TRUE(z.Eof());
  EXPECT_EQ(z.ReadLn(), u"");  // Eof after construction: empty text, no error
  z.SetFileName(amb.d.p / "existe.dat");
  EXPECT_EQ(z.FileName(), amb.d.p / "existe.dat");
  ASSERT_TRUE(z.Open());
  EXPECT_EQ(z.Status(), zcOpenRead);
  EXPECT_NE(z.FileStream(), nullptr);
  EXPECT_TRUE(z.WriteStream());  // nothing to do in read mode
  EXPECT_EQ(z.ReadLn(), u"linha um");
  EXPECT_TRUE(z.Close());
  EXPECT_EQ(z.Status(), zcClose);
  EXPECT_FALSE(z.Eof());  // Close leaves Eof as it was
  // One component serves many sources and targets, each from a fresh tree.
  ASSERT_TRUE(z.CreateStrem());
  EXPECT_EQ(z.Status(), zcOpenWrite);
  z.Write(u"abc");
  z.WriteStream();
  EXPECT_EQ(*z.Stream(), (Bytes{0x61, 0xA8, 0xC0}));
  z.Close();
  ASSERT_TRUE(z.OpenStream(amb.fonte));
  EXPECT_EQ(z.ReadLn(), u"linha um");
  EXPECT_EQ(z.ReadLn(), u"linha dois");
  z.Close();
}

// ---------------------------------------------------------------------------------------------
// Files that cannot be opened, made or written

TEST(Arquivos, CreateFileImpossivelDaFalseEFicaFechado) {
  DirTemp d;
  fs::create_directories(d.p / "pasta");
  // Three ways to fail: the parent folder does not exist, the path is itself a folder, and the
  // name is empty.
  for (const fs::path& caminho : {d.p / "nao-existe" / "a.dat", d.p / "pasta", fs::path()}) {
    TZFCompactador z;
    z.SetFileName(caminho);
    // Starts as true so that a call that throws, and so assigns nothing, cannot pass the check for
    // false.
    bool r = true;
    EXPECT_NO_THROW(r = z.CreateFile()) << caminho;
    EXPECT_FALSE(r) << caminho;
    EXPECT_EQ(z.Status(), zcClose);
    EXPECT_EQ(z.FileStream(), nullptr);
    // Close raises because the failed CreateFile left nothing open.
    EXPECT_THROW(z.Close(), ErroCompactador);
    // Still usable.
    z.SetFileName(d.p / "ok.dat");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u'x');
    z.Close();
    EXPECT_EQ(Conteudo(d.p / "ok.dat"), Bytes{0x78});
  }
  EXPECT_FALSE(fs::exists(d.p / "nao-existe"));
  EXPECT_TRUE(fs::is_directory(d.p / "pasta"));
}

TEST(Arquivos, OpenQueFalhaNomeiaOArquivoEDeixaReutilizavel) {
  DirTemp d;
  fs::create_directories(d.p / "pasta");
  const Bytes b = Gravar([](TZFCompactador& z) { z.WriteLn(u"IDEmpresa=7"); });
  PorConteudo(d.p / "bom.dat", b);
  // Unlike CreateFile, Open reports failure by an exception that carries the path. The folder is a
  // case of its own: on Linux a folder can be opened for reading and only the read fails, so Open
  // has to notice that as well.
  for (const fs::path& caminho : {d.p / "Parametros.DAT", d.p / "pasta"}) {
    TZFCompactador z;
    z.SetFileName(caminho);
    try {
      z.Open();
      ADD_FAILURE() << "Open não falhou em " << caminho;
    } catch (const ErroArquivoCompactador& e) {
      EXPECT_NE(std::string(e.what()).find(caminho.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Não foi possível abrir"), std::string::npos);
      EXPECT_EQ(e.Arquivo(), caminho);
    }
    EXPECT_EQ(z.Status(), zcClose);
    EXPECT_THROW(z.Close(), ErroCompactador);
    z.SetFileName(d.p / "bom.dat");
    ASSERT_TRUE(z.Open());
    EXPECT_EQ(z.ReadLn(), u"IDEmpresa=7");
    z.Close();
  }
}

TEST(Arquivos, DestinoQueRecusaBytesFicaMarcado) {
  // /dev/full is a Linux device that refuses all writes as if the disk were full; elsewhere the
  // test is skipped.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "sem /dev/full";
  // A pending partial byte refused at Close.
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u"abc");
    EXPECT_FALSE(z.FalhaGravacao());  // nothing has reached the file yet
    // Close returns true even though the bytes were refused. The caller must ask FalhaGravacao,
    // which keeps its value after Close until a new target is made.
    EXPECT_TRUE(z.Close());
    EXPECT_TRUE(z.FalhaGravacao());
    // A new target starts clean.
    ASSERT_TRUE(z.CreateStrem());
    EXPECT_FALSE(z.FalhaGravacao());
    z.Close();
  }
  // More than a buffer: refused while writing, and by WriteStream.
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    const std::u16string linha(1000, u'\u00E9');
    // Each line codes 1002 symbols of at least one bit, so 600 lines come to at least 75150 bytes.
    // The loop ends at the first refusal, which shows that the mark is set during writing and not
    // just at Close.
    for (int i = 0; i < 600 && !z.FalhaGravacao(); ++i) z.WriteLn(linha);
    EXPECT_TRUE(z.FalhaGravacao());
    z.Close();
    EXPECT_TRUE(z.FalhaGravacao());
  }
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u'a');
    // WriteStream sends the byte on to the file at once, so the refusal shows before Close, unlike
    // in the first block.
    z.WriteStream();
    EXPECT_TRUE(z.FalhaGravacao());
  }
  // The destructor closes without throwing.
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u"abc");
  }
  // A good file stays unmarked.
  DirTemp d;
  TZFCompactador z;
  z.SetFileName(d.p / "a.dat");
  ASSERT_TRUE(z.CreateFile());
  std::mt19937 gen(3);
  for (int i = 0; i < 2000; ++i) z.WriteLn(TextoAleatorio(gen, 100));
  z.Close();
  EXPECT_FALSE(z.FalhaGravacao());
  // The file is larger than one buffer, so the unmarked result covers data sent during writing as
  // well as at Close.
  EXPECT_GT(fs::file_size(d.p / "a.dat"), TZFCompactador::kTamanhoBuffer);
}

TEST(Arquivos, ArquivoGrandeIdaEVolta) {
  DirTemp d;
  std::mt19937 gen(5);
  std::vector<std::u16string> linhas(3000);
  for (auto& l : linhas) l = TextoAleatorio(gen, 120);
  TZFCompactador z;
  z.SetFileName(d.p / "grande.dat");
  ASSERT_TRUE(z.CreateFile());
  for (const auto& l : linhas) z.WriteLn(l);
  // The final byte cannot be read back in full, so this extra line takes the loss; without it the
  // end of the last random line could be cut.
  z.WriteLn(u"fim");
  z.Close();
  ASSERT_FALSE(z.FalhaGravacao());
  ASSERT_GT(fs::file_size(d.p / "grande.dat"), 2 * TZFCompactador::kTamanhoBuffer);
  // The name set earlier survives Close, so the same component reads back the file that it wrote.
  ASSERT_TRUE(z.Open());
  for (std::size_t i = 0; i < linhas.size(); ++i) ASSERT_EQ(z.ReadLn(), linhas[i]) << i;
  z.Close();
}
