// atualizador-cli agendar: what it accepts as the schedule and the options of atualizar, and the
// command line the task runs, quoted as Windows reads it (CommandLineToArgvW's rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agendamento.h"

namespace atualizador::cli {
namespace {

// Each row goes through LerAgendamento, and an accepted one then through LinhaDaTarefa, so parsing
// and quoting are checked together.
TEST(Agendar, AgendamentoLidoOuRecusado) {
  struct Caso {
    std::vector<std::string> args;
    const char* linha;  // nullptr: refused
    int hora, minuto;
  };
  // A final backslash inside quotes is doubled, since a single one would escape the closing quote;
  // in D:\a"b only the quote gains a backslash, the one before "a" stays single. Hours run to 23
  // and need two digits, so 24:00 and 3:00 are refused. An hora of -1 marks a logon row.
  const Caso casos[] = {
      {{"diario", "03:00"}, "atualizar", 3, 0},
      {{"diario", "23:59", "--dlls", "--sem-icones"}, "atualizar --dlls --sem-icones", 23, 59},
      {{"logon", "--whatsapp", "--completo"}, "atualizar --whatsapp --completo", -1, -1},
      {{"diario", "02:30", "--diretorio", "C:\\ZELMOR Vadadi\\"},
       "atualizar --diretorio \"C:\\ZELMOR Vadadi\\\\\"",
       2,
       30},
      {{"diario", "02:30", "--diretorio=D:\\a\"b"}, "atualizar \"--diretorio=D:\\a\\\"b\"", 2, 30},
      {{}, nullptr, 0, 0},
      {{"diario"}, nullptr, 0, 0},
      {{"diario", "24:00"}, nullptr, 0, 0},
      {{"diario", "3:00"}, nullptr, 0, 0},
      {{"diario", "03:60"}, nullptr, 0, 0},
      {{"semanal", "03:00"}, nullptr, 0, 0},
      {{"logon", "--remover"}, nullptr, 0, 0},
      {{"logon", "--diretorio"}, nullptr, 0, 0},
  };
  for (const Caso& c : casos) {
    std::string descricao;
    for (const auto& a : c.args) descricao += a + " ";
    SCOPED_TRACE(descricao);
    std::string erro;
    const auto a = LerAgendamento(c.args, erro);
    if (c.linha == nullptr) {
      // A refusal must also explain itself through erro.
      EXPECT_FALSE(a.has_value());
      EXPECT_FALSE(erro.empty());
      continue;
    }
    // ASSERT stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(a.has_value()) << erro;
    EXPECT_EQ(LinhaDaTarefa(*a), c.linha);
    // Refused rows, whose hora of 0 is a filler, never get here; logon rows have no time to
    // compare.
    if (c.hora >= 0) {
      EXPECT_EQ(a->quando, Agendamento::Quando::Diario);
      EXPECT_EQ(a->hora, c.hora);
      EXPECT_EQ(a->minuto, c.minuto);
    } else {
      EXPECT_EQ(a->quando, Agendamento::Quando::Logon);
    }
  }
}

}  // namespace
}  // namespace atualizador::cli
