/*
 * Reads minisign public keys and signature files and checks a signature against the configured
 * keys. LerChavesPublicas and LerAssinatura turn text into fixed-size fields through
 * DecodificarBase64, whose result is measured before it is copied into them. VerificarAssinatura
 * then takes both and reports success by returning; failure is an ErroAssinatura, with one message
 * for an id that no configured key has and another for a matching key that does not verify.
 */
#include "Minisign.h"

#include <cstdio>
#include <optional>

#include "Cripto.h"

namespace atualizador {

namespace {

const std::string_view kComentarioNaoConfiavel = "untrusted comment: ";
const std::string_view kComentarioConfiavel = "trusted comment: ";

// -1 also for "=", so padding anywhere but at the very end makes the decoding fail.
int ValorBase64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with its padding, nothing else; bits left over must be zero.
std::optional<std::vector<std::uint8_t>> DecodificarBase64(std::string_view texto) {
  if (texto.empty() || texto.size() % 4 != 0) return std::nullopt;
  size_t preenchimento = 0;
  if (texto.back() == '=') ++preenchimento;
  if (preenchimento == 1 && texto[texto.size() - 2] == '=') ++preenchimento;
  std::vector<std::uint8_t> r;
  r.reserve(texto.size() / 4 * 3);
  const size_t uteis = texto.size() - preenchimento;
  std::uint32_t acumulado = 0;
  int bits = 0;
  // Gathers 6 bits a character and emits a byte whenever 8 are there. "TWE=" is 19, 22, 4: 19 * 64
  // + 22 = 1238 gives 77 and leaves 6; 6 * 64 + 4 = 388 gives 97 and leaves 0.
  for (size_t i = 0; i < uteis; ++i) {
    const int v = ValorBase64(texto[i]);
    if (v < 0) return std::nullopt;
    acumulado = (acumulado << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r.push_back(static_cast<std::uint8_t>(acumulado >> bits));
      acumulado &= (1u << bits) - 1;
    }
  }
  // "TWF=" would leave 1 here; refusing it gives each byte sequence a single spelling.
  if (acumulado != 0) return std::nullopt;
  return r;
}

// The next line of `texto` from `pos`, without its LF (and a CR before it); nullopt when the
// text ends without one.
std::optional<std::string_view> ProximaLinha(std::string_view texto, size_t& pos) {
  const size_t fim = texto.find('\n', pos);
  if (fim == std::string_view::npos) return std::nullopt;
  std::string_view linha = texto.substr(pos, fim - pos);
  pos = fim + 1;
  if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
  return linha;
}

}  // namespace

std::string DescreverId(const IdChave& id) {
  // minisign shows the id as a little-endian number, in hexadecimal without leading zeros.
  std::string r;
  char d[3];
  // The last byte is the most significant: an id whose bytes are 34 12 and then zeros prints as
  // 1234.
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(d, sizeof d, "%02X", id[i]);
    r += d;
  }
  const size_t primeiro = r.find_first_not_of('0');
  return primeiro == std::string::npos ? "0" : r.substr(primeiro);
}

ChavePublica LerChavePublica(std::string_view base64) {
  const auto bytes = DecodificarBase64(base64);
  // 42 bytes are 2 of algorithm, 8 of id and 32 of key; the test must precede the copies below,
  // which rely on those lengths.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    std::string inicio(base64.substr(0, 12));
    throw ErroAssinatura("Chave pública inválida (\"" + inicio +
                         "...\"): esperava-se a linha de base64 iniciada por RW de um arquivo "
                         "minisign.pub.");
  }
  ChavePublica c;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, c.Id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), c.Chave.begin());
  return c;
}

// Each word between blanks must be a key, so the comment line of a minisign.pub file makes this
// throw. Order is kept and repeated keys stay.
std::vector<ChavePublica> LerChavesPublicas(std::string_view texto) {
  std::vector<ChavePublica> chaves;
  const std::string_view brancos = " \t\r\n";
  size_t pos = 0;
  while (true) {
    pos = texto.find_first_not_of(brancos, pos);
    if (pos == std::string_view::npos) break;
    size_t fim = texto.find_first_of(brancos, pos);
    if (fim == std::string_view::npos) fim = texto.size();
    chaves.push_back(LerChavePublica(texto.substr(pos, fim - pos)));
    pos = fim;
  }
  if (chaves.empty()) throw ErroAssinatura("Nenhuma chave pública foi informada.");
  return chaves;
}

Assinatura LerAssinatura(std::string_view arquivo) {
  auto malformada = [](const std::string& motivo) {
    return ErroAssinatura("Arquivo de assinatura inválido: " + motivo + ".");
  };
  size_t pos = 0;
  const auto l1 = ProximaLinha(arquivo, pos);
  // A line is looked for only after the one before it was found, so testing `l4` covers all four.
  const auto l2 = l1 ? ProximaLinha(arquivo, pos) : std::nullopt;
  const auto l3 = l2 ? ProximaLinha(arquivo, pos) : std::nullopt;
  const auto l4 = l3 ? ProximaLinha(arquivo, pos) : std::nullopt;
  if (!l4) throw malformada("esperavam-se quatro linhas terminadas por fim de linha");
  if (arquivo.substr(pos).find_first_not_of("\r\n") != std::string_view::npos) {
    throw malformada("há texto depois da quarta linha");
  }
  if (l1->substr(0, kComentarioNaoConfiavel.size()) != kComentarioNaoConfiavel) {
    throw malformada("a primeira linha não começa por \"untrusted comment: \"");
  }
  const auto assinatura = DecodificarBase64(*l2);
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (!assinatura || assinatura->size() != 74) {
    throw malformada("a segunda linha não é uma assinatura em base64");
  }
  Assinatura a;
  const char alg0 = static_cast<char>((*assinatura)[0]);
  const char alg1 = static_cast<char>((*assinatura)[1]);
  // "Ed" signs the data itself, "ED" its BLAKE2b-512 digest.
  if (alg0 == 'E' && alg1 == 'd') {
    a.PreHash = false;
  } else if (alg0 == 'E' && alg1 == 'D') {
    a.PreHash = true;
  } else {
    throw malformada("algoritmo de assinatura desconhecido");
  }
  std::copy(assinatura->begin() + 2, assinatura->begin() + 10, a.Id.begin());
  std::copy(assinatura->begin() + 10, assinatura->end(), a.Valor.begin());
  if (l3->substr(0, kComentarioConfiavel.size()) != kComentarioConfiavel) {
    throw malformada("a terceira linha não começa por \"trusted comment: \"");
  }
  // Kept exactly, since the second signature covers these bytes.
  a.ComentarioConfiavel = std::string(l3->substr(kComentarioConfiavel.size()));
  const auto global = DecodificarBase64(*l4);
  if (!global || global->size() != 64) {
    throw malformada("a quarta linha não é uma assinatura em base64");
  }
  std::copy(global->begin(), global->end(), a.ValorGlobal.begin());
  return a;
}

void VerificarAssinatura(std::string_view dados, const Assinatura& assinatura,
                         std::span<const ChavePublica> chaves) {
  // Owns the digest's bytes that `assinado` points to, so it must live until the loop ends.
  std::string mensagem;
  if (assinatura.PreHash) {
    const auto h = CalcularBlake2b512(dados);
    mensagem.assign(h.begin(), h.end());
  }
  const std::string_view assinado = assinatura.PreHash ? std::string_view(mensagem) : dados;
  // The global signature covers the 64 bytes of the first one followed by the trusted comment,
  // which ties the comment to this signature.
  std::string global(assinatura.Valor.begin(), assinatura.Valor.end());
  global += assinatura.ComentarioConfiavel;

  bool idConhecido = false;
  for (const ChavePublica& c : chaves) {
    // The id only selects which keys to try; keys that share it are tried in turn.
    if (c.Id != assinatura.Id) continue;
    idConhecido = true;
    // Both signatures must verify with the same key; a good one over the data does not excuse a
    // changed comment.
    if (VerificarEd25519(c.Chave, assinatura.Valor, assinado) &&
        VerificarEd25519(c.Chave, assinatura.ValorGlobal, global)) {
      return;
    }
  }
  if (!idConhecido) {
    throw ErroAssinatura("A assinatura foi feita com a chave " + DescreverId(assinatura.Id) +
                         ", que não é uma das chaves públicas configuradas.");
  }
  // The id names a configured key, but that key does not verify: a key copied with a wrong
  // character has the right id as often as not, so the configuration is suspect as much as the
  // server.
  throw ErroAssinatura("A assinatura não confere com a chave " + DescreverId(assinatura.Id) +
                       ": a chave pública configurada (ChavePublica) pode estar errada (confira-a "
                       "com a do publicador), ou o conteúdo ou o comentário confiável foi "
                       "alterado depois de assinado, ou a assinatura está corrompida.");
}

}  // namespace atualizador
