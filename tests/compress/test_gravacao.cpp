/*
 * Pins the exact bits that TZFCompactador writes with a code whose tree starts with the plain
 * bytes as codes and changes as symbols are written. The tests write characters to memory or to a
 * file, let WriteStream, Close or the destructor fill up the last byte, and compare the result
 * with fixed bytes or with ReferenciaCompactador fed the same characters. Codigo has to be asked
 * before the matching Write, since the write alters the tree. The bytes in memory have to be taken
 * before Close, after which Stream gives null.
 */
#include <gtest/gtest.h>

#include <functional>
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
// The code

TEST(ArvoreDoCodigo, ArvoreInicialDaAOProprioByteComoCodigo) {
  TZFCompactador z;
  z.CriarArvore();
  EXPECT_EQ(Invariantes(z), "");
  for (int s = 0; s < 256; ++s) {
    std::string esperado;
    for (int b = 7; b >= 0; --b) esperado += ((s >> b) & 1) ? '1' : '0';
    EXPECT_EQ(Codigo(z, s), esperado) << "símbolo " << s;
  }
}

TEST(ArvoreDoCodigo, CodigosDeAaaaEAbc) {
  {
    TZFCompactador z;
    ASSERT_TRUE(z.CreateStrem());
    // Each write of 'a' halves the depth of its leaf, from 8 to 4 to 2 to 1. At depth 1 it can
    // rise no further, so the code stays one bit long.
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
    EXPECT_EQ(t[352].Pai, 87);
    EXPECT_EQ(t[87].Pai, 21);
    EXPECT_EQ(t[21].Pai, 4);
    EXPECT_EQ(t[4].Pai, 0);
    EXPECT_EQ(Codigo(z, 'a'), "1011");
    // 'b' gains from the write of 'a' without having been written: both codes begin with 101, the
    // way down to node 87, so 'b' needs 6 bits instead of 8.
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
  const char* nome;
  // Runs once against memory and once against a file, so it must keep no state between calls.
  std::function<void(TZFCompactador&)> escrever;
  Bytes esperado;
};

TEST(Gravacao, BytesDosExemplos) {
  // For "abc" the codes 01100001, 101010 and 0011 make 18 bits; six zeros fill the third byte,
  // which gives 61 A8 C0.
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
  for (const auto& c : casos) {
    EXPECT_EQ(Gravar(c.escrever), c.esperado) << c.nome << " (memória)";
    EXPECT_EQ(GravarArquivo(c.escrever), c.esperado) << c.nome << " (arquivo)";
  }
}

TEST(Gravacao, WriteStreamComecaOProximoCodigoNumByteNovo) {
  auto escrever = [](TZFCompactador& z) {
    z.Write(u"ab");
    z.WriteStream();
    z.WriteStream();  // nothing pending: no byte
    z.Write(u'c');
  };
  // 'a' and 'b' take 14 bits and the first WriteStream adds two zeros. 'c' then starts a byte of
  // its own: 0011 and four zeros give 0x30. The tree is kept, or 'c' would have its 8-bit starting
  // code.
  EXPECT_EQ(Gravar(escrever), (Bytes{0x61, 0xA8, 0x30}));
  EXPECT_EQ(GravarArquivo(escrever), (Bytes{0x61, 0xA8, 0x30}));
}

TEST(Gravacao, StreamMostraOsBytesCompletosAntesDoWriteStream) {
  TZFCompactador z;
  EXPECT_EQ(z.Stream(), nullptr);
  ASSERT_TRUE(z.CreateStrem());
  EXPECT_EQ(z.FileStream(), nullptr);
  z.Write(u"ab");  // 14 bits: one complete byte
  // The six bits 101010 of 'b' stay pending and show up as 0xA8 only once WriteStream has padded
  // them.
  EXPECT_EQ(*z.Stream(), Bytes{0x61});
  z.WriteStream();
  EXPECT_EQ(*z.Stream(), (Bytes{0x61, 0xA8}));
  z.Close();
  EXPECT_EQ(z.Stream(), nullptr);
}

TEST(Gravacao, DestrutorPreencheEGravaComoClose) {
  DiretorioTemporario d;
  {
    TZFCompactador z;
    z.SetFileName(d.Caminho() / "a.dat");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u"abc");
  }
  EXPECT_EQ(Conteudo(d.Caminho() / "a.dat"), (Bytes{0x61, 0xA8, 0xC0}));
}

TEST(Gravacao, CloseLogoAposCreateFileDeixaArquivoVazio) {
  DiretorioTemporario d;
  PorConteudo(d.Caminho() / "a.dat", Bytes{1, 2, 3});
  TZFCompactador z;
  z.SetFileName(d.Caminho() / "a.dat");
  ASSERT_TRUE(z.CreateFile());
  EXPECT_FALSE(z.Eof());
  EXPECT_NE(z.FileStream(), nullptr);
  z.Close();
  EXPECT_EQ(z.FileStream(), nullptr);
  EXPECT_TRUE(fs::exists(d.Caminho() / "a.dat"));
  EXPECT_EQ(Conteudo(d.Caminho() / "a.dat"), Bytes{});
}

// The reference writes one byte at a time from "0"/"1" texts; the component must give the same
// bytes for any symbols, also for codes longer than 32 and 64 bits.
TEST(Gravacao, IgualAoModeloLiteralParaQualquerSequencia) {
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
      // Steps of 7 meet all 256 byte values before one repeats, as 7 and 256 share no factor. The
      // 0x300 sets bits above the low byte, which must not change the code.
      const char16_t ch =
          ciclico ? static_cast<char16_t>((i * 7 + caso) % 256 | (gen() % 2 ? 0x300 : 0))
                  : static_cast<char16_t>(gen() % 0x10000);
      maiorCodigo = std::max<int>(maiorCodigo, static_cast<int>(Codigo(z, ch & 0xFF).size()));
      ref.Write(ch);
      z.Write(ch);
      if (gen() % 97 == 0) {
        ref.Preencher();
        z.WriteStream();
      }
    }
    ref.Preencher();
    z.WriteStream();
    ASSERT_EQ(*z.Stream(), ref.saida) << "caso " << caso;
    // Equal bytes alone would not reveal a difference in branches that no later symbol has used.
    ASSERT_TRUE(ArvoresIguais(z.Arvore().data(), ref.tree));
  }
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
  // The last 100 symbols are left out because a code that ends in the final byte cannot be read
  // back. One byte can complete at most eight codes, so 7900 stays well clear of it.
  for (int i = 0; i < 7900; ++i) ASSERT_EQ(leitor.Read(), (i / 2) % 256) << i;
}
