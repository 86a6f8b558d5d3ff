// The manifest and its signature fetched from the test server on loopback and verified, as a run
// does before it touches anything: each refusal with its cause, the accepted version kept, and
// the fetch in the background while the user-interface thread dispatches events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ArquivosDeTeste.h"
#include "Configuracao.h"
#include "DiretorioTemporario.h"
#include "InteracaoTeste.h"
#include "Manifesto.h"
#include "ManifestoDeTeste.h"
#include "ServidorHttpTeste.h"
#include "VerificacaoManifesto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using teste::kManifestoDeTeste;
using teste::Trocar;
using Assinaturas = teste::DuasChaves;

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
    return Trocar(kManifestoDeTeste, "versao 2026121401", "versao " + std::to_string(v));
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
      {"sem assinatura", [](auto& t) { t.servidor.Publicar("manifesto.txt", kManifestoDeTeste); },
       "O servidor não tem manifesto.txt.minisig (resposta HTTP 404)"},
      {"assinado por outra chave",
       [](auto& t) { t.Publicar(kManifestoDeTeste, teste::Assinar(*b, kManifestoDeTeste)); },
       "não é uma das chaves públicas configuradas"},
      {"linha editada depois de assinar",
       [](auto& t) {
         t.Publicar(Trocar(kManifestoDeTeste, " 3 download", " 4 download"),
                    teste::Assinar(*a, kManifestoDeTeste));
       },
       "Manifesto recusado: A assinatura não confere"},
      {"expirado",
       [](auto& t) {
         const std::string m = Trocar(kManifestoDeTeste, "2027-01-14", "2026-12-13");
         t.Publicar(m, teste::Assinar(*a, m));
       },
       "Manifesto recusado: expirou em 2026-12-13T00:00:00Z"},
      {"assinatura enorme", [](auto& t) { t.Publicar(kManifestoDeTeste, std::string(5000, 'x')); },
       "manifesto.txt.minisig do servidor passa do limite de 4096 bytes"},
      {"manifesto enorme",
       [](auto& t) {
         t.Publicar(kManifestoDeTeste + std::string(kTamanhoMaximoManifesto, 'x'),
                    teste::Assinar(*a, kManifestoDeTeste));
       },
       "manifesto.txt do servidor passa do limite"},
      {"assinado mas malformado",
       [](auto& t) {
         const std::string m = kManifestoDeTeste + "linha qualquer\n";
         t.Publicar(m, teste::Assinar(*a, m));
       },
       "Manifesto inválido na linha 5"},
      {"chave configurada malformada",
       [](auto& t) {
         t.Publicar(kManifestoDeTeste, teste::Assinar(*a, kManifestoDeTeste));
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

}  // namespace
}  // namespace atualizador
