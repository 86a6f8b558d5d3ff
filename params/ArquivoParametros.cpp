/*
 * Converts between the text lines of a parameters file and the values they carry. Reading takes
 * lines from the component until its end, cuts out the text after "=" and passes it through one
 * strict integer parser, whose exception reaches the caller. Writing builds the complete list of
 * lines first and then sends them in that order. The component is neither opened nor closed here,
 * so the caller must do both around these calls.
 */
#include "ArquivoParametros.h"

#include <string>

#include "CompactadorTexto.h"
#include "Texto.h"

namespace atualizador {

namespace {

std::u16string Decimal(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

int ValorHex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The value text of a key line: everything after the first "=", or the whole line.
std::u16string_view TextoDoValor(std::u16string_view linha) {
  const auto igual = linha.find(u'=');
  return igual == std::u16string_view::npos ? linha : linha.substr(igual + 1);
}

std::string MensagemConversao(std::u16string_view texto) {
  std::string m = "'";
  m += Utf16ParaUtf8(texto);
  m += "' não é um valor inteiro válido";
  return m;
}

}  // namespace

ErroConversao::ErroConversao(std::u16string_view texto)
    : std::runtime_error(MensagemConversao(texto)) {}

std::int32_t ConverterInteiro(std::u16string_view texto) {
  // Only the index advances; the text stays whole, so the exception quotes it with its blanks and
  // sign.
  size_t i = 0;
  while (i < texto.size() && texto[i] == u' ') ++i;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == u'+' || texto[i] == u'-')) {
    negativo = texto[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < texto.size() && (texto[i] == u'$' || texto[i] == u'x' || texto[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < texto.size() && texto[i] == u'0' &&
             (texto[i + 1] == u'x' || texto[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= texto.size()) throw ErroConversao(texto);  // no digit at all

  if (hex) {
    std::uint32_t v = 0;
    for (; i < texto.size(); ++i) {
      const int d = ValorHex(texto[i]);
      // Tested before the shift, which would otherwise push out the top four bits: "$100000000"
      // reaches 0x10000000 after eight digits and its ninth is refused, while leading zeros cost
      // nothing.
      if (d < 0 || v > 0x0FFFFFFFu) throw ErroConversao(texto);
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    // A 32-bit pattern; a "-" negates it modulo 2^32.
    if (negativo) v = 0u - v;
    return static_cast<std::int32_t>(v);
  }

  // Decimal: the magnitude may reach 2^31 only for a negative value.
  const std::uint64_t limite = negativo ? 2147483648ull : 2147483647ull;
  std::uint64_t v = 0;
  for (; i < texto.size(); ++i) {
    const char16_t c = texto[i];
    if (c < u'0' || c > u'9') throw ErroConversao(texto);
    v = v * 10 + static_cast<std::uint64_t>(c - u'0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text.
    // "2147483648" fails here on its last digit, but "-2147483648" passes.
    if (v > limite) throw ErroConversao(texto);
  }
  // Negated in 64 bits, because 2147483648 does not fit the 32-bit type before the sign is
  // applied.
  return negativo ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v))
                  : static_cast<std::int32_t>(v);
}

Identificadores LerIdentificadores(TZFCompactador& arquivo) {
  Identificadores ids;
  do {
    const std::u16string linha = arquivo.ReadLn();
    // In a do-while, this jumps to the Eof test, so an empty last line still ends the loop.
    if (linha.empty()) continue;
    if (linha.find(u"IDEmpresa") != std::u16string::npos) {
      ids.IDEmpresa = ConverterInteiro(TextoDoValor(linha));
    } else if (linha.find(u"IDUnidade") != std::u16string::npos) {
      ids.IDUnidade = ConverterInteiro(TextoDoValor(linha));
    }
  } while (!arquivo.Eof());
  return ids;
}

std::vector<std::u16string> LinhasParametros(const Identificadores& ids,
                                             const ValoresConexao& valores) {
  std::vector<std::u16string> linhas;
  linhas.push_back(u"IDEmpresa=" + Decimal(ids.IDEmpresa));
  // Zero is also what reading leaves when there is no unit line, so such a file is rewritten
  // without one.
  if (ids.IDUnidade != 0) linhas.push_back(u"IDUnidade=" + Decimal(ids.IDUnidade));
  linhas.push_back(u"DriverName=MySQL");
  linhas.push_back(u"HostName=" + valores.HostName);
  linhas.push_back(u"Database=" + valores.Database);
  linhas.push_back(u"User_Name=" + valores.User_Name);
  linhas.push_back(u"Password=" + valores.Password);
  linhas.push_back(u"BlobSize=-1");
  linhas.push_back(u"LocaleCode=0000");
  linhas.push_back(u"Compressed=False");
  linhas.push_back(u"Encrypted=False");
  return linhas;
}

void GravarParametros(TZFCompactador& arquivo, const Identificadores& ids,
                      const ValoresConexao& valores) {
  for (const auto& linha : LinhasParametros(ids, valores)) arquivo.WriteLn(linha);
}

bool TextoGravavel(std::u16string_view texto) {
  for (const char16_t c : texto) {
    // Works on code units: a character above U+FFFF is refused through its surrogates, and an
    // empty text passes.
    if (c == 0 || c == 13 || c == 10 || c > 0xFF) return false;
  }
  return true;
}

}  // namespace atualizador
