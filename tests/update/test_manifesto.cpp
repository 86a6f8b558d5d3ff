// The signed manifest: signatures made by minisign itself read and verified (both forms, key
// rotation, every kind of tampering), the manifest's strict format, SHA-256, and the manifest
// that atualizador-cli makes for a published directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArquivosDeTeste.h"
#include "AssinaturasDeTeste.h"
#include "Cripto.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "InteracaoTeste.h"
#include "LayoutDeTeste.h"
#include "Manifesto.h"
#include "Minisign.h"
#include "Plataforma.h"
#include "ServidorHttpTeste.h"
#include "VerificacaoManifesto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using teste::ParDeChaves;

const std::string kManifesto =
    "versao 2026121401\n"
    "expira 2027-01-14T00:00:00Z\n"
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad 3 download/vadadi/"
    "REZERODuzozi.exe\n"
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0 download/dll/"
    "libmysql.dll\n";

// Replaces the first occurrence of `de` in `texto`.
std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const size_t p = texto.find(de);
  if (p == std::string::npos) throw std::logic_error("texto sem " + de);
  return texto.replace(p, de.size(), para);
}

std::string Linha(const std::string& texto, int n) {
  size_t inicio = 0;
  for (int i = 0; i < n; ++i) inicio = texto.find('\n', inicio) + 1;
  return texto.substr(inicio, texto.find('\n', inicio) - inicio);
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    r += k[v >> 18];
    r += k[(v >> 12) & 63];
    r += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    r += i + 2 < bytes.size() ? k[v & 63] : '=';
  }
  return r;
}

// The public key line with the id of `deId` and the key of `deChave`.
std::string ComIdDe(const std::string& deId, const std::string& deChave) {
  const ChavePublica id = LerChavePublica(deId);
  const ChavePublica chave = LerChavePublica(deChave);
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), id.Id.begin(), id.Id.end());
  bytes.insert(bytes.end(), chave.Chave.begin(), chave.Chave.end());
  return Base64(bytes);
}

// Two key pairs made once for the whole program (minisign takes a moment each).
class Assinaturas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new DiretorioTemporario;
    a = new ParDeChaves(teste::GerarChaves(dir->Caminho(), "a"));
    b = new ParDeChaves(teste::GerarChaves(dir->Caminho(), "b"));
  }
  static void TearDownTestSuite() {
    delete a;
    delete b;
    delete dir;
  }

  static inline DiretorioTemporario* dir = nullptr;
  static inline ParDeChaves* a = nullptr;
  static inline ParDeChaves* b = nullptr;
};

struct CasoAssinatura {
  const char* nome;
  bool legado;
  // The keys configured, from a's and b's base64 lines.
  std::function<std::string(const std::string& a, const std::string& b)> chaves;
  std::function<std::string(const std::string& assinatura)> mudarAssinatura;
  std::function<std::string(const std::string& dados)> mudarDados;
  const char* erro;  // nullptr: verifies
};

TEST_F(Assinaturas, FeitasPeloMinisignVerificadasOuRecusadas) {
  auto igual = [](const std::string& s) { return s; };
  auto soA = [](const std::string& ca, const std::string&) { return ca; };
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
    const std::string assinatura = c.mudarAssinatura(teste::Assinar(*a, kManifesto, c.legado));
    const std::string dados = c.mudarDados(kManifesto);
    std::string erro;
    try {
      const auto chaves = LerChavesPublicas(c.chaves(a->Publica, b->Publica));
      VerificarAssinatura(dados, LerAssinatura(assinatura), chaves);
    } catch (const ErroAssinatura& e) {
      erro = e.what();
    }
    if (c.erro == nullptr) {
      EXPECT_EQ(erro, "");
    } else {
      EXPECT_NE(erro.find(c.erro), std::string::npos) << erro;
    }
  }
}

TEST_F(Assinaturas, FormaEIdDaAssinatura) {
  const Assinatura preHash = LerAssinatura(teste::Assinar(*a, kManifesto, false, "c1"));
  const Assinatura legado = LerAssinatura(teste::Assinar(*a, kManifesto, true, "c2"));
  EXPECT_TRUE(preHash.PreHash);
  EXPECT_FALSE(legado.PreHash);
  EXPECT_EQ(preHash.ComentarioConfiavel, "c1");
  EXPECT_EQ(legado.ComentarioConfiavel, "c2");
  const ChavePublica chave = LerChavePublica(a->Publica);
  EXPECT_EQ(preHash.Id, chave.Id);
  // The id as minisign writes it in the public key file's comment.
  const std::string pub = teste::Ler(dir->Caminho() / "a.pub");
  EXPECT_EQ(Linha(pub, 0), "untrusted comment: minisign public key " + DescreverId(chave.Id));
  // One key in sixteen has an id whose highest digit is 0: minisign writes none.
  EXPECT_EQ(DescreverId(IdChave{0x39, 0xF8, 0, 0, 0, 0, 0, 0}), "F839");
  EXPECT_EQ(DescreverId(IdChave{}), "0");
}

// A real signature broken in each way the reader must refuse.
TEST_F(Assinaturas, ArquivoDeAssinaturaMalformado) {
  const std::string boa = teste::Assinar(*a, kManifesto);
  const std::string l[4] = {Linha(boa, 0), Linha(boa, 1), Linha(boa, 2), Linha(boa, 3)};
  struct Caso {
    const char* nome;
    std::string texto;
  };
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
  EXPECT_NO_THROW(
      VerificarAssinatura(kManifesto, LerAssinatura(crlf), LerChavesPublicas(a->Publica)));
}

TEST_F(Assinaturas, ChavesPublicasMalformadas) {
  const std::string k = a->Publica;
  ASSERT_EQ(k.size(), 56u);
  ASSERT_EQ(k.substr(0, 2), "RW");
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
  EXPECT_EQ(LerChavesPublicas(" " + k + "\r\n" + b->Publica + " ").size(), 2u);
}

TEST(Manifesto, LidoEEscritoDeVolta) {
  const Manifesto m = LerManifesto(kManifesto);
  EXPECT_EQ(m.Versao, 2026121401u);
  EXPECT_EQ(FormatarInstanteUtc(m.Expira), "2027-01-14T00:00:00Z");
  ASSERT_EQ(m.Arquivos.size(), 2u);
  EXPECT_EQ(m.Arquivos[0].Caminho, "download/vadadi/REZERODuzozi.exe");
  EXPECT_EQ(m.Arquivos[0].Tamanho, 3);
  EXPECT_EQ(m.Arquivos[0].Sha256, CalcularSha256("abc"));
  EXPECT_EQ(m.Arquivos[1].Sha256, CalcularSha256(""));
  ASSERT_NE(m.Procurar("download/dll/libmysql.dll"), nullptr);
  EXPECT_EQ(m.Procurar("download/dll/libmysql.dll")->Tamanho, 0);
  EXPECT_EQ(m.Procurar("download/dll/LIBMYSQL.dll"), nullptr);
  EXPECT_EQ(EscreverManifesto(m), kManifesto);
  // No file at all is a well-formed manifest too.
  const std::string vazio = "versao 0\nexpira 1970-01-01T00:00:00Z\n";
  EXPECT_EQ(EscreverManifesto(LerManifesto(vazio)), vazio);
}

TEST(Manifesto, MalformadoComALinhaECausa) {
  const std::string v = "versao 1\n";
  const std::string e = "expira 2027-01-14T00:00:00Z\n";
  const std::string h = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Caso {
    std::string texto;
    const char* causa;  // "Manifesto inválido na linha N: ..." holds it
  };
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
      LerManifesto(c.texto);
      ADD_FAILURE() << "aceito";
    } catch (const ErroManifesto& erro) {
      const std::string m = erro.what();
      EXPECT_EQ(m.rfind("Manifesto inválido na linha ", 0), 0u) << m;
      EXPECT_NE(m.find(c.causa), std::string::npos) << m;
    }
  }
}

TEST(Manifesto, InstantesUtc) {
  const std::vector<std::pair<const char*, std::int64_t>> casos = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2100-03-01T00:00:00Z", 4107542400},
      {"9999-12-31T23:59:59Z", 253402300799}};
  for (const auto& [texto, segundos] : casos) {
    EXPECT_EQ(LerInstanteUtc(texto), segundos) << texto;
    EXPECT_EQ(FormatarInstanteUtc(segundos), texto);
  }
  EXPECT_FALSE(LerInstanteUtc("2100-02-29T00:00:00Z"));
  EXPECT_THROW(FormatarInstanteUtc(-1), ErroManifesto);
  EXPECT_THROW(FormatarInstanteUtc(253402300800), ErroManifesto);
  Manifesto repetido;
  repetido.Arquivos = {{{}, 1, "a/b"}, {{}, 2, "a/b"}};
  EXPECT_THROW(EscreverManifesto(repetido), ErroManifesto);
}

TEST(Sha256, AosPedacosComoInteiro) {
  EXPECT_EQ(Hexadecimal(CalcularSha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string grande;
  for (int i = 0; i < 300000; ++i) grande += static_cast<char>(i * 7 % 251);
  Sha256 sha;
  for (size_t i = 0; i < grande.size(); i += 1 + i % 4097) {
    sha.Adicionar(grande.substr(i, 1 + i % 4097));
  }
  EXPECT_EQ(sha.Final(), CalcularSha256(grande));
  // Final starts again.
  sha.Adicionar("abc");
  EXPECT_EQ(sha.Final(), CalcularSha256("abc"));

  DiretorioTemporario dir;
  teste::Escrever(dir.Caminho() / "f", grande);
  std::int64_t tamanho = -1;
  EXPECT_EQ(CalcularSha256DeArquivo(dir.Caminho() / "f", &tamanho), CalcularSha256(grande));
  EXPECT_EQ(tamanho, static_cast<std::int64_t>(grande.size()));
  EXPECT_THROW(CalcularSha256DeArquivo(dir.Caminho() / "ausente"), std::runtime_error);
}

// atualizador-cli manifesto over a directory laid out as the server serves it, signed by
// minisign and read back.
TEST_F(Assinaturas, ComandoManifesto) {
  DiretorioTemporario publicado;
  const fs::path raiz = publicado.Caminho();
  fs::create_directories(raiz / "download/vadadi");
  fs::create_directories(raiz / "download/dll");
  fs::create_directories(raiz / "download/zapruntime/Resources/locales");
  teste::Escrever(raiz / "download/vadadi/REZERODuzozi.exe", "abc");
  teste::Escrever(raiz / "download/dll/libmysql.dll", "");
  teste::Escrever(raiz / "download/zapruntime/Resources/locales/pt-BR.pak", "abc");
  teste::Escrever(raiz / "download/fora-do-plano.txt", "x");

  const auto r =
      teste::ExecutarCli({"manifesto", raiz.string(), "--versao", "42", "--validade", "30"});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  const Manifesto m = LerManifesto(r.saida);
  EXPECT_EQ(m.Versao, 42u);
  const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_NEAR(static_cast<double>(m.Expira - agora), 30.0 * 86400, 60);
  ASSERT_EQ(m.Arquivos.size(), 3u) << r.saida;
  EXPECT_EQ(m.Arquivos[0].Caminho, "download/vadadi/REZERODuzozi.exe");
  EXPECT_EQ(m.Arquivos[0].Sha256, CalcularSha256("abc"));
  EXPECT_EQ(m.Arquivos[1].Caminho, "download/dll/libmysql.dll");
  EXPECT_EQ(m.Arquivos[1].Tamanho, 0);
  EXPECT_EQ(m.Arquivos[2].Caminho, "download/zapruntime/Resources/locales/pt-BR.pak");
  EXPECT_EQ(m.Procurar("download/fora-do-plano.txt"), nullptr);
  // Each missing file of the plan is named once, even those two groups share.
  EXPECT_NE(r.erro.find("download/vadadi/ZODEZEVavodEze.exe"), std::string::npos) << r.erro;
  const size_t dbx = r.erro.find("download/dll/dbxmys.dll");
  EXPECT_NE(dbx, std::string::npos) << r.erro;
  EXPECT_EQ(r.erro.find("download/dll/dbxmys.dll", dbx + 1), std::string::npos) << r.erro;
  EXPECT_EQ(r.erro.find("download/dll/libmysql.dll"), std::string::npos) << r.erro;
  // Signed as published, it verifies.
  EXPECT_NO_THROW(VerificarAssinatura(r.saida, LerAssinatura(teste::Assinar(*a, r.saida)),
                                      LerChavesPublicas(a->Publica)));

  for (const std::vector<std::string>& uso : std::vector<std::vector<std::string>>{
           {"manifesto"},
           {"manifesto", raiz.string(), "--versao", "1"},
           {"manifesto", raiz.string(), "--versao", "-1", "--validade", "3"},
           {"manifesto", raiz.string(), "--versao", "1", "--validade", "0"},
           {"manifesto", raiz.string(), "--versao", "1", "--validade", "3", "--outra"}}) {
    EXPECT_EQ(teste::ExecutarCli(uso).codigo, 2) << uso.size();
  }
  const auto semDiretorio = teste::ExecutarCli(
      {"manifesto", (raiz / "nao-existe").string(), "--versao", "1", "--validade", "3"});
  EXPECT_EQ(semDiretorio.codigo, 1);
  EXPECT_NE(semDiretorio.erro.find("não existe"), std::string::npos) << semDiretorio.erro;
}

// The manifest fetched from the test server and verified, as a run does before it touches
// anything. Each refusal names its cause and leaves the accepted version as it was.
class ManifestoDoServidor : public Assinaturas {
 public:
  void SetUp() override {
    configuracao.URLServidor = servidor.Url();
    configuracao.ChavePublica = a->Publica;
    configuracao.Http.TempoSemDados = 5;
    estado = pasta.Caminho() / ".atualizador";
  }

  void Publicar(const std::string& manifesto, const std::string& assinatura) {
    servidor.Publicar("manifesto.txt", manifesto);
    servidor.Publicar("manifesto.txt.minisig", assinatura);
  }
  static std::string Versao(std::uint64_t v) {
    return Trocar(kManifesto, "versao 2026121401", "versao " + std::to_string(v));
  }
  // The cause of a refusal; empty when the manifest is accepted.
  std::string Obter(std::int64_t agora = kAgora) {
    try {
      ObterManifestoVerificado(configuracao, estado, agora);
      return {};
    } catch (const ErroVerificacao& e) {
      return e.what();
    }
  }

  static constexpr std::int64_t kAgora = 1797206400;  // 2026-12-14T00:00:00Z
  teste::ServidorHttpTeste servidor;
  DiretorioTemporario pasta;
  fs::path estado;
  Configuracao configuracao;
};

TEST_F(ManifestoDoServidor, RecusasComACausa) {
  struct Caso {
    const char* nome;
    std::function<void(ManifestoDoServidor&)> preparar;
    const char* causa;
  };
  const std::vector<Caso> casos = {
      {"sem manifesto", [](auto&) {}, "O servidor não tem manifesto.txt (resposta HTTP 404)"},
      {"sem assinatura", [](auto& t) { t.servidor.Publicar("manifesto.txt", kManifesto); },
       "O servidor não tem manifesto.txt.minisig (resposta HTTP 404)"},
      {"assinado por outra chave",
       [](auto& t) { t.Publicar(kManifesto, teste::Assinar(*b, kManifesto)); },
       "não é uma das chaves públicas configuradas"},
      {"linha editada depois de assinar",
       [](auto& t) {
         t.Publicar(Trocar(kManifesto, " 3 download", " 4 download"),
                    teste::Assinar(*a, kManifesto));
       },
       "Manifesto recusado: A assinatura não confere"},
      {"expirado",
       [](auto& t) {
         const std::string m = Trocar(kManifesto, "2027-01-14", "2026-12-13");
         t.Publicar(m, teste::Assinar(*a, m));
       },
       "Manifesto recusado: expirou em 2026-12-13T00:00:00Z"},
      {"assinatura enorme", [](auto& t) { t.Publicar(kManifesto, std::string(5000, 'x')); },
       "manifesto.txt.minisig do servidor passa do limite de 4096 bytes"},
      {"manifesto enorme",
       [](auto& t) {
         t.Publicar(kManifesto + std::string(kTamanhoMaximoManifesto, 'x'),
                    teste::Assinar(*a, kManifesto));
       },
       "manifesto.txt do servidor passa do limite"},
      {"assinado mas malformado",
       [](auto& t) {
         const std::string m = kManifesto + "linha qualquer\n";
         t.Publicar(m, teste::Assinar(*a, m));
       },
       "Manifesto inválido na linha 5"},
      {"chave configurada malformada",
       [](auto& t) {
         t.Publicar(kManifesto, teste::Assinar(*a, kManifesto));
         t.configuracao.ChavePublica = "RWQ-nao-e-chave";
       },
       "Configuração ChavePublica inválida"},
      {"versão mais velha que a aceita",
       [](auto& t) {
         t.Publicar(Versao(7), teste::Assinar(*a, Versao(7)));
         ASSERT_EQ(t.Obter(), "");
         t.Publicar(Versao(6), teste::Assinar(*a, Versao(6)));
       },
       "a versão 6 é anterior à versão 7, já aceita neste diretório"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(estado);
    fs::remove(servidor.raiz() / "manifesto.txt");
    fs::remove(servidor.raiz() / "manifesto.txt.minisig");
    configuracao.ChavePublica = a->Publica;
    c.preparar(*this);
    const std::uint64_t antes = VersaoAceita(estado);
    const std::string causa = Obter();
    EXPECT_NE(causa.find(c.causa), std::string::npos) << causa;
    EXPECT_EQ(VersaoAceita(estado), antes);
  }
}

TEST_F(ManifestoDoServidor, AceitoGuardaAVersao) {
  // The second of two configured keys; the URL without its final "/".
  configuracao.ChavePublica = b->Publica + " " + a->Publica;
  configuracao.URLServidor.pop_back();
  Publicar(Versao(7), teste::Assinar(*a, Versao(7), true));
  EXPECT_EQ(Obter(), "");
  EXPECT_EQ(VersaoAceita(estado), 7u);
  EXPECT_EQ(teste::Ler(estado / "manifesto.versao"), "versao 7\n");
  // The same version again, then a newer one.
  EXPECT_EQ(Obter(), "");
  Publicar(Versao(8), teste::Assinar(*a, Versao(8)));
  EXPECT_EQ(Obter(), "");
  EXPECT_EQ(VersaoAceita(estado), 8u);
  // Expiry is strict: at the very second it lapses, it is refused.
  EXPECT_EQ(Obter(*LerInstanteUtc("2027-01-13T23:59:59Z")), "");
  EXPECT_NE(Obter(*LerInstanteUtc("2027-01-14T00:00:00Z")).find("expirou"), std::string::npos);
  // A damaged record of the version refuses every manifest rather than forget it.
  teste::Escrever(estado / "manifesto.versao", "versao 8x\n");
  EXPECT_NE(Obter().find("está danificado"), std::string::npos);
}

// With the user-interface thread's wait, the two files are fetched at once on worker threads
// while the calling thread dispatches events, and that thread is told the manifest's name, then
// the end. The signature is asked for while the manifest still drips; a cancel set from a
// handler then stops the fetch as a cancel, within seconds, with nothing recorded.
TEST_F(ManifestoDoServidor, BuscaAoFundoEnquantoDespachaEventos) {
  using Relogio = std::chrono::steady_clock;
  const auto chamador = std::this_thread::get_id();
  teste::InteracaoTeste espera;
  std::atomic<bool> cancelar{false};
  std::vector<std::string> avisos;
  const AcompanhamentoManifesto acompanhamento{
      .cancelar = &cancelar, .espera = &espera, .aoBaixar = [&](const std::string& arquivo) {
        EXPECT_EQ(std::this_thread::get_id(), chamador);
        avisos.push_back(arquivo);
      }};
  Publicar(Versao(7), teste::Assinar(*a, Versao(7)));
  EXPECT_EQ(ObterManifestoVerificado(configuracao, estado, kAgora, acompanhamento).Versao, 7u);
  EXPECT_EQ(avisos, (std::vector<std::string>{"manifesto.txt", ""}));

  Publicar(Versao(8), teste::Assinar(*a, Versao(8)));
  servidor.Comportamentos(
      R"({"/manifesto.txt": {"acao": "lento", "bytes_por_segundo": 2, "segundos": 60}})");
  configuracao.Http.VelocidadeMinima = 1;
  avisos.clear();
  servidor.LimparLog();
  // Both files are asked for at once: the signature while the manifest still drips. The cancel
  // comes once it was asked for (or after a few seconds, when it never is).
  bool assinaturaPedida = false;
  const auto inicio = Relogio::now();
  espera.aoProcessarEventos = [&] {
    for (const auto& q : servidor.Requisicoes()) {
      assinaturaPedida = assinaturaPedida || q.caminho == "/manifesto.txt.minisig";
    }
    if (assinaturaPedida || Relogio::now() - inicio >= std::chrono::seconds(5)) {
      cancelar.store(true);
    }
  };
  EXPECT_THROW(ObterManifestoVerificado(configuracao, estado, kAgora, acompanhamento),
               VerificacaoCancelada);
  EXPECT_TRUE(assinaturaPedida);
  EXPECT_LT(Relogio::now() - inicio, std::chrono::seconds(10));
  EXPECT_EQ(avisos, (std::vector<std::string>{"manifesto.txt", ""}));
  EXPECT_EQ(VersaoAceita(estado), 7u);
}

// Whole update runs of atualizador-cli with keys configured, against the test server with
// validators. Every refusal exits with 1, names its cause on stderr and in the log, and leaves
// every installed file byte-identical (the executable kept aside while it is fetched included).
class AtualizacaoAssinada : public Assinaturas {
 public:
  void SetUp() override {
    fs::create_directories(instalacao);
    teste::Escrever(instalacao / "REZERODuzozi.exe", "MZ executavel antigo");
    teste::Escrever(instalacao / "libmysql.dll", "MZ dll antiga");
    opcoes.ambiente = {"ATUALIZADOR_CHAVE_PUBLICA=" + a->Publica,
                       "ATUALIZADOR_HTTP_TEMPO_SEM_DADOS=5"};
  }

  static std::string Conteudo(const std::string& nome) {
    return "MZ conteudo publicado de " + nome + std::string(3000, 'x');
  }

  // The manifest of what the server holds now, as the publisher makes it, passed through
  // `mudar` and signed with `chave`.
  void PublicarManifesto(
      int versao, const ParDeChaves& chave,
      const std::function<std::string(std::string)>& mudar = [](std::string m) { return m; }) {
    const auto r = teste::ExecutarCli({"manifesto", servidor.raiz().string(), "--versao",
                                       std::to_string(versao), "--validade", "30"});
    ASSERT_EQ(r.codigo, 0) << r.erro;
    const std::string m = mudar(r.saida);
    servidor.Publicar("manifesto.txt", m);
    servidor.Publicar("manifesto.txt.minisig", teste::Assinar(chave, m));
  }

  teste::ResultadoCli Atualizar(std::vector<std::string> args = {"--dlls"}) {
    args.insert(args.begin(), "atualizar");
    args.push_back("--sem-icones");
    return teste::ExecutarCli(layout, args, opcoes);
  }

  // The installed files (not the updater's own: hidden ones and the log) and their bytes.
  std::map<std::string, std::string> Instalados() const {
    std::map<std::string, std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(instalacao)) {
      const std::string nome = e.path().filename().string();
      if (!e.is_regular_file() || nome[0] == '.' || nome == "atualizador.log") continue;
      if (e.path().string().find("/.atualizador/") != std::string::npos) continue;
      r[fs::relative(e.path(), instalacao).string()] = teste::Ler(e.path());
    }
    return r;
  }
  // The run's log and part files, wherever the updater keeps its own files below the install
  // directory.
  std::string Log() const {
    const auto l = ArquivosProprios("atualizador.log");
    return l.empty() ? std::string() : teste::Ler(l[0]);
  }
  std::vector<fs::path> ArquivosProprios(const std::string& fim) const {
    std::vector<fs::path> r;
    for (const auto& e : fs::recursive_directory_iterator(instalacao)) {
      const std::string nome = e.path().filename().string();
      if (e.is_regular_file() && nome.size() >= fim.size() &&
          nome.compare(nome.size() - fim.size(), fim.size(), fim) == 0) {
        r.push_back(e.path());
      }
    }
    return r;
  }

  // The files of the plan without WhatsApp, on a server with validators.
  teste::LayoutDeTeste layout{
      {.dlls = true,
       .whatsapp = false,
       .conteudo = [](const std::string&, const std::string& nome) { return Conteudo(nome); },
       .validadores = true,
       .nomeInstalacao = "Sistema"}};
  teste::ServidorHttpTeste& servidor = layout.servidor();
  const fs::path instalacao = layout.instalacao();
  teste::OpcoesCli opcoes;  // beside the layout's environment
};

TEST_F(AtualizacaoAssinada, AceitaEVerificaCadaArquivo) {
  PublicarManifesto(5, *a);
  // The second of two configured keys signs it.
  opcoes.ambiente.push_back("ATUALIZADOR_CHAVE_PUBLICA=" + b->Publica + " " + a->Publica);
  const auto r = Atualizar();
  ASSERT_EQ(r.codigo, 0) << r.erro;
  const auto instalados = Instalados();
  EXPECT_EQ(instalados.size(), 7u);
  for (const auto& [nome, bytes] : instalados) EXPECT_EQ(bytes, Conteudo(nome)) << nome;
  EXPECT_NE(Log().find("manifesto assinado verificado: versão 5"), std::string::npos) << Log();
}

// Release 5 installed; release 6 changes the executable and a library and is published with
// deltas from release 5's folder: the re-run asks for the deltas instead of those files (the
// executable's from its kept copy) and installs release 6 byte for byte, saying so in the summary
// and the log. A delta missing on the server, or altered there, gives its whole file, once.
TEST_F(AtualizacaoAssinada, DeltasDaVersaoAnterior) {
  struct Caso {
    const char* nome;
    std::function<void(AtualizacaoAssinada&, const std::string& exeDelta)> estragar;
    std::set<std::string> pedidos;  // besides the manifest's two files
    int porDelta;
    const char* noLog;
  };
  const std::string exe = "download/vadadi/REZERODuzozi.exe";
  const std::string dll = "download/dll/dbxmys.dll";
  auto novo = [](const std::string& nome) {
    std::string c = Conteudo(nome);
    c.replace(40, 8, "versao 6");
    return c;
  };
  const std::string baseExe = Hexadecimal(CalcularSha256(Conteudo("REZERODuzozi.exe")));
  const std::string baseDll = Hexadecimal(CalcularSha256(Conteudo("dbxmys.dll")));
  const std::string deltaExe = "REZERODuzozi.exe.delta-" + baseExe;
  const std::string deltaDll = "dbxmys.dll.delta-" + baseDll;
  const std::vector<Caso> casos = {
      {"os dois por delta",
       [](auto&, const std::string&) {},
       {deltaExe, deltaDll},
       2,
       "deltas: 2 arquivo(s) montado(s) por delta"},
      {"o delta do executável ausente",
       [](auto& t, const std::string& d) { fs::remove(t.servidor.raiz() / d); },
       {deltaExe, "REZERODuzozi.exe", deltaDll},
       1,
       "delta não obtido"},
      {"o delta do executável alterado",
       [](auto& t, const std::string& d) { t.servidor.Publicar(d, "outro conteudo"); },
       {deltaExe, "REZERODuzozi.exe", deltaDll},
       1,
       "delta não obtido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(instalacao);
    fs::create_directories(instalacao);
    servidor.Publicar(exe, Conteudo("REZERODuzozi.exe"));
    servidor.Publicar(dll, Conteudo("dbxmys.dll"));
    PublicarManifesto(5, *a);
    ASSERT_EQ(Atualizar().codigo, 0);
    DiretorioTemporario anterior;
    fs::copy(servidor.raiz() / "download", anterior.Caminho() / "download",
             fs::copy_options::recursive);
    servidor.Publicar(exe, novo("REZERODuzozi.exe"));
    servidor.Publicar(dll, novo("dbxmys.dll"));
    const auto m =
        teste::ExecutarCli({"manifesto", servidor.raiz().string(), "--versao", "6", "--validade",
                            "30", "--anteriores", anterior.Caminho().string()});
    ASSERT_EQ(m.codigo, 0) << m.erro;
    EXPECT_NE(m.erro.find("2 delta(s) gravado(s)"), std::string::npos) << m.erro;
    const Manifesto lido = LerManifesto(m.saida);
    ASSERT_NE(lido.Procurar(exe), nullptr);
    EXPECT_EQ(lido.Procurar(exe)->Deltas.size(), 1u);
    EXPECT_EQ(lido.Procurar("download/amcap.exe")->Deltas.size(), 0u);
    servidor.Publicar("manifesto.txt", m.saida);
    servidor.Publicar("manifesto.txt.minisig", teste::Assinar(*a, m.saida));
    c.estragar(*this, "download/vadadi/" + deltaExe);
    servidor.LimparLog();

    const auto r = Atualizar();
    ASSERT_EQ(r.codigo, 0) << r.erro;
    std::set<std::string> pedidos;
    for (const auto& q : servidor.Requisicoes()) {
      if (q.caminho.find("manifesto") == std::string::npos) {
        pedidos.insert(q.caminho.substr(q.caminho.rfind('/') + 1));
      }
    }
    EXPECT_EQ(pedidos, c.pedidos);
    EXPECT_EQ(teste::Ler(instalacao / "REZERODuzozi.exe"), novo("REZERODuzozi.exe"));
    EXPECT_EQ(teste::Ler(instalacao / "dbxmys.dll"), novo("dbxmys.dll"));
    EXPECT_EQ(Instalados().size(), 7u);
    EXPECT_NE(r.erro.find(std::to_string(c.porDelta) + " por delta"), std::string::npos) << r.erro;
    EXPECT_NE(Log().find(c.noLog), std::string::npos) << Log();
    // Nothing of the deltas is left behind in the updater's folder.
    EXPECT_TRUE(ArquivosProprios(".delta").empty());
  }
}

// Re-runs with a verified manifest: the installed files are hashed, and only those that differ
// from it are asked for. A table of re-runs after the same first run; each names the files whose
// requests it expects (besides the manifest and its signature).
TEST_F(AtualizacaoAssinada, ReexecucaoPedeSoODiferente) {
  struct Caso {
    const char* nome;
    std::function<void(AtualizacaoAssinada&)> preparar;
    std::vector<std::string> args;
    std::set<std::string> pedidos;  // files requested
    const char* noLog;              // a line of the log, or nullptr
  };
  const std::set<std::string> todos = {"REZERODuzozi.exe",   "amcap.exe",  "dbxdrivers.ini",
                                       "dbxconnections.ini", "dbxmys.dll", "libmysql.dll",
                                       "libeay32.dll"};
  const std::vector<Caso> casos = {
      {"nada mudou", [](auto&) {}, {"--dlls"}, {}, "conferido: tamanho e SHA-256 iguais"},
      {"um arquivo mudou no servidor",
       [](auto& t) {
         t.servidor.Publicar("download/dll/dbxmys.dll", "MZ nova versao");
         t.PublicarManifesto(6, *a);
       },
       {"--dlls"},
       {"dbxmys.dll"},
       nullptr},
      {"um arquivo alterado na estação, tamanho e hora de volta",
       [](auto& t) {
         const fs::path dll = t.instalacao / "libmysql.dll";
         const auto tempo = fs::last_write_time(dll);
         std::string alterado = Conteudo("libmysql.dll");
         alterado[10] = '!';
         teste::Escrever(dll, alterado);
         fs::last_write_time(dll, tempo);
       },
       {"--dlls"},
       {"libmysql.dll"},
       "libmysql.dll reparado"},
      {"o executável faltando",
       [](auto& t) { fs::remove(t.instalacao / "REZERODuzozi.exe"); },
       {"--dlls"},
       {"REZERODuzozi.exe"},
       nullptr},
      {"--completo", [](auto&) {}, {"--dlls", "--completo"}, todos, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(instalacao);
    fs::create_directories(instalacao);
    servidor.Publicar("download/dll/dbxmys.dll", Conteudo("dbxmys.dll"));
    PublicarManifesto(5, *a);
    ASSERT_EQ(Atualizar().codigo, 0);
    c.preparar(*this);
    servidor.LimparLog();
    const auto r = Atualizar(c.args);
    ASSERT_EQ(r.codigo, 0) << r.erro;
    // An executable as listed is not even deleted (which the run does to learn whether it may
    // be replaced).
    if (!c.pedidos.contains("REZERODuzozi.exe")) {
      EXPECT_EQ(r.erro.find("Excluindo o executável atual"), std::string::npos) << r.erro;
    }
    std::set<std::string> pedidos;
    int doManifesto = 0;
    for (const auto& q : servidor.Requisicoes()) {
      if (q.caminho.find("manifesto") != std::string::npos) {
        ++doManifesto;
      } else {
        pedidos.insert(q.caminho.substr(q.caminho.rfind('/') + 1));
      }
    }
    EXPECT_EQ(doManifesto, 2);
    EXPECT_EQ(pedidos, c.pedidos);
    for (const auto& [nome, bytes] : Instalados()) {
      EXPECT_EQ(bytes, teste::Ler(servidor.raiz() /
                                  (nome == "REZERODuzozi.exe" ? "download/vadadi"
                                   : nome == "amcap.exe"      ? "download"
                                                              : "download/dll") /
                                  nome))
          << nome;
    }
    EXPECT_EQ(Instalados().size(), 7u);
    if (c.noLog != nullptr) {
      EXPECT_NE(Log().find(c.noLog), std::string::npos) << Log();
    }
    // Every file is in the summary: unchanged ones counted as such.
    const std::string resumo = std::to_string(todos.size() - c.pedidos.size()) + " inalterado(s)";
    EXPECT_NE(r.erro.find(resumo), std::string::npos) << r.erro;
    if (c.pedidos.size() < todos.size()) {
      EXPECT_NE(r.erro.find("Conferindo arquivos..."), std::string::npos) << r.erro;
    }
  }
}

// One published file installed in two folders (the libraries beside the application and beside
// the WhatsApp module): each copy is checked on its own, and only the altered one is fetched.
TEST_F(AtualizacaoAssinada, CadaCopiaConferidaPorSi) {
  const auto plano = teste::ExecutarCli({"plano", "--dlls", "--whatsapp"});
  ASSERT_EQ(plano.codigo, 0) << plano.erro;
  std::istringstream linhas(plano.saida);
  for (std::string linha; std::getline(linhas, linha);) {
    const auto a = linha.find('|'), b = linha.find('|', a + 1);
    const std::string nome = linha.substr(a + 1, b - a - 1);
    servidor.Publicar(linha.substr(1, a - 1) + "/" + nome, Conteudo(nome));
  }
  PublicarManifesto(5, *a);
  ASSERT_EQ(Atualizar({"--dlls", "--whatsapp"}).codigo, 0);
  const fs::path copia = instalacao / "WhatsApp" / "libmysql.dll";
  std::string alterado = Conteudo("libmysql.dll");
  alterado[10] = '!';
  teste::Escrever(copia, alterado);
  servidor.LimparLog();
  const auto r = Atualizar({"--dlls", "--whatsapp"});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  std::vector<std::string> pedidos;
  for (const auto& q : servidor.Requisicoes()) {
    if (q.caminho.find("manifesto") == std::string::npos) pedidos.push_back(q.caminho);
  }
  EXPECT_EQ(pedidos, std::vector<std::string>{"//download/dll/libmysql.dll"});
  EXPECT_EQ(teste::Ler(copia), Conteudo("libmysql.dll"));
  EXPECT_NE(Log().find("WhatsApp/libmysql.dll reparado"), std::string::npos) << Log();
}

TEST_F(AtualizacaoAssinada, SemChaveComoAntesMasNoRegistro) {
  opcoes.ambiente.push_back("ATUALIZADOR_CHAVE_PUBLICA=");
  const auto r = Atualizar({});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_NE(Log().find("arquivos não verificados"), std::string::npos) << Log();
  for (const auto& q : servidor.Requisicoes()) {
    EXPECT_EQ(q.caminho.find("manifesto"), std::string::npos);
  }
}

TEST_F(AtualizacaoAssinada, RecusasDeixamOsArquivosComoEstavam) {
  using Ajuste = std::function<void(AtualizacaoAssinada&)>;
  struct Caso {
    const char* nome;
    Ajuste preparar;
    const char* causa;  // on stderr and in the log
  };
  const std::vector<Caso> casos = {
      {"sem manifesto", [](auto&) {}, "O servidor não tem manifesto.txt (resposta HTTP 404)"},
      {"assinado por outra chave", [](auto& t) { t.PublicarManifesto(5, *b); },
       "não é uma das chaves públicas configuradas"},
      {"expirado",
       [](auto& t) {
         t.PublicarManifesto(5, *a, [](std::string m) {
           return Trocar(m, Linha(m, 1), "expira 2020-01-01T00:00:00Z");
         });
       },
       "expirou em 2020-01-01T00:00:00Z"},
      {"linha editada depois de assinar",
       [](auto& t) {
         t.PublicarManifesto(5, *a);
         const fs::path m = t.servidor.raiz() / "manifesto.txt";
         const std::string texto = teste::Ler(m);
         const std::string linha = Linha(texto, 2);
         teste::Escrever(m, Trocar(texto, linha, std::string(64, '0') + linha.substr(64)));
       },
       "A assinatura não confere"},
      {"versão mais velha que a aceita",
       [](auto& t) {
         t.PublicarManifesto(9, *a);
         ASSERT_EQ(t.Atualizar().codigo, 0);
         t.PublicarManifesto(8, *a);
       },
       "a versão 8 é anterior à versão 9"},
      {"arquivo trocado depois de assinar",
       [](auto& t) {
         t.PublicarManifesto(5, *a);
         std::string outro = Conteudo("REZERODuzozi.exe");
         outro[5] = '?';
         t.servidor.Publicar("download/vadadi/REZERODuzozi.exe", outro);
       },
       "conteúdo diferente do manifesto assinado (SHA-256)"},
      {"corpo anunciado maior que o listado",
       [](auto& t) {
         t.PublicarManifesto(5, *a);
         t.servidor.Comportamentos(
             R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "sem_fim", "anunciar": 5000}})");
       },
       "tamanho diferente do listado no manifesto assinado"},
      {"arquivo fora do manifesto",
       [](auto& t) {
         t.PublicarManifesto(5, *a, [](std::string m) {
           const size_t p = m.find(" download/vadadi/REZERODuzozi.exe\n");
           const size_t inicio = m.rfind('\n', p) + 1;
           return m.erase(inicio, m.find('\n', p) + 1 - inicio);
         });
       },
       "não consta do manifesto assinado"},
      {"parte retomada com bytes trocados",
       [](auto& t) {
         t.PublicarManifesto(5, *a);
         // The first run is cut halfway through the executable, its part file kept; then
         // its first bytes go bad on the disk and the next run resumes it.
         t.servidor.Comportamentos(
             R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "cortar", "bytes": 1500}})");
         ASSERT_EQ(t.Atualizar({}).codigo, 1);
         const auto partes = t.ArquivosProprios("REZERODuzozi.exe.parcial");
         ASSERT_EQ(partes.size(), 1u);
         const fs::path parcial = partes[0];
         ASSERT_EQ(fs::file_size(parcial), 1500u);
         std::string bytes = teste::Ler(parcial);
         bytes[3] = '#';
         teste::Escrever(parcial, bytes);
         t.servidor.Comportamentos("{}");
         t.servidor.LimparLog();
       },
       "conteúdo diferente do manifesto assinado (SHA-256)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(instalacao);
    fs::create_directories(instalacao);
    teste::Escrever(instalacao / "REZERODuzozi.exe", "MZ executavel antigo");
    teste::Escrever(instalacao / "libmysql.dll", "MZ dll antiga");
    fs::remove(servidor.raiz() / "manifesto.txt");
    fs::remove(servidor.raiz() / "manifesto.txt.minisig");
    servidor.Publicar("download/vadadi/REZERODuzozi.exe", Conteudo("REZERODuzozi.exe"));
    servidor.Comportamentos("{}");
    c.preparar(*this);
    if (HasFatalFailure()) return;
    const auto antes = Instalados();
    // Only the executable: a file that fails keeps its old bytes, while the others of a run
    // with more files follow the usual rules.
    const auto r = Atualizar({});
    EXPECT_EQ(r.codigo, 1) << r.erro;
    EXPECT_NE(r.erro.find(c.causa), std::string::npos) << r.erro;
    EXPECT_NE(Log().find(c.causa), std::string::npos) << Log();
    EXPECT_EQ(Instalados(), antes);
  }
}

// A body without a length that goes on past the listed size: the transfer stops there, long
// before the size limit of 4 GiB, and the file keeps its old bytes.
TEST_F(AtualizacaoAssinada, CorpoSemFimParaNoTamanhoListado) {
  PublicarManifesto(5, *a);
  teste::Escrever(instalacao / "dbxdrivers.ini", "antigo");
  servidor.Comportamentos(R"({"//download/dll/dbxdrivers.ini": {"acao": "sem_fim"}})");
  const auto r = Atualizar();
  EXPECT_EQ(r.codigo, 1) << r.erro;
  EXPECT_NE(r.erro.find("dbxdrivers.ini: tamanho diferente do listado no manifesto assinado"),
            std::string::npos)
      << r.erro;
  EXPECT_EQ(teste::Ler(instalacao / "dbxdrivers.ini"), "antigo");
  EXPECT_TRUE(ArquivosProprios("dbxdrivers.ini.parcial").empty());
}

TEST_F(AtualizacaoAssinada, ParteRetomadaConferidaAoFim) {
  PublicarManifesto(5, *a);
  servidor.Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "cortar", "bytes": 1500}})");
  ASSERT_EQ(Atualizar({}).codigo, 1);
  servidor.Comportamentos("{}");
  servidor.LimparLog();
  const auto r = Atualizar({});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(teste::Ler(instalacao / "REZERODuzozi.exe"), Conteudo("REZERODuzozi.exe"));
  bool retomado = false;
  for (const auto& q : servidor.Requisicoes()) {
    retomado = retomado || q.Cabecalho("Range") == "bytes=1500-";
  }
  EXPECT_TRUE(retomado);
}

// A server (or anyone on the path of plain HTTP) that drips the manifest at 2 bytes a second,
// and would go on for a minute: Ctrl-C stops the run within seconds as a cancel, without an
// error; a pace below the configured minimum refuses it like any manifest that cannot be
// fetched, naming the slowness. Either way nothing else is asked for or touched, and the
// directory's lock is free.
TEST_F(AtualizacaoAssinada, ManifestoGotejadoNaoPrendeAExecucao) {
  using Relogio = std::chrono::steady_clock;
  struct Caso {
    const char* nome;
    int sinal;                          // sent once the drip is under way; 0: none
    std::vector<std::string> ambiente;  // replacing the fixture's variables of the same name
    const char* saida;                  // on stderr
    const char* ausente;                // never on stderr
  };
  const std::vector<Caso> casos = {
      {"Ctrl-C",
       SIGINT,
       // 2 bytes a second is fast enough here: only the cancel can stop the drip.
       {"ATUALIZADOR_HTTP_TEMPO_SEM_DADOS=60", "ATUALIZADOR_HTTP_VELOCIDADE_MINIMA=1"},
       "Atualização cancelada.",
       "Erro:"},
      {"lento demais",
       0,
       {"ATUALIZADOR_HTTP_TEMPO_SEM_DADOS=2", "ATUALIZADOR_HTTP_VELOCIDADE_MINIMA=100"},
       "Erro: Não foi possível obter manifesto.txt do servidor: transferência lenta demais "
       "(menos de 100 bytes/s em 2 s).",
       "Atualização cancelada."},
  };
  PublicarManifesto(5, *a);
  servidor.Comportamentos(
      R"({"/manifesto.txt": {"acao": "lento", "bytes_por_segundo": 2, "segundos": 60}})");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor.LimparLog();
    teste::OpcoesCli o = opcoes;
    for (const std::string& v : c.ambiente) {
      const std::string nome = v.substr(0, v.find('=') + 1);
      std::erase_if(o.ambiente, [&](const std::string& x) { return x.rfind(nome, 0) == 0; });
      o.ambiente.push_back(v);
    }
    const auto antes = Instalados();
    // The signal goes once the manifest has been on its way for a second.
    Relogio::time_point pedido{}, sinalizado = Relogio::now();
    o.sinal = c.sinal;
    o.quandoSinalizar = [&] {
      if (pedido == Relogio::time_point{}) {
        for (const auto& q : servidor.Requisicoes()) {
          if (q.caminho == "/manifesto.txt") pedido = Relogio::now();
        }
        return false;
      }
      sinalizado = Relogio::now();
      return sinalizado - pedido >= std::chrono::seconds(1);
    };
    const auto r = teste::ExecutarCli(layout, {"atualizar", "--dlls", "--sem-icones"}, o);
    const auto tempo = Relogio::now() - sinalizado;

    EXPECT_LT(tempo, std::chrono::seconds(10)) << r.erro;
    EXPECT_EQ(r.codigo, 1) << r.erro;
    EXPECT_NE(r.erro.find("Buscando manifesto.txt..."), std::string::npos) << r.erro;
    EXPECT_NE(r.erro.find(c.saida), std::string::npos) << r.erro;
    EXPECT_EQ(r.erro.find(c.ausente), std::string::npos) << r.erro;
    std::vector<std::string> pedidos;
    for (const auto& q : servidor.Requisicoes()) pedidos.push_back(q.caminho);
    // The manifest and its signature, asked for at once; no file.
    std::ranges::sort(pedidos);
    EXPECT_EQ(pedidos, (std::vector<std::string>{"/manifesto.txt", "/manifesto.txt.minisig"}));
    EXPECT_EQ(Instalados(), antes);
    TravaDeArquivo trava;
    EXPECT_EQ(trava.Travar(instalacao / ".atualizador" / "atualizacao.trava"),
              TravaDeArquivo::Situacao::Obtida);
  }
}

TEST(Configuracao, ChavePublicaDoArquivoEDoAmbiente) {
  DiretorioTemporario dir;
  const fs::path arquivo = dir.Caminho() / "atualizador.conf";
  teste::Escrever(arquivo, "ChavePublica = RWQa RWQb \n");
  EXPECT_EQ(Configuracao::Carregar({}, arquivo).ChavePublica, "RWQa RWQb");
  EXPECT_EQ(Configuracao::Carregar({{"ATUALIZADOR_CHAVE_PUBLICA", "RWQc"}}, arquivo).ChavePublica,
            "RWQc");
  EXPECT_EQ(Configuracao::Carregar({}, std::nullopt).ChavePublica, "");
}

}  // namespace
}  // namespace atualizador
