// The deltas of the published files in both forms, libzstd's "patch from" and the base's pieces
// with differences added, made and applied (and every delta refused that does not give exactly
// the listed size, within its window and the base), the suffix array the second form searches,
// their lines in the manifest, and one file of a signed run staged from its delta against the
// test server, with each way it falls back to the whole file.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "Configuracao.h"
#include "Cripto.h"
#include "Delta.h"
#include "DiretorioTemporario.h"
#include "ExecutavelDeTeste.h"
#include "InteracaoTeste.h"
#include "Manifesto.h"
#include "PastaSemLigacao.h"
#include "PreparoPorDelta.h"
#include "RegistroAtualizacao.h"
#include "ServidorHttpTeste.h"
#include "VetorDeSufixos.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioTemporario;

std::string Aleatorio(std::size_t n, unsigned semente) {
  std::mt19937 g(semente);
  std::string r(n, '\0');
  for (char& c : r) c = static_cast<char>(g());
  return r;
}

// `base` with `n` blocks of 4 KiB rewritten, spread over it, and a piece inserted near its start
// (everything after it shifts, as in a rebuilt executable).
std::string Alterado(std::string base, int n) {
  std::mt19937 g(7);
  for (int i = 0; i < n; ++i) {
    const std::size_t pos = g() % (base.size() - 4096);
    base.replace(pos, 4096, Aleatorio(4096, static_cast<unsigned>(i) + 100));
  }
  base.insert(base.size() / 10, "um trecho novo no início do arquivo");
  return base;
}

std::string Criar(FormaDelta forma, std::string_view base, std::string_view novo) {
  return forma == FormaDelta::Prefixo ? CriarDelta(base, novo) : CriarDeltaDeSomas(base, novo);
}

const char* Nome(FormaDelta forma) {
  return forma == FormaDelta::Prefixo ? "prefixo" : "somas";
}

TEST(Delta, FeitoEAplicadoNasDuasFormas) {
  const std::string base = Aleatorio(1 << 20, 1);
  struct Caso {
    const char* nome;
    std::string base, novo;
    std::size_t maiorDelta;  // neither form's delta may pass this
  };
  const std::vector<Caso> casos = {
      {"poucos blocos mudados", base, Alterado(base, 8), 8 * 4096 + 2048},
      {"igual", base, base, 1024},
      {"base vazia", "", "abc", 64},
      {"novo vazio", base, "", 64},
      {"ambos vazios", "", "", 64},
      {"bytes repetidos", std::string(200000, 'a'), std::string(300000, 'a') + "b", 256},
      {"executável reconstruído", teste::ExecutavelReconstruido(1),
       teste::ExecutavelReconstruido(2), 80000},
  };
  for (const Caso& c : casos) {
    for (const FormaDelta forma : {FormaDelta::Prefixo, FormaDelta::Somas}) {
      SCOPED_TRACE(std::string(c.nome) + ", " + Nome(forma));
      if (forma == FormaDelta::Prefixo && c.maiorDelta == 80000) continue;  // see below
      const std::string delta = Criar(forma, c.base, c.novo);
      EXPECT_LE(delta.size(), c.maiorDelta);
      EXPECT_EQ(AplicarDelta(forma, c.base, delta, static_cast<std::int64_t>(c.novo.size())),
                c.novo);
    }
  }
  // The moved addresses are what the form Somas is for: a fraction of what the form Prefixo
  // needs, which copies only the runs between them.
  const std::string antigo = teste::ExecutavelReconstruido(1);
  const std::string novo = teste::ExecutavelReconstruido(2);
  EXPECT_LT(CriarDeltaDeSomas(antigo, novo).size() * 3, CriarDelta(antigo, novo).size());

  EXPECT_EQ(JanelaDoDelta(1 << 20, 1 << 20), 21);
  EXPECT_EQ(JanelaDoDelta(0, 0), ZSTD_cParam_getBounds(ZSTD_c_windowLog).lowerBound);
  EXPECT_EQ(JanelaDoDelta(std::int64_t{3} << 30, 0), -1);
  EXPECT_FALSE(DeltaPossivel(FormaDelta::Prefixo, std::int64_t{3} << 30, 0));
  EXPECT_TRUE(DeltaPossivel(FormaDelta::Somas, std::int64_t{1} << 30, std::int64_t{3} << 30));
  EXPECT_FALSE(DeltaPossivel(FormaDelta::Somas, std::int64_t{3} << 30, 0));
  EXPECT_EQ(MemoriaParaAplicar(FormaDelta::Prefixo, 100, 200), 300 + (8 << 20));
  EXPECT_EQ(MemoriaParaAplicar(FormaDelta::Somas, 100, 200), 300 + (8 << 20));
  EXPECT_EQ(MemoriaParaAplicar(FormaDelta::Somas, 100, std::int64_t{1} << 30),
            100 + (std::int64_t{1} << kJanelaSomas) + (8 << 20));
}

// The suffix array against a plain sort of the suffixes, over texts with few and many
// distinct bytes, runs, and the bytes at both ends of their range.
TEST(VetorDeSufixos, IgualAOrdenacaoDosSufixos) {
  std::vector<std::string> textos = {"",
                                     "a",
                                     "aa",
                                     "ab",
                                     "ba",
                                     "mississippi",
                                     "abracadabra",
                                     std::string(1000, 'z'),
                                     std::string("\xff\x00\xff\x00", 4),
                                     "aabaabaabaab"};
  std::mt19937 g(5);
  for (int i = 0; i < 300; ++i) {
    const std::size_t n = g() % 2000;
    const unsigned alfabeto = i % 3 == 0 ? 2 : i % 3 == 1 ? 4 : 256;
    std::string t(n, '\0');
    for (char& c : t) c = static_cast<char>(g() % alfabeto + (alfabeto == 256 ? 0 : 'a'));
    textos.push_back(t);
  }
  textos.push_back(teste::ExecutavelReconstruido(1).substr(0, 50000));
  for (const std::string& t : textos) {
    SCOPED_TRACE(t.size());
    std::vector<std::int32_t> esperado(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) esperado[i] = static_cast<std::int32_t>(i);
    std::sort(esperado.begin(), esperado.end(), [&](std::int32_t a, std::int32_t b) {
      return std::string_view(t).substr(static_cast<std::size_t>(a)) <
             std::string_view(t).substr(static_cast<std::size_t>(b));
    });
    ASSERT_EQ(VetorDeSufixos(t), esperado);
  }
}

// A frame without the result's size in its header, as another tool may make.
std::string SemTamanho(const std::string& novo) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setPledgedSrcSize(c, ZSTD_CONTENTSIZE_UNKNOWN);
  std::string r(ZSTD_compressBound(novo.size()) + 64, '\0');
  ZSTD_outBuffer out{r.data(), r.size(), 0};
  ZSTD_inBuffer in{novo.data(), novo.size(), 0};
  ZSTD_compressStream2(c, &out, &in, ZSTD_e_end);
  ZSTD_freeCCtx(c);
  r.resize(out.pos);
  return r;
}

// Applies `delta`, fed a few bytes at a time; the cause of its refusal ("" when accepted) and
// how many bytes came out.
std::pair<std::string, std::int64_t> Aplicar(FormaDelta forma, const std::string& base,
                                             const std::string& delta, std::int64_t tamanho) {
  std::int64_t escritos = 0;
  std::size_t pos = 0;
  try {
    AplicarDelta(
        forma, base,
        [&](void* dados, std::size_t k) -> std::int64_t {
          k = std::min({k, delta.size() - pos, std::size_t{1000}});
          std::memcpy(dados, delta.data() + pos, k);
          pos += k;
          return static_cast<std::int64_t>(k);
        },
        [&](const void*, std::size_t k) {
          escritos += static_cast<std::int64_t>(k);
          return true;
        },
        tamanho);
  } catch (const ErroDelta& e) {
    return {e.what(), escritos};
  }
  return {"", escritos};
}

struct Recusa {
  const char* nome;
  std::string base, delta;
  std::int64_t tamanho;
  const char* causa;
};

void ConferirRecusas(FormaDelta forma, const std::vector<Recusa>& casos) {
  for (const Recusa& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto [causa, escritos] = Aplicar(forma, c.base, c.delta, c.tamanho);
    EXPECT_NE(causa, "") << "aceito";
    EXPECT_NE(causa.find(c.causa), std::string::npos) << causa;
    EXPECT_LE(escritos, c.tamanho);
  }
}

// Every delta that would not give exactly the listed size, within the window its sizes allow,
// is refused; what was written never passes that size.
TEST(Delta, PrefixoRecusadoSemPassarDoTamanho) {
  const std::string base = Aleatorio(1 << 20, 2);
  const std::string novo = Alterado(base, 4);
  const std::string delta = CriarDelta(base, novo);
  const std::string grande(64 << 20, 'z');  // 64 MiB of one byte: a delta of a few hundred
  const std::string deltaGrande = CriarDelta("", grande);
  ASSERT_LT(deltaGrande.size(), 8192u);
  const auto n = static_cast<std::int64_t>(novo.size());
  std::string trocado = delta;
  for (std::size_t i = 20; i < trocado.size(); i += 7)
    trocado[i] = static_cast<char>(trocado[i] ^ 0x5a);
  ConferirRecusas(
      FormaDelta::Prefixo,
      {
          {"expande além do tamanho listado", "", deltaGrande, 1000, "produz 67108864 bytes"},
          {"um byte a menos listado", base, delta, n - 1, "e não os"},
          {"um byte a mais listado", base, delta, n + 1, "e não os"},
          {"cortado ao meio", base, delta.substr(0, delta.size() / 2), n, "incompleto"},
          {"só o cabeçalho", base, delta.substr(0, 6), n, "não é um quadro zstd"},
          {"dados depois do fim", base, delta + "x", n, "depois do seu fim"},
          {"dois quadros", base, delta + delta, n, "depois do seu fim"},
          {"vazio", base, "", n, "não é um quadro zstd"},
          {"sem o tamanho no cabeçalho", "", SemTamanho(novo), n, "não é um quadro zstd"},
          {"aplicado sem a sua base", "", delta, n, "delta inválido"},
          {"bytes trocados no meio", base, trocado, n, "inválido"},
          {"de somas", base, CriarDeltaDeSomas(base, novo), n, "e não os"},
      });
  // Against another base it decodes (the form has no check of its own) to something else: the
  // run's check of the result against the manifest is what refuses it.
  const std::string outra = Aleatorio(base.size(), 3);
  EXPECT_NE(AplicarDelta(FormaDelta::Prefixo, outra, delta, n), novo);
}

// The instructions of the form Somas written by hand, as a publisher of ill will could.
std::string Numero(std::uint64_t v) {
  std::string r;
  do {
    r += static_cast<char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
    v >>= 7;
  } while (v > 0);
  return r;
}
std::string Instrucao(std::int64_t salto, const std::string& somados, const std::string& novos) {
  const auto z = (static_cast<std::uint64_t>(salto) << 1) ^ static_cast<std::uint64_t>(salto >> 63);
  return Numero(z) + Numero(somados.size()) + Numero(novos.size()) + somados + novos;
}
std::string Quadro(const std::string& conteudo, int janela = 0) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (janela > 0) ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, janela);
  std::string r(ZSTD_compressBound(conteudo.size()) + 64, '\0');
  r.resize(ZSTD_compress2(c, r.data(), r.size(), conteudo.data(), conteudo.size()));
  ZSTD_freeCCtx(c);
  return r;
}

TEST(Delta, SomasRecusadoSemLerForaDaBaseNemPassarDoTamanho) {
  const std::string base = "0123456789";
  const auto cabecalho = [&](std::uint64_t tamanhoBase, std::uint64_t tamanho) {
    return std::string("ZDSOMAS1") + Numero(tamanhoBase) + Numero(tamanho);
  };
  const std::string zeros(4, '\0');
  // "2345" from the base, then "xy": six bytes.
  const std::string certo = cabecalho(10, 6) + Instrucao(2, zeros, "xy");
  ASSERT_EQ(AplicarDelta(FormaDelta::Somas, base, Quadro(certo), 6), "2345xy");
  ASSERT_EQ(AplicarDelta(FormaDelta::Somas, base,
                         Quadro(cabecalho(10, 3) + Instrucao(9, std::string(1, '\x01'), "") +
                                Instrucao(-10, std::string(2, '\x02'), "")),
                         3),
            ":23");
  const std::string quadro = Quadro(certo);
  ConferirRecusas(
      FormaDelta::Somas,
      {
          {"outra base", "01234567", quadro, 6, "de uma versão de 10 bytes"},
          {"outro tamanho listado", base, quadro, 7, "produz 6 bytes, e não os 7"},
          {"mais que o anunciado", base, Quadro(cabecalho(10, 6) + Instrucao(0, zeros, "abcdefg")),
           6, "produz mais que os 6 bytes"},
          {"somas além do anunciado", base,
           Quadro(cabecalho(10, 2) + Instrucao(0, std::string(3, '\0'), "")), 2,
           "produz mais que os 2 bytes"},
          {"salto para antes da base", base, Quadro(cabecalho(10, 1) + Instrucao(-1, "\x01", "")),
           1, "fora da versão instalada"},
          {"somas além do fim da base", base, Quadro(cabecalho(10, 4) + Instrucao(8, zeros, "")), 4,
           "fora da versão instalada"},
          {"salto enorme", base,
           Quadro(cabecalho(10, 1) + Instrucao(std::int64_t{1} << 62, "\x01", "")), 1,
           "fora da versão instalada"},
          {"instrução vazia", base, Quadro(cabecalho(10, 1) + Instrucao(3, "", "")), 1,
           "instrução vazia"},
          {"número com bytes demais", base,
           Quadro(cabecalho(10, 1) + std::string(10, '\x80') + "\x01"), 1, "número inválido"},
          {"instruções depois do fim", base, Quadro(certo + Instrucao(0, "", "z")), 6,
           "depois do seu fim"},
          {"dados depois do quadro", base, quadro + "x", 6, "depois do seu fim"},
          {"dois quadros", base, quadro + quadro, 6, "depois do seu fim"},
          {"cortado", base, quadro.substr(0, quadro.size() - 3), 6, "incompleto"},
          {"instruções cortadas", base, Quadro(certo.substr(0, certo.size() - 1)), 6, "incompleto"},
          {"outra forma", base, CriarDelta(base, "2345xy"), 6, "não é um delta de somas"},
          {"janela maior que a permitida", base,
           Quadro(certo + std::string(std::size_t{1} << (kJanelaSomas + 2), 'x'), kJanelaSomas + 2),
           6, "delta inválido"},
          {"vazio", base, "", 6, "incompleto"},
      });
}

const DigestoSha256 kBaseA = CalcularSha256("a");
const DigestoSha256 kBaseB = CalcularSha256("b");

TEST(Delta, LinhasDoManifesto) {
  const std::string h = Hexadecimal(CalcularSha256("abc"));
  const std::string d1 = Hexadecimal(CalcularSha256("d1"));
  const std::string d2 = Hexadecimal(CalcularSha256("d2"));
  const std::string exe = "download/vadadi/REZERODuzozi.exe";
  const std::string cabeca = "versao 7\nexpira 2027-01-14T00:00:00Z\n";
  const std::string texto = cabeca + h + " 3 " + exe + "\n" + d1 + " 10 " + exe + ".delta-" +
                            Hexadecimal(kBaseA) + "\n" + d2 + " 12 " + exe + ".delta-" +
                            Hexadecimal(kBaseB) + "\n" + h + " 3 download/dll/libmysql.dll\n";
  const Manifesto m = LerManifesto(texto);
  ASSERT_EQ(m.Arquivos.size(), 2u);
  const ArquivoManifesto& a = m.Arquivos[0];
  ASSERT_EQ(a.Deltas.size(), 2u);
  ASSERT_NE(a.DeltaDe(kBaseB, FormaDelta::Prefixo), nullptr);
  EXPECT_EQ(a.DeltaDe(kBaseB, FormaDelta::Prefixo)->Tamanho, 12);
  EXPECT_EQ(a.DeltaDe(kBaseB, FormaDelta::Prefixo)->Sha256, CalcularSha256("d2"));
  EXPECT_EQ(a.DeltaDe(kBaseB, FormaDelta::Somas), nullptr);
  EXPECT_EQ(a.DeltaDe(CalcularSha256("c"), FormaDelta::Prefixo), nullptr);
  EXPECT_TRUE(m.Arquivos[1].Deltas.empty());
  EXPECT_EQ(m.Procurar(CaminhoDoDelta(exe, kBaseA)), nullptr);
  EXPECT_EQ(EscreverManifesto(m), texto);

  const std::string linhaDelta = d1 + " 10 " + exe + ".delta-" + Hexadecimal(kBaseA) + "\n";
  struct Caso {
    const char* nome;
    std::string texto;
    const char* causa;
  };
  const std::vector<Caso> casos = {
      {"antes de qualquer arquivo", cabeca + linhaDelta + h + " 3 " + exe + "\n",
       "linha 3: o delta"},
      {"abaixo de outro arquivo", cabeca + h + " 3 download/dll/libmysql.dll\n" + linhaDelta,
       "não está logo abaixo do seu arquivo"},
      {"depois de outro arquivo",
       cabeca + h + " 3 " + exe + "\n" + h + " 3 download/dll/libmysql.dll\n" + linhaDelta,
       "não está logo abaixo"},
      {"repetido", cabeca + h + " 3 " + exe + "\n" + linhaDelta + linhaDelta,
       "aparece mais de uma vez"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    try {
      LerManifesto(c.texto);
      ADD_FAILURE() << "aceito";
    } catch (const ErroManifesto& e) {
      EXPECT_NE(std::string(e.what()).find(c.causa), std::string::npos) << e.what();
    }
  }
  // A file may not be named as a delta; a suffix that is no SHA-256 names a file.
  Manifesto errado;
  errado.Arquivos.push_back(
      {.Sha256 = {}, .Tamanho = 1, .Caminho = CaminhoDoDelta(exe, kBaseA), .Deltas = {}});
  EXPECT_THROW(EscreverManifesto(errado), ErroManifesto);
  const Manifesto maiusculas =
      LerManifesto(cabeca + h + " 3 " + exe + ".delta-" + std::string(64, 'A') + "\n");
  EXPECT_EQ(maiusculas.Arquivos.size(), 1u);
}

// The form Somas by its own suffix, after the file's deltas of the form Prefixo, so that a
// program that knows only those never meets one of its own under what it takes for a file. A
// base may have one delta of each form.
TEST(Delta, LinhasDasDuasFormas) {
  const std::string h = Hexadecimal(CalcularSha256("abc"));
  const std::string exe = "download/vadadi/REZERODuzozi.exe";
  const std::string cabeca = "versao 7\nexpira 2027-01-14T00:00:00Z\n" + h + " 3 " + exe + "\n";
  const std::string prefixo = h + " 10 " + exe + ".delta-" + Hexadecimal(kBaseA) + "\n";
  const std::string somasDeA = h + " 9 " + exe + ".somas-" + Hexadecimal(kBaseA) + "\n";
  const std::string somas = h + " 12 " + exe + ".somas-" + Hexadecimal(kBaseB) + "\n";
  const Manifesto m = LerManifesto(cabeca + prefixo + somasDeA + somas);
  ASSERT_EQ(m.Arquivos.size(), 1u);
  const ArquivoManifesto& a = m.Arquivos[0];
  ASSERT_EQ(a.Deltas.size(), 3u);
  EXPECT_EQ(a.DeltaDe(kBaseA, FormaDelta::Prefixo)->Tamanho, 10);
  EXPECT_EQ(a.DeltaDe(kBaseA, FormaDelta::Somas)->Tamanho, 9);
  EXPECT_EQ(a.DeltaDe(kBaseB, FormaDelta::Somas)->Tamanho, 12);
  EXPECT_EQ(a.DeltaDe(kBaseB, FormaDelta::Prefixo), nullptr);
  EXPECT_EQ(CaminhoDoDelta(exe, kBaseB, FormaDelta::Somas), exe + ".somas-" + Hexadecimal(kBaseB));
  EXPECT_EQ(EscreverManifesto(m), cabeca + prefixo + somasDeA + somas);
  // Written in that order whatever the order they were given in.
  Manifesto invertido = m;
  std::swap(invertido.Arquivos[0].Deltas[0], invertido.Arquivos[0].Deltas[1]);
  EXPECT_EQ(EscreverManifesto(invertido), cabeca + prefixo + somasDeA + somas);

  try {
    LerManifesto(cabeca + somas + prefixo);
    ADD_FAILURE() << "aceito";
  } catch (const ErroManifesto& e) {
    EXPECT_NE(std::string(e.what()).find("deve vir antes dos deltas de somas"), std::string::npos)
        << e.what();
  }
  Manifesto repetido = m;
  repetido.Arquivos[0].Deltas.push_back(repetido.Arquivos[0].Deltas[1]);
  EXPECT_THROW(EscreverManifesto(repetido), ErroManifesto);
}

// One file staged from its delta against the test server, through the same function the signed
// run calls; every failure leaves nothing staged, says why in the log, and gives Inteiro.
class PreparoDelta : public ::testing::Test {
 public:
  void SetUp() override {
    configuracao.URLServidor = servidor.Url();
    configuracao.Http.TempoSemDados = 5;
    std::error_code ec;
    fs::create_directories(dir.Caminho() / "apoio/preparo");
    pasta = PastaSemLigacao::Abrir(dir.Caminho(), ec);
    apoio = PastaSemLigacao::Abrir(dir.Caminho() / "apoio", ec);
    preparo = PastaSemLigacao::Abrir(dir.Caminho() / "apoio/preparo", ec);
    ASSERT_TRUE(pasta && apoio && preparo);
    registro.emplace(apoio);
  }

  std::string Log() const { return teste::Ler(dir.Caminho() / "apoio/atualizador.log"); }

  teste::ServidorHttpTeste servidor;
  DiretorioTemporario dir;
  Configuracao configuracao;
  PastaSemLigacao pasta, apoio, preparo;
  std::optional<RegistroAtualizacao> registro;
  teste::InteracaoTeste frente;
  std::atomic<bool> cancelar{false};
  ArquivoManifesto arquivo;
  TotaisDeltas totais;
};

TEST_F(PreparoDelta, MontadoOuBaixadoInteiro) {
  const std::string antigo = Aleatorio(1 << 20, 4);
  const std::string novo = Alterado(antigo, 4);
  const std::string delta = CriarDelta(antigo, novo);
  const DigestoSha256 base = CalcularSha256(antigo);
  struct Caso {
    const char* nome;
    std::function<void(PreparoDelta&)> preparar;  // after the publication, before staging
    std::string instalado;                        // the installed file's bytes
    std::string deltaPublicado;                   // what the server serves as the delta
    std::string deltaListado;                     // what the manifest lists (size, SHA-256)
    std::string novoListado;                      // what the manifest lists for the file
    DesfechoDelta desfecho;
    const char* noLog;
    FormaDelta forma = FormaDelta::Prefixo;  // of the listed delta
  };
  // Another version, close to the new one: a delta from it copies from places where the
  // installed file holds other bytes.
  // The same size as the installed one, so that every copy stays within it.
  std::string outraBase = novo.substr(0, antigo.size());
  outraBase.replace(1000, 50000, Aleatorio(50000, 9));
  const std::string deltaDeOutraBase = CriarDelta(outraBase, novo);
  const std::string deltaDeMais = CriarDelta(antigo, novo + std::string(100000, 'k'));
  const std::string somas = CriarDeltaDeSomas(antigo, novo);
  const std::string somasDeOutraBase = CriarDeltaDeSomas(outraBase, novo);
  const std::string somasDeOutroTamanho = CriarDeltaDeSomas(antigo.substr(1000), novo);
  const std::vector<Caso> casos = {
      {"montado", [](auto&) {}, antigo, delta, delta, novo, DesfechoDelta::Preparado,
       "app.dll montado por delta"},
      {"delta ausente no servidor",
       [&](PreparoDelta& t) {
         fs::remove(t.servidor.raiz() / CaminhoDoDelta("download/dll/app.dll", base));
       },
       antigo, delta, delta, novo, DesfechoDelta::Inteiro, "delta não obtido (resposta HTTP 404"},
      {"delta alterado no servidor", [](auto&) {}, antigo, delta + "x", delta, novo,
       DesfechoDelta::Inteiro, "delta não obtido"},
      {"delta assinado para outra base", [](auto&) {}, antigo, deltaDeOutraBase, deltaDeOutraBase,
       novo, DesfechoDelta::Inteiro, "o resultado do delta difere do manifesto assinado"},
      {"expande além do tamanho listado", [](auto&) {}, antigo, deltaDeMais, deltaDeMais, novo,
       DesfechoDelta::Inteiro, "o delta produz"},
      {"arquivo instalado mudou desde a conferência",
       [&](PreparoDelta& t) { teste::Escrever(t.dir.Caminho() / "app.dll", outraBase); }, antigo,
       delta, delta, novo, DesfechoDelta::Inteiro, "mudou desde a conferência"},
      {"acima da memória configurada",
       [](PreparoDelta& t) { t.configuracao.DeltaMemoriaMaxima = 2 << 20; }, antigo, delta, delta,
       novo, DesfechoDelta::Inteiro, "acima de DeltaMemoriaMaxima (2097152)"},
      {"execução cancelada", [](PreparoDelta& t) { t.cancelar = true; }, antigo, delta, delta, novo,
       DesfechoDelta::Cancelado, nullptr},
      {"execução completa", [](PreparoDelta& t) { t.configuracao.AtualizacaoCompleta = true; },
       antigo, delta, delta, novo, DesfechoDelta::Inteiro, nullptr},
      {"montado de somas", [](auto&) {}, antigo, somas, somas, novo, DesfechoDelta::Preparado,
       "app.dll montado por delta", FormaDelta::Somas},
      {"somas assinado para outra base", [](auto&) {}, antigo, somasDeOutraBase, somasDeOutraBase,
       novo, DesfechoDelta::Inteiro, "o resultado do delta difere do manifesto assinado",
       FormaDelta::Somas},
      {"somas de uma base de outro tamanho", [](auto&) {}, antigo, somasDeOutroTamanho,
       somasDeOutroTamanho, novo, DesfechoDelta::Inteiro, "é de uma versão de 1047576 bytes",
       FormaDelta::Somas},
      {"somas com a forma trocada no servidor", [](auto&) {}, antigo, delta, delta, novo,
       DesfechoDelta::Inteiro, "delta recusado (delta inválido", FormaDelta::Somas},
      {"somas acima da memória configurada",
       [](PreparoDelta& t) { t.configuracao.DeltaMemoriaMaxima = 2 << 20; }, antigo, somas, somas,
       novo, DesfechoDelta::Inteiro, "acima de DeltaMemoriaMaxima (2097152)", FormaDelta::Somas},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    configuracao.DeltaMemoriaMaxima = 512LL << 20;
    configuracao.AtualizacaoCompleta = false;
    cancelar = false;
    preparo.Remover("app.dll");
    fs::remove(dir.Caminho() / "apoio/atualizador.log");
    totais = {};
    frente.fins.clear();
    // The listed delta is what the publisher made; the server may serve something else.
    const std::string listado = c.deltaListado;
    const std::string publicado = c.deltaPublicado;
    std::function<void(PreparoDelta&)> depois = c.preparar;
    // Preparar publishes the listed delta; the served one replaces it, then the case's change.
    arquivo = {};
    const DigestoSha256 baseListada = base;
    servidor.Publicar(CaminhoDoDelta("download/dll/app.dll", baseListada, c.forma), publicado);
    const DesfechoDelta d = [&] {
      teste::Escrever(dir.Caminho() / "app.dll", c.instalado);
      arquivo = ArquivoManifesto{.Sha256 = CalcularSha256(c.novoListado),
                                 .Tamanho = static_cast<std::int64_t>(c.novoListado.size()),
                                 .Caminho = "download/dll/app.dll",
                                 .Deltas = {{.Base = baseListada,
                                             .Sha256 = CalcularSha256(listado),
                                             .Tamanho = static_cast<std::int64_t>(listado.size()),
                                             .Forma = c.forma}}};
      depois(*this);
      ExecucaoDownloads execucao{.configuracao = configuracao,
                                 .frente = frente,
                                 .cancelar = &cancelar,
                                 .registro = &*registro,
                                 .manifesto = nullptr,
                                 .totalPlanejado = 1};
      const PedidoDelta p{.relativo = "app.dll",
                          .nome = "app.dll",
                          .url = servidor.Url() + "download/dll/app.dll",
                          .esperado = &arquivo,
                          .base = baseListada,
                          .pastaBase = &pasta,
                          .nomeBase = "app.dll",
                          .preparo = &preparo,
                          .noPreparo = "app.dll",
                          .apoio = &apoio,
                          .arquivosDoAtualizador = dir.Caminho() / "apoio/app.dll.delta"};
      return PrepararPorDelta(execucao, p, totais);
    }();
    EXPECT_EQ(d, c.desfecho);
    const fs::path staged = dir.Caminho() / "apoio/preparo/app.dll";
    if (c.desfecho == DesfechoDelta::Preparado) {
      EXPECT_EQ(teste::Ler(staged), novo);
      EXPECT_EQ(totais.arquivos, 1);
      EXPECT_EQ(totais.recebidos, static_cast<std::int64_t>(listado.size()));
      EXPECT_EQ(totais.economizados, static_cast<std::int64_t>(novo.size() - listado.size()));
      ASSERT_EQ(frente.fins.size(), 1u);
      EXPECT_TRUE(frente.fins[0].second.PorDelta);
    } else {
      EXPECT_FALSE(fs::exists(staged));
      EXPECT_EQ(totais.arquivos, 0);
      EXPECT_TRUE(frente.fins.empty());
    }
    // The delta itself never stays in the staging folder.
    EXPECT_EQ(teste::Nomes(dir.Caminho() / "apoio/preparo"),
              c.desfecho == DesfechoDelta::Preparado ? std::vector<std::string>{"app.dll"}
                                                     : std::vector<std::string>{});
    if (c.noLog != nullptr) {
      EXPECT_NE(Log().find(c.noLog), std::string::npos) << Log();
    }
  }
}

}  // namespace
}  // namespace atualizador
