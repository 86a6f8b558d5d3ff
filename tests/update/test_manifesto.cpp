// The manifest's strict format: read and written back, each malformed line refused with its
// number and cause, and the UTC instants it carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Cripto.h"
#include "Manifesto.h"
#include "ManifestoDeTeste.h"

namespace atualizador {
namespace {

using teste::kManifestoDeTeste;

// Parses the fixture and writes it back, pinning each parsed field in between, so a change to
// kManifestoDeTeste must be matched by the values here.
TEST(Manifesto, LidoEEscritoDeVolta) {
  const Manifesto m = LerManifesto(kManifestoDeTeste);
  EXPECT_EQ(m.Versao, 2026121401u);
  EXPECT_EQ(FormatarInstanteUtc(m.Expira), "2027-01-14T00:00:00Z");
  // ASSERT rather than EXPECT, because the lines below index entries 0 and 1, which a shorter list
  // would not have.
  ASSERT_EQ(m.Arquivos.size(), 2u);
  EXPECT_EQ(m.Arquivos[0].Caminho, "download/vadadi/REZERODuzozi.exe");
  EXPECT_EQ(m.Arquivos[0].Tamanho, 3);
  EXPECT_EQ(m.Arquivos[0].Sha256, CalcularSha256("abc"));
  EXPECT_EQ(m.Arquivos[1].Sha256, CalcularSha256(""));
  ASSERT_NE(m.Procurar("download/dll/libmysql.dll"), nullptr);
  EXPECT_EQ(m.Procurar("download/dll/libmysql.dll")->Tamanho, 0);
  // Lookup is case-sensitive: the same path in other case is a different path and yields null.
  EXPECT_EQ(m.Procurar("download/dll/LIBMYSQL.dll"), nullptr);
  // The writer must reproduce the text byte for byte, so order, spacing and the final LF count.
  EXPECT_EQ(EscreverManifesto(m), kManifestoDeTeste);
  // No file at all is a well-formed manifest too.
  const std::string vazio = "versao 0\nexpira 1970-01-01T00:00:00Z\n";
  EXPECT_EQ(EscreverManifesto(LerManifesto(vazio)), vazio);
}

TEST(Manifesto, MalformadoComALinhaECausa) {
  const std::string v = "versao 1\n";
  const std::string e = "expira 2027-01-14T00:00:00Z\n";
  // 64 lowercase hex digits starting with "ba", which lets one case below swap in "BA" and change
  // nothing but the case.
  const std::string h = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Caso {
    std::string texto;
    const char* causa;  // "Manifesto inválido na linha N: ..." holds it
  };
  // Each text departs from a valid manifest in one respect where it can. Numbers must be in
  // shortest decimal form and in range: 18446744073709551616 is 2^64 and 9223372036854775808 is
  // 2^63, each refused. 2027 is not a leap year, so its February 29 fails. The doubled space
  // before a size leaves an empty size field, hence that cause.
  const std::vector<Caso> casos = {
      {"", "linha 1: esperava-se \"versao N\""},
      {v, "linha 2: esperava-se \"expira"},
      {"versao 1", "linha 1: a linha não termina com LF"},
      {"versao -1\n" + e, "linha 1: esperava-se \"versao N\""},
      {"versao 01\n" + e, "linha 1:"},
      {"versao 1 \n" + e, "linha 1:"},
      {"versao  1\n" + e, "linha 1:"},
      {"versao 18446744073709551616\n" + e, "linha 1:"},
      {"Versao 1\n" + e, "linha 1:"},
      {"versao 1\r\n" + e, "linha 1:"},
      {e + v, "linha 1:"},
      {v + "expira 2027-02-29T00:00:00Z\n", "linha 2: esperava-se \"expira"},
      {v + "expira 2027-01-14 00:00:00Z\n", "linha 2:"},
      {v + "expira 2027-01-14T00:00:00z\n", "linha 2:"},
      {v + "expira 2027-01-14T00:00:00+00:00\n", "linha 2:"},
      {v + "expira 2027-01-14T24:00:00Z\n", "linha 2:"},
      {v + "expira 2027-13-14T00:00:00Z\n", "linha 2:"},
      {v + "expira 1969-12-31T23:59:59Z\n", "linha 2:"},
      {v + "expira 2027-1-14T00:00:00Z\n", "linha 2:"},
      {v + e + "\n", "linha 3: esperava-se \"<sha256> <tamanho> <caminho>\""},
      {v + e + h + " 3\n", "linha 3: esperava-se"},
      {v + e + h + " 3 a/b", "linha 3: a linha não termina com LF"},
      {v + e + h.substr(1) + " 3 a/b\n", "linha 3: o SHA-256 deve ter 64"},
      {v + e + "BA" + h.substr(2) + " 3 a/b\n", "linha 3: o SHA-256"},
      {v + e + "g" + h.substr(1) + " 3 a/b\n", "linha 3: o SHA-256"},
      {v + e + h + "  3 a/b\n", "linha 3: tamanho inválido"},
      {v + e + h + " 03 a/b\n", "linha 3: tamanho inválido"},
      {v + e + h + " -3 a/b\n", "linha 3: tamanho inválido"},
      {v + e + h + " 9223372036854775808 a/b\n", "linha 3: tamanho inválido"},
      {v + e + h + " 3 a/b \n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a b\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 /a/b\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a/b/\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a//b\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a/../b\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 ./b\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a\\b\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a/b\r\n", "linha 3: caminho inválido"},
      {v + e + h + " 3 \n", "linha 3: caminho inválido"},
      {v + e + h + " 3 a/b\n" + h + " 4 a/c\n" + h + " 5 a/b\n",
       "linha 5: o caminho a/b aparece mais de uma vez"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    try {
      // Reaching the next statement means the text was accepted, which is the failure.
      LerManifesto(c.texto);
      ADD_FAILURE() << "aceito";
    } catch (const ErroManifesto& erro) {
      const std::string m = erro.what();
      // rfind with position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(m.rfind("Manifesto inválido na linha ", 0), 0u) << m;
      // The expected cause overlaps that prefix; a bare "linha 1:" pins just the line number, not
      // the wording.
      EXPECT_NE(m.find(c.causa), std::string::npos) << m;
    }
  }
}

TEST(Manifesto, InstantesUtc) {
  // Both ends of the accepted range, a leap day in 2000 and the day after February 28 in 2100. The
  // second case is 951782400 for midnight plus 45296 for 12:34:56.
  const std::vector<std::pair<const char*, std::int64_t>> casos = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2100-03-01T00:00:00Z", 4107542400},
      {"9999-12-31T23:59:59Z", 253402300799}};
  for (const auto& [texto, segundos] : casos) {
    EXPECT_EQ(LerInstanteUtc(texto), segundos) << texto;
    EXPECT_EQ(FormatarInstanteUtc(segundos), texto);
  }
  // 2100 divides by 100 but not by 400, so unlike 2000 it has no February 29.
  EXPECT_FALSE(LerInstanteUtc("2100-02-29T00:00:00Z"));
  EXPECT_THROW(FormatarInstanteUtc(-1), ErroManifesto);
  // One second past 9999-12-31T23:59:59Z, where the year would need a fifth digit.
  EXPECT_THROW(FormatarInstanteUtc(253402300800), ErroManifesto);
  Manifesto repetido;
  // The paths repeat though the sizes differ; the writer refuses this just as the reader does.
  repetido.Arquivos = {{{}, 1, "a/b"}, {{}, 2, "a/b"}};
  EXPECT_THROW(EscreverManifesto(repetido), ErroManifesto);
}

}  // namespace
}  // namespace atualizador
