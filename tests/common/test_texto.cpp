/*
 * Checks the conversions between UTF-8 and UTF-16: valid text survives the round trip, and
 * malformed input gives U+FFFD instead of failing.
 */
#include <gtest/gtest.h>

#include "Texto.h"

using namespace atualizador;

TEST(Texto, Utf8ParaUtf16EVolta) {
  const std::string s = "Parâmetros € 𝄞 ç";
  const std::u16string u = Utf8ParaUtf16(s);
  EXPECT_EQ(u, u"Parâmetros € 𝄞 ç");
  EXPECT_EQ(Utf16ParaUtf8(u), s);
}

TEST(Texto, SequenciasInvalidasViramSubstituto) {
  struct Caso {
    std::string entrada;
    std::u16string esperado;
  };
  // "b" stands apart because a hex escape would take it as one more digit.
  const Caso casos[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                      // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate
  };
  for (const auto& c : casos) EXPECT_EQ(Utf8ParaUtf16(c.entrada), c.esperado) << c.entrada;
  // A lone high surrogate becomes EF BF BD, U+FFFD in UTF-8.
  EXPECT_EQ(Utf16ParaUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
