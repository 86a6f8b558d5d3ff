// minisign's keys and signatures, made by minisign itself, read and verified: both forms of
// signature, key rotation, every kind of tampering, and each malformed file refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "ManifestoDeTeste.h"
#include "Minisign.h"

namespace atualizador {
namespace {

using teste::kManifestoDeTeste;
using teste::Linha;
using teste::Trocar;
using Assinaturas = teste::DuasChaves;

// Takes three bytes at a time as a 24-bit number and emits four 6-bit digits, padding the last
// group with '='. Empty input gives an empty string. The single byte 'E' (0x45) gives v =
// 0x450000, digits 17 and 16, so "RQ==".
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    // No mask needed: v stays below 2^24, so the shift leaves at most 63.
    r += k[v >> 18];
    r += k[(v >> 12) & 63];
    // A missing byte becomes '=' here instead of the 'A' its zero bits would give.
    r += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    r += i + 2 < bytes.size() ? k[v & 63] : '=';
  }
  return r;
}

// The public key line with the id of `deId` and the key of `deChave`.
std::string ComIdDe(const std::string& deId, const std::string& deChave) {
  const ChavePublica id = LerChavePublica(deId);
  const ChavePublica chave = LerChavePublica(deChave);
  // Two algorithm bytes, eight of id and 32 of key make 42, which encode to 56 characters with no
  // padding, the shape LerChavePublica reads.
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), id.Id.begin(), id.Id.end());
  bytes.insert(bytes.end(), chave.Chave.begin(), chave.Chave.end());
  return Base64(bytes);
}

// One row of the table below. The functions run on strings after the signing, so each row can
// alter the keys, the signature file or the data independently of the other two.
struct CasoAssinatura {
  const char* nome;
  bool legado;
  // The keys configured, from a's and b's base64 lines.
  std::function<std::string(const std::string& a, const std::string& b)> chaves;
  std::function<std::string(const std::string& assinatura)> mudarAssinatura;
  // Gives the data handed to verification; the signature was made over the unaltered manifest.
  std::function<std::string(const std::string& dados)> mudarDados;
  const char* erro;  // nullptr: verifies
};

TEST_F(Assinaturas, FeitasPeloMinisignVerificadasOuRecusadas) {
  auto igual = [](const std::string& s) { return s; };
  auto soA = [](const std::string& ca, const std::string&) { return ca; };
  // A key is chosen by its id, and the id alone proves nothing. With b's key under a's id,
  // verification fails and the message points at the configuration; with the real a listed after
  // it, verification must go on to the second key of that id and succeed. Keys may be separated by
  // any mix of spaces, tabs and line ends.
  const std::vector<CasoAssinatura> casos = {
      {"pre-hash", false, soA, igual, igual, nullptr},
      {"legado", true, soA, igual, igual, nullptr},
      {"segunda de duas chaves", false,
       [](const std::string& ca, const std::string& cb) { return cb + "  \n\t" + ca + "\n"; },
       igual, igual, nullptr},
      {"outra chave", false, [](const std::string&, const std::string& cb) { return cb; }, igual,
       igual, "não é uma das chaves públicas configuradas"},
      {"linha alterada depois de assinar", false, soA, igual,
       [](const std::string& d) { return Trocar(d, "versao 2026121401", "versao 2026121409"); },
       "não confere"},
      {"linha alterada, legado", true, soA, igual,
       [](const std::string& d) { return Trocar(d, " 3 download", " 4 download"); }, "não confere"},
      {"comentário confiável alterado", false, soA,
       [](const std::string& s) {
         // The global signature covers the trusted comment, so changing the case of one letter is
         // enough to break it.
         return Trocar(s, "trusted comment: manifesto", "trusted comment: manifestO");
       },
       igual, "não confere"},
      {"pre-hash trocado por legado", false, soA,
       // "ED" and "Ed" differ in the second byte of the base64 line: 'RU' against 'RW'.
       [](const std::string& s) { return Trocar(s, "\nRU", "\nRW"); }, igual, "não confere"},
      {"id de a com a chave de b, depois a", false,
       [](const std::string& ca, const std::string& cb) { return ComIdDe(ca, cb) + " " + ca; },
       igual, igual, nullptr},
      {"id de a com a chave de b", false,
       [](const std::string& ca, const std::string& cb) { return ComIdDe(ca, cb); }, igual, igual,
       "a chave pública configurada (ChavePublica) pode estar errada"},
  };
  for (const CasoAssinatura& c : casos) {
    SCOPED_TRACE(c.nome);
    // Key a signs in each case. Signing stays outside the try, so an ErroAssinatura caught below
    // comes from reading the keys, reading the signature or verifying.
    const std::string assinatura =
        c.mudarAssinatura(teste::Assinar(*a, kManifestoDeTeste, c.legado));
    const std::string dados = c.mudarDados(kManifestoDeTeste);
    std::string erro;
    try {
      const auto chaves = LerChavesPublicas(c.chaves(a->Publica, b->Publica));
      VerificarAssinatura(dados, LerAssinatura(assinatura), chaves);
    } catch (const ErroAssinatura& e) {
      erro = e.what();
    }
    if (c.erro == nullptr) {
      // Comparing with "" rather than testing a flag prints the unexpected message when the case
      // fails.
      EXPECT_EQ(erro, "");
    } else {
      EXPECT_NE(erro.find(c.erro), std::string::npos) << erro;
    }
  }
}

TEST_F(Assinaturas, FormaEIdDaAssinatura) {
  const Assinatura preHash = LerAssinatura(teste::Assinar(*a, kManifestoDeTeste, false, "c1"));
  const Assinatura legado = LerAssinatura(teste::Assinar(*a, kManifestoDeTeste, true, "c2"));
  EXPECT_TRUE(preHash.PreHash);
  EXPECT_FALSE(legado.PreHash);
  // The comment is returned without its "trusted comment: " label.
  EXPECT_EQ(preHash.ComentarioConfiavel, "c1");
  EXPECT_EQ(legado.ComentarioConfiavel, "c2");
  const ChavePublica chave = LerChavePublica(a->Publica);
  // The signature carries the id of the key that made it, which is what verification matches
  // against the configured keys.
  EXPECT_EQ(preHash.Id, chave.Id);
  // The id as minisign writes it in the public key file's comment.
  const std::string pub = teste::Ler(dir->Caminho() / "a.pub");
  // The id's bytes are printed in reverse order, in uppercase hex: 0x39, 0xF8 followed by zeros
  // reads F839.
  EXPECT_EQ(Linha(pub, 0), "untrusted comment: minisign public key " + DescreverId(chave.Id));
  // One key in sixteen has an id whose highest digit is 0: minisign writes none.
  EXPECT_EQ(DescreverId(IdChave{0x39, 0xF8, 0, 0, 0, 0, 0, 0}), "F839");
  // Leading zeros are dropped, but an id of zeros still keeps one digit.
  EXPECT_EQ(DescreverId(IdChave{}), "0");
}

// A real signature broken in each way the reader must refuse.
TEST_F(Assinaturas, ArquivoDeAssinaturaMalformado) {
  const std::string boa = teste::Assinar(*a, kManifestoDeTeste);
  // The lines are held without their ends, so each case, and the CR LF one below, supplies its
  // own.
  const std::string l[4] = {Linha(boa, 0), Linha(boa, 1), Linha(boa, 2), Linha(boa, 3)};
  struct Caso {
    const char* nome;
    std::string texto;
  };
  // The cuts keep base64 groups of four whole, so length is what fails: the signature line is 100
  // characters for 74 bytes, and 96 leave 72; the global one is 88 for 64 bytes, and 84 leave 63.
  // "RX" decodes to a second byte that is neither 'D' nor 'd'.
  const std::vector<Caso> casos = {
      {"vazio", ""},
      {"três linhas", l[0] + "\n" + l[1] + "\n" + l[2] + "\n"},
      {"sem o último fim de linha", l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3]},
      {"texto depois", boa + "mais\n"},
      {"sem comentário não confiável", "x\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "\n"},
      {"sem comentário confiável", l[0] + "\n" + l[1] + "\ncomment: x\n" + l[3] + "\n"},
      {"base64 inválido", l[0] + "\n" + l[1].substr(0, 99) + "!\n" + l[2] + "\n" + l[3] + "\n"},
      {"assinatura curta", l[0] + "\n" + l[1].substr(0, 96) + "\n" + l[2] + "\n" + l[3] + "\n"},
      {"global curta", l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3].substr(0, 84) + "\n"},
      {"algoritmo desconhecido",
       l[0] + "\n" + "RX" + l[1].substr(2) + "\n" + l[2] + "\n" + l[3] + "\n"},
      {"preenchimento no meio",
       l[0] + "\n" + l[1].substr(0, 4) + "=" + l[1].substr(5) + "\n" + l[2] + "\n" + l[3] + "\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    try {
      LerAssinatura(c.texto);
      ADD_FAILURE() << "aceita";
    } catch (const ErroAssinatura& e) {
      EXPECT_NE(std::string(e.what()).find("Arquivo de assinatura inválido"), std::string::npos)
          << e.what();
    }
  }
  // CR LF line ends (a file that passed through a Windows editor) are read as LF.
  std::string crlf;
  for (const auto& linha : l) crlf += linha + "\r\n";
  // Verifying, not just reading, matters here: a CR left at the end of the trusted comment would
  // make the global signature fail.
  EXPECT_NO_THROW(
      VerificarAssinatura(kManifestoDeTeste, LerAssinatura(crlf), LerChavesPublicas(a->Publica)));
}

TEST_F(Assinaturas, ChavesPublicasMalformadas) {
  const std::string k = a->Publica;
  // These two ASSERTs hold up the cuts below, which count on 56 characters and on a prefix
  // encoding "Ed".
  ASSERT_EQ(k.size(), 56u);
  ASSERT_EQ(k.substr(0, 2), "RW");
  // Whitespace alone is refused like empty text, since at least one key is required. 52 characters
  // decode to 39 bytes and the added "AAAA" makes 45, where a key has 42. The last case is the
  // comment line of a public key file, pasted instead of the key.
  const std::vector<std::string> ruins = {"",
                                          " \n\t",
                                          k.substr(0, 52),
                                          k + "AAAA",
                                          "RX" + k.substr(2),
                                          k + "=",
                                          k.substr(0, 55) + "!",
                                          "untrusted comment: minisign public key"};
  for (const std::string& r : ruins) {
    SCOPED_TRACE(r);
    EXPECT_THROW(LerChavesPublicas(r), ErroAssinatura);
  }
  // Surrounding spaces and a CR LF between keys are only separators and add no empty keys to the
  // count.
  EXPECT_EQ(LerChavesPublicas(" " + k + "\r\n" + b->Publica + " ").size(), 2u);
}

}  // namespace
}  // namespace atualizador
