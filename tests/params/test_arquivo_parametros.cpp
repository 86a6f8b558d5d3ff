// The parameters file format: the integer conversion, reading the identifiers, the lines
// written, and the rule for the file's name.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "ArquivoParametros.h"
#include "ArquivosTeste.h"
#include "ComandoParametros.h"
#include "CompactadorTexto.h"
#include "Texto.h"

namespace atualizador {
namespace {

using teste::DiretorioTemporario;
using teste::EscreverCompactado;
using teste::LinhasCompactadas;

// ---------------------------------------------------------------- conversion

struct CasoConversao {
  std::u16string texto;
  std::int32_t valor;
};

// The accepted shape is leading spaces, then one optional sign, then an optional $, x or 0x
// prefix, then digits. For "  -0x10" the two spaces are skipped, the sign is kept, hexadecimal 10
// gives 16, and the result is -16. Negating $80000000 wraps back to INT_MIN, as 32 bits cannot
// hold its opposite.
TEST(ConverterInteiro, AceitaAsFormasDoFormato) {
  const CasoConversao casos[] = {
      {u"0", 0},
      {u"7", 7},
      {u"0012", 12},
      {u" 7", 7},
      {u"   -5", -5},
      {u"+5", 5},
      {u"-0", 0},
      {u"2147483647", INT_MAX},
      {u"-2147483648", INT_MIN},
      {u"$1A", 26},
      {u"$1a", 26},
      {u"x1A", 26},
      {u"X1a", 26},
      {u"0x1A", 26},
      {u"0X1a", 26},
      {u"  -0x10", -16},
      {u"+$10", 16},
      {u"$7FFFFFFF", INT_MAX},
      {u"$80000000", INT_MIN},  // hexadecimal is a 32-bit pattern
      {u"$FFFFFFFF", -1},
      {u"$000000001", 1},  // leading zeros do not count against the 8 digits
      {u"-$1", -1},
      {u"-$FFFFFFFF", 1},  // "-" negates the pattern with 32-bit wrap-around
      {u"-$80000000", INT_MIN},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(Utf16ParaUtf8(c.texto));
    EXPECT_EQ(ConverterInteiro(c.texto), c.valor);
  }
}

// Spaces are allowed only in front: a trailing one, one after the prefix, a leading tab or a
// no-break space is refused. Decimal text is held to the signed range, so 2147483648 fails
// although $80000000 passes; hexadecimal fails once it has more than 8 significant digits.
TEST(ConverterInteiro, RecusaOQueNaoEInteiroCitandoOTexto) {
  const std::u16string casos[] = {
      u"",           u" ",           u"7 ",         u"a",           u"7a",
      u"\t7",        u"-",           u"+",          u"--1",         u"+-1",
      u"$",          u"x",           u"0x",         u"0x 1",        u"$G",
      u"1.0",        u"1-",          u"2147483648", u"-2147483649", u"99999999999999999999",
      u"$100000000", u"0x1FFFFFFFF", u"00x1",       u"IDEmpresa",   u"1\u00A0",
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(Utf16ParaUtf8(c));
    try {
      // The result is dropped because only the exception matters. ADD_FAILURE is reached when
      // nothing was thrown, and it lets the loop go on to the remaining cases.
      ConverterInteiro(c);
      ADD_FAILURE() << "aceitou";
    } catch (const ErroConversao& e) {
      // The text is quoted exactly as given, blanks included, so "7 " must appear as '7 ' in the
      // message.
      EXPECT_EQ(std::string(e.what()), "'" + Utf16ParaUtf8(c) + "' não é um valor inteiro válido");
    }
  }
}

// ---------------------------------------------------------------- reading

class LeituraIdentificadores : public ::testing::Test {
 protected:
  // Takes the lines through a real compressed file and back. Each call writes the same
  // Parametros.DAT, so a case must see none of the lines of the case before it; the empty file
  // expecting 0 and 0 depends on that.
  Identificadores Ler(const std::vector<std::u16string>& linhas) {
    const auto arquivo = dir.Caminho() / "Parametros.DAT";
    EscreverCompactado(arquivo, linhas);
    TZFCompactador z;
    z.SetFileName(arquivo);
    z.Open();
    Identificadores ids;
    try {
      ids = LerIdentificadores(z);
    } catch (...) {
      // The component is closed on the failure path too, since the next case writes to the same
      // path. The bare throw passes on the original exception, which lets the caller still catch
      // ErroConversao.
      z.Close();
      throw;
    }
    z.Close();
    return ids;
  }
  // GoogleTest builds a new fixture for each TEST_F, so the directory is shared by the cases of
  // one test but not between tests.
  DiretorioTemporario dir;
};

struct CasoLeitura {
  const char* nome;
  std::vector<std::u16string> linhas;
  // Zero is also what is expected when the key is absent from the lines.
  std::int32_t empresa;
  std::int32_t unidade;
};

// A key is matched by case anywhere in the line, and the last matching line wins. One line feeds
// one identifier at most, with IDEmpresa taking precedence: "IDUnidade IDEmpresa=4" gives 4 and
// leaves IDUnidade at 0.
TEST_F(LeituraIdentificadores, CasosDoFormato) {
  const CasoLeitura casos[] = {
      {"zeros à esquerda", {u"IDEmpresa=0012", u"IDUnidade=3"}, 12, 3},
      {"a linha posterior substitui", {u"IDEmpresa=5", u"Outra=1", u"IDEmpresa=7"}, 7, 0},
      {"a ordem das chaves não importa", {u"IDUnidade=2", u"IDEmpresa=9"}, 9, 2},
      {"maiúsculas contam", {u"idempresa=9", u"IDUNIDADE=4"}, 0, 0},
      {"espaço antes do número", {u"IDEmpresa= 7"}, 7, 0},
      {"arquivo vazio", {}, 0, 0},
      {"só uma linha vazia", {u""}, 0, 0},
      {"linhas vazias ignoradas", {u"", u"IDEmpresa=3", u"", u"IDUnidade=1", u""}, 3, 1},
      {"negativos", {u"IDEmpresa=-5", u"IDUnidade=-3"}, -5, -3},
      {"hexadecimal", {u"IDEmpresa=$1A", u"IDUnidade=0x10"}, 26, 16},
      {"as duas chaves na linha: IDEmpresa", {u"IDUnidade IDEmpresa=4"}, 4, 0},
      {"a chave em qualquer lugar", {u"xIDEmpresay=8"}, 8, 0},
      {"outras linhas ignoradas",
       {u"IDEmpresa=1", u"DriverName=MySQL", u"HostName=h", u"Password=p"},
       1,
       0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto ids = Ler(c.linhas);
    EXPECT_EQ(ids.IDEmpresa, c.empresa);
    EXPECT_EQ(ids.IDUnidade, c.unidade);
  }
}

struct CasoErroLeitura {
  std::vector<std::u16string> linhas;
  std::string mensagem;
};

// One bad value fails the whole reading, even after a good line. Since a key counts wherever it
// appears, "Password=abcIDEmpresa" is taken as an IDEmpresa line, and its value "abcIDEmpresa" is
// what the conversion rejects.
TEST_F(LeituraIdentificadores, ValorInvalidoCitaOTexto) {
  const CasoErroLeitura casos[] = {
      {{u"IDEmpresa=7 "}, "'7 ' não é um valor inteiro válido"},
      {{u"IDEmpresa="}, "'' não é um valor inteiro válido"},
      {{u"IDEmpresa=1", u"Password=abcIDEmpresa"}, "'abcIDEmpresa' não é um valor inteiro válido"},
      {{u"IDEmpresa=1", u"IDUnidade=x"}, "'x' não é um valor inteiro válido"},
      {{u"IDEmpresa"}, "'IDEmpresa' não é um valor inteiro válido"},  // no "=": the whole line
      {{u"IDUnidade=5=6"}, "'5=6' não é um valor inteiro válido"},    // after the first "="
      {{u"IDEmpresa=São"}, "'São' não é um valor inteiro válido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mensagem);
    try {
      Ler(c.linhas);
      ADD_FAILURE() << "aceitou";
    } catch (const ErroConversao& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
  }
}

// ---------------------------------------------------------------- writing

const ValoresConexao kValores{u"db.example:3306", u"loja", u"usuario", u"se=nha"};

// The order of the lines is part of the format, and values are written without escaping, so the
// "=" inside the password stays as it is.
TEST(LinhasParametros, OrdemEFormas) {
  EXPECT_EQ(LinhasParametros({12, 3}, kValores),
            (std::vector<std::u16string>{
                u"IDEmpresa=12", u"IDUnidade=3", u"DriverName=MySQL", u"HostName=db.example:3306",
                u"Database=loja", u"User_Name=usuario", u"Password=se=nha", u"BlobSize=-1",
                u"LocaleCode=0000", u"Compressed=False", u"Encrypted=False"}));
  // A zero IDUnidade gets no line at all, while a zero IDEmpresa is still written. That makes 10
  // lines instead of 11 and moves DriverName up to index 1.
  const auto sem = LinhasParametros({0, 0}, kValores);
  ASSERT_EQ(sem.size(), 10u);
  EXPECT_EQ(sem[0], u"IDEmpresa=0");
  EXPECT_EQ(sem[1], u"DriverName=MySQL");
  // Only zero drops the IDUnidade line; a negative one is kept.
  const auto neg = LinhasParametros({INT_MIN, -1}, kValores);
  EXPECT_EQ(neg[0], u"IDEmpresa=-2147483648");
  EXPECT_EQ(neg[1], u"IDUnidade=-1");
}

// The bytes that GravarParametros writes are exactly those of one WriteLn per line; the file
// reads back as its lines (the last may lose its end, as every compressed stream does).
TEST(GravarParametros, UmWriteLnPorLinhaELidoDeVolta) {
  DiretorioTemporario dir;
  // The values hold what could be damaged on the way: blanks at the ends, several "=" signs, and
  // accented letters up to ÿ, code 255.
  const ValoresConexao valores{u" host com espaço ", u"base=x = y", u"usuário", u"Sé=nha = ç ÿ"};
  // A nonzero IDUnidade keeps its line, which puts Password at index 6; the check on linhas[6]
  // below relies on it.
  const Identificadores ids{12, -3};
  const auto gravado = dir.Caminho() / "gravado.DAT";
  {
    TZFCompactador z;
    z.SetFileName(gravado);
    ASSERT_TRUE(z.CreateFile());
    GravarParametros(z, ids, valores);
    z.Close();
  }
  const auto referencia = dir.Caminho() / "referencia.DAT";
  EscreverCompactado(referencia, LinhasParametros(ids, valores));
  // Comparing the compressed bytes, not just the text, also catches a difference in how the lines
  // were handed to the component.
  EXPECT_EQ(teste::Ler(gravado), teste::Ler(referencia));

  const auto linhas = LinhasCompactadas(gravado);
  const auto esperadas = LinhasParametros(ids, valores);
  // Of the 11 lines at least 10 must come back, which also keeps the indexes of the next loop in
  // range.
  ASSERT_GE(linhas.size(), esperadas.size() - 1);
  // The bound i + 1 leaves out the last line, the one whose end may be missing.
  for (size_t i = 0; i + 1 < esperadas.size(); ++i) EXPECT_EQ(linhas[i], esperadas[i]);
  EXPECT_TRUE(esperadas.back().starts_with(linhas[esperadas.size() - 1]));
  // Everything after the first "=" of the line is the value.
  EXPECT_EQ(linhas[6].substr(linhas[6].find(u'=') + 1), valores.Password);

  // Read back, the identifiers are those written.
  TZFCompactador z;
  // Both identifiers stand in the first two lines, so a shortened last line does not affect them.
  z.SetFileName(gravado);
  z.Open();
  const auto lidos = LerIdentificadores(z);
  z.Close();
  EXPECT_EQ(lidos.IDEmpresa, 12);
  EXPECT_EQ(lidos.IDUnidade, -3);
}

TEST(TextoGravavel, SoCodigosDe1a255SemCRNemLF) {
  EXPECT_TRUE(TextoGravavel(u""));
  EXPECT_TRUE(TextoGravavel(u"Sé=nha = çÿ\u0001\t"));
  // The length 3 is needed: built from the literal alone, the string would end at the NUL and hold
  // just "a", which is acceptable.
  EXPECT_FALSE(TextoGravavel(std::u16string(u"a\0b", 3)));
  EXPECT_FALSE(TextoGravavel(u"a\rb"));
  EXPECT_FALSE(TextoGravavel(u"a\nb"));
  EXPECT_FALSE(TextoGravavel(u"\u0100"));
  EXPECT_FALSE(TextoGravavel(u"p\u20AC"));
  EXPECT_FALSE(TextoGravavel(u"\uFFFD"));
}

// ---------------------------------------------------------------- file name

struct CasoNome {
  // No argument and an empty one differ: the first yields Parametros.DAT, the second just .DAT in
  // the directory.
  std::optional<std::string> argumento;
  std::string diretorio;
  // Passed in rather than taken from the platform, so the Windows and Unix rules are both tested
  // on either system.
  char separador;
  std::string nome;
};

// An argument containing the separator is used as a path as it stands; otherwise the directory and
// a separator go in front. The .DAT ending is added only when the argument has no dot anywhere,
// folders included: "/srv/dados.2024/Filial2" therefore stays without one, while
// "/srv/dados/Filial2" gains it.
TEST(NomeArquivoParametros, Regra) {
  const CasoNome casos[] = {
      {std::nullopt, "C:\\ZELMOR Vadadi", '\\', "C:\\ZELMOR Vadadi\\Parametros.DAT"},
      {"Filial2", "C:\\ZELMOR Vadadi", '\\', "C:\\ZELMOR Vadadi\\Filial2.DAT"},
      {"D:\\Dados\\Filial2", "C:\\Z", '\\', "D:\\Dados\\Filial2.DAT"},
      {"Filial2.cfg", "C:\\Z", '\\', "C:\\Z\\Filial2.cfg"},
      {"D:\\Dados.2024\\Filial2", "C:\\Z", '\\', "D:\\Dados.2024\\Filial2"},
      {"Filial2", "C:\\Z  ", '\\', "C:\\Z  \\Filial2.DAT"},  // blanks stay
      {std::nullopt, " C:\\Z ", '\\', " C:\\Z \\Parametros.DAT"},
      {"a/b", "C:\\Z", '\\', "C:\\Z\\a/b.DAT"},  // only the platform's separator counts
      {std::nullopt, "/opt/zelmor", '/', "/opt/zelmor/Parametros.DAT"},
      {"Filial2", "/opt/zelmor", '/', "/opt/zelmor/Filial2.DAT"},
      {"/srv/dados/Filial2", "/opt/zelmor", '/', "/srv/dados/Filial2.DAT"},
      {"/srv/dados.2024/Filial2", "/opt/zelmor", '/', "/srv/dados.2024/Filial2"},
      {"sub/Filial2", "/opt/zelmor", '/', "sub/Filial2.DAT"},  // relative, as given
      {"a\\b", "/opt/zelmor", '/', "/opt/zelmor/a\\b.DAT"},
      {".DAT", "/d", '/', "/d/.DAT"},
      {"", "/d", '/', "/d/.DAT"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.argumento.value_or("(sem argumento)") + " | " + c.diretorio);
    EXPECT_EQ(NomeArquivoParametros(c.argumento, c.diretorio, c.separador), c.nome);
  }
}

}  // namespace
}  // namespace atualizador
