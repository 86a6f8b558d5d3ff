/*
 * Checks how TZFCompactador turns bytes back into text, and above all where it stops: a code that
 * ends in the final byte of the source is not decoded, and Read gives 0 and sets Eof instead.
 * Sources are opened from memory or from a file and consumed with Read, ReadLn and ReadTAB, which
 * share one position and one tree. The broader tests run the reader beside ReferenciaCompactador,
 * or beside a second compactor that repeats the writes, and compare texts, Eof and trees.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ApoioCompactador.h"
#include "CompactadorTexto.h"
#include "ReferenciaCompactador.h"

using namespace atualizador;
using namespace atualizador::teste;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Reading

TEST(Leitura, AbcPerdeOCNoByteFinal) {
  TZFCompactador z;
  // The three codes end at bits 8, 14 and 18. Only those that end within the first two bytes, 16
  // bits, can be read, so 'c' is lost.
  ASSERT_TRUE(z.OpenStream(Bytes{0x61, 0xA8, 0xC0}));
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.Read(), u'a');
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.Read(), u'b');
  // Eof does not look ahead: it stays false after the last readable symbol and turns true with the
  // Read that finds none.
  EXPECT_FALSE(z.Eof());
  EXPECT_EQ(z.Read(), u'\0');
  EXPECT_TRUE(z.Eof());
}

TEST(Leitura, WriteLnAbcDaALinhaEDepoisTextoVazio) {
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(Bytes{0x61, 0xA8, 0xC0, 0xDF, 0x40}));
  // CR ends the line and is dropped. LF is left for the next call, but its code ends in the fifth
  // byte, so that call finds no text and meets the end.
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
  // The CR of this line is lost in the final byte, so the end of the source closes the line in its
  // place and Eof is already true.
  EXPECT_EQ(z.ReadLn(), u"BlobSize=-1");
  EXPECT_TRUE(z.Eof());
}

TEST(Leitura, FonteVaziaEFonteDeUmByte) {
  DiretorioTemporario d;
  PorConteudo(d.Caminho() / "vazio.dat", {});
  TZFCompactador z;
  z.SetFileName(d.Caminho() / "vazio.dat");
  ASSERT_TRUE(z.Open());
  // An empty source is at Eof as soon as it is open, while a one-byte source needs a failed Read
  // first.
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
  DiretorioTemporario d;
  const Bytes b = Gravar([](TZFCompactador& z) { z.WriteLn(u"Empresa=1"); });
  PorConteudo(d.Caminho() / "a.dat", b);
  for (bool arquivo : {false, true}) {
    TZFCompactador z;
    if (arquivo) {
      z.SetFileName(d.Caminho() / "a.dat");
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
    // ReadLn skips LF wherever it meets one. That joins 'a' and 'b', and it also removes the LF
    // that the previous call left behind its CR.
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
  const Bytes b = Gravar([](TZFCompactador& z) { z.Write(u"a\tb\r\nc\tmais texto no fim"); });
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  EXPECT_EQ(z.ReadTAB(), u"a");
  EXPECT_EQ(z.ReadTAB(), u"b\r\nc");
}

TEST(Leitura, CaracteresAcimaDeFFVoltamPeloByteBaixo) {
  const Bytes b = Gravar([](TZFCompactador& z) {
    z.WriteLn(u"pre\u00E7o \u20AC 5");
    z.WriteLn(u"ab\u0100cd\tef");
    z.WriteLn(u"gh\u0100ij");
    z.WriteLn(u"fim do texto");
  });
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(b));
  EXPECT_EQ(z.ReadLn(), u"pre\u00E7o \u00AC 5");
  EXPECT_EQ(z.ReadLn(), u"ab");  // #0 ends the text being built
  // The rest of the same line is taken in pieces: ReadLn stopped at the 0 that stands for U+0100,
  // ReadTAB goes on to the TAB, and the next ReadLn runs to the CR.
  EXPECT_EQ(z.ReadTAB(), u"cd");
  EXPECT_EQ(z.ReadLn(), u"ef");
  EXPECT_EQ(z.ReadLn(), u"gh");
  EXPECT_EQ(z.Read(), u'i');
  EXPECT_EQ(z.ReadLn(), u"j");
  EXPECT_EQ(z.ReadLn(), u"fim do texto");
}

TEST(Leitura, OpenStreamLeDaPropriaCopia) {
  auto b = std::make_unique<Bytes>(Gravar([](TZFCompactador& z) {
    z.WriteLn(u"IDEmpresa=12");
    z.WriteLn(u"IDUnidade=3");
  }));
  TZFCompactador z;
  ASSERT_TRUE(z.OpenStream(*b));
  // If the reader still used the caller's bytes, overwriting, shrinking and freeing them would
  // spoil the lines read below.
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
  DiretorioTemporario d;
  std::mt19937 gen(777);
  const std::vector<std::size_t> tamanhos = {0,  1,  2,   3,    7,     8,     9,     10,    15,
                                             16, 17, 100, 4095, 65535, 65536, 65537, 200003};
  for (std::size_t tam : tamanhos) {
    Bytes b(tam);
    // Roughly a quarter of the bytes are 0x0D, the code of CR in the starting tree, to make line
    // ends likelier.
    for (auto& x : b) x = static_cast<std::uint8_t>(gen() % 4 ? gen() : 0x0D);
    PorConteudo(d.Caminho() / "f.dat", b);
    for (bool arquivo : {false, true}) {
      ReferenciaCompactador ref;
      ref.Abrir(b);
      TZFCompactador z;
      if (arquivo) {
        z.SetFileName(d.Caminho() / "f.dat");
        ASSERT_TRUE(z.Open());
      } else {
        ASSERT_TRUE(z.OpenStream(b));
      }
      ASSERT_EQ(z.Eof(), ref.FEof);
      int passos = 0;
      // After Eof the loop goes on until passos leaves 4 when divided by 5, so up to four more
      // calls compare the behaviour past the end. The empty source, at Eof from the start, gets
      // steps 0 to 3.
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
    // Both readers go back to the starting tree before symbols 5, 42, 79 and so on, wherever the
    // last code ended within its byte.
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
      bits += Codigo(coder, c).size();
      fimDoCodigo.push_back(bits);
      coder.Write(c);
    }
    coder.WriteStream();
    const Bytes b = *coder.Stream();
    coder.Close();
    ASSERT_EQ(b.size(), (bits + 7) / 8);

    TZFCompactador replay;
    TZFCompactador decoder;
    ASSERT_TRUE(replay.CreateStrem());
    ASSERT_TRUE(decoder.OpenStream(b));
    for (std::size_t i = 0; i < texto.size(); ++i) {
      // With 18 bits in 3 bytes the limit is 16: a code that ends at 14 is readable, one that ends
      // at 18 is not. The last code always ends in the final byte, so a non-empty text reaches the
      // break below. An empty text never enters the loop, so b.size() - 1 is not computed for zero
      // bytes.
      const bool legivel = fimDoCodigo[i] <= 8 * (b.size() - 1);
      if (!legivel) {
        EXPECT_EQ(decoder.Read(), u'\0');
        EXPECT_TRUE(decoder.Eof());
        break;
      }
      // replay writes the symbol that decoder is about to read; equal trees afterwards show that
      // reading and writing update the tree alike.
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
    // Measures the code on the tree as it stands and only then writes to sombra, so that the next
    // code is measured on the updated tree.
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
      ASSERT_TRUE(ArvoresIguais(coder.Arvore().data(), sombra.Arvore().data()));
    }
    coder.WriteStream();
    sombra.WriteStream();
    const Bytes b = *coder.Stream();
    ASSERT_EQ(b, *sombra.Stream());

    // Expected: the characters before the final byte, LF dropped, cut at each CR; the last
    // piece (possibly empty) is the last text that ReadLn gives.
    std::vector<std::u16string> esperado(1);
    // For the lines ab and cd this gives ab and cd if the last CR ends in the final byte, and a
    // third, empty piece if that CR can still be read.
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
    do {
      // Reads first and asks Eof afterwards, because the last piece, even an empty one, comes from
      // the very call that sets Eof.
      lidas.push_back(decoder.ReadLn());
      ASSERT_EQ(Invariantes(decoder), "");
    } while (!decoder.Eof());
    EXPECT_EQ(lidas, esperado) << "caso " << caso;
  }
}
