// The parameters file: the company and unit identifiers read back from an existing file, and the
// 10 or 11 lines written into a new one, both through the compressed text file component.
//
// Lines, in this order, each key "=" value and CR LF (the component's WriteLn):
//   IDEmpresa=<decimal>            always
//   IDUnidade=<decimal>            only when the unit identifier is not 0
//   DriverName=MySQL
//   HostName=<text>  Database=<text>  User_Name=<text>  Password=<text>
//   BlobSize=-1  LocaleCode=0000  Compressed=False  Encrypted=False
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace atualizador {

class TZFCompactador;

// A value text that is no valid integer. The message quotes the text:
// "'7 ' não é um valor inteiro válido".
class ErroConversao : public std::runtime_error {
 public:
  explicit ErroConversao(std::u16string_view texto);
};

// The text-to-integer conversion of the format: leading blanks (spaces) are skipped, an optional
// "+" or "-" follows, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or
// "0X"; nothing may follow the digits. A decimal value must lie in the signed 32-bit range. A
// hexadecimal value is a 32-bit pattern from 0 to FFFFFFFF taken as a signed 32-bit integer
// ("$FFFFFFFF" is -1, "$80000000" is -2147483648), and a "-" before it negates that integer
// with 32-bit wrap-around ("-$1" is -1, "-$FFFFFFFF" is 1). Throws ErroConversao otherwise.
std::int32_t ConverterInteiro(std::u16string_view texto);

struct Identificadores {
  std::int32_t IDEmpresa = 0;
  std::int32_t IDUnidade = 0;
};

// Given the component open for reading on a parameters file: reads lines until Eof (at least
// one). A line that contains "IDEmpresa" (case-sensitive, anywhere) sets the company, else one
// that contains "IDUnidade" sets the unit, each from the text after the first "=" (the whole
// line when it has none); later lines replace earlier ones; other lines are ignored. Throws
// ErroConversao for a value that is no valid integer.
Identificadores LerIdentificadores(TZFCompactador& arquivo);

// The four connection texts of lines 4 to 7.
struct ValoresConexao {
  std::u16string HostName;
  std::u16string Database;
  std::u16string User_Name;
  std::u16string Password;
};

// The lines of a parameters file, without their CR LF.
std::vector<std::u16string> LinhasParametros(const Identificadores& ids,
                                             const ValoresConexao& valores);

// Given the component freshly created for writing: writes the lines, one WriteLn each.
void GravarParametros(TZFCompactador& arquivo, const Identificadores& ids,
                      const ValoresConexao& valores);

// Whether a text comes back unchanged from the file: every code unit from 1 to 255, other than
// CR (13) and LF (10).
bool TextoGravavel(std::u16string_view texto);

}  // namespace atualizador
