// A signed release installed whole or not at all: every file staged in the updater's folder, then
// switched in together under a journal. Whole runs against the test server on loopback, with a
// manifest signed by minisign; the switch stopped after each of its steps through the product's
// seam, a rename refused by the file system, and a disk that fills.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "AssinaturasDeTeste.h"
#include "Atualizacao.h"
#include "Cripto.h"
#include "DiarioTroca.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "GanchosDaExecucao.h"
#include "InteracaoTeste.h"
#include "LayoutDeTeste.h"
#include "Manifesto.h"
#include "PastaDoAtualizador.h"
#include "TransacaoInstalacao.h"
#include "TravaDaInstalacao.h"
#include "VerificacaoManifesto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::InteracaoTeste;

// The bytes of a file in release `versao`: each release has other sizes too.
std::string Conteudo(int versao, const std::string& nome) {
  return "MZ versao " + std::to_string(versao) + " de " + nome + "\n" +
         std::string(static_cast<std::size_t>(100 * versao), static_cast<char>('a' + versao));
}

class Transacao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chavesDir_ = new teste::DiretorioTemporario();
    chaves_ = new teste::ParDeChaves(teste::GerarChaves(chavesDir_->Caminho(), "editor"));
  }
  static void TearDownTestSuite() {
    delete chaves_;
    delete chavesDir_;
  }

  void SetUp() override {
    configuracao.URLServidor = servidor.Url();
    configuracao.Http.TempoConexao = 2;
    configuracao.Http.TempoSemDados = 2;
    configuracao.ChavePublica = chaves_->Publica;
    opcoes.Path = instalacao.string();
    opcoes.AtualizaDlls = true;
    opcoes.CriarIcones = false;
  }
  // Publishes release `versao` of every file of the plan (with the DLLs) and its signed manifest;
  // `tamanhoExtra` grows one file by that many bytes.
  void Publicar(int versao, const std::string& maior = "", std::size_t tamanhoExtra = 0) {
    esperados[versao] =
        teste::PublicarVersaoAssinada(servidor, *chaves_, versao, [&](const std::string& nome) {
          std::string bytes = Conteudo(versao, nome);
          if (nome == maior) bytes += std::string(tamanhoExtra, 'z');
          return bytes;
        });
  }

  ResultadoAtualizacao Rodar(InteracaoTeste& i) {
    return ExecutarAtualizacao(configuracao, i, opcoes, nullptr, ganchos);
  }
  ResultadoAtualizacao Rodar() { return Rodar(interacao.emplace()); }

  std::map<std::string, std::string> Instalados() const {
    return teste::ArquivosInstalados(instalacao);
  }

  // Release 1 installed by a run, release 2 published.
  void PrepararDuasVersoes() {
    fs::remove_all(instalacao);
    Publicar(1);
    ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
    ASSERT_EQ(Instalados(), esperados[1]);
    Publicar(2);
    servidor.LimparLog();
  }

  std::vector<std::string> ArquivosPedidos() const {
    std::vector<std::string> r;
    for (const auto& q : servidor.Requisicoes()) {
      if (q.caminho.find("manifesto") == std::string::npos) r.push_back(q.caminho);
    }
    return r;
  }

  std::string Log() const { return teste::Ler(instalacao / ".atualizador" / "atualizador.log"); }
  fs::path Apoio() const { return instalacao / ".atualizador"; }

  static inline teste::DiretorioTemporario* chavesDir_ = nullptr;
  static inline teste::ParDeChaves* chaves_ = nullptr;

  teste::LayoutDeTeste layout{{.dlls = false,
                               .whatsapp = false,
                               .conteudo = {},
                               .validadores = false,
                               .nomeInstalacao = "Sistema"}};
  teste::ServidorHttpTeste& servidor = layout.servidor();
  fs::path instalacao = layout.instalacao();
  std::map<int, std::map<std::string, std::string>> esperados;
  Configuracao configuracao;
  OpcoesAtualizacao opcoes;
  GanchosDaExecucao ganchos;                // of the next run
  std::optional<InteracaoTeste> interacao;  // of the last run
};

TEST_F(Transacao, PreparaTudoETrocaDeUmaVez) {
  PrepararDuasVersoes();
  // A seam that only watches: the steps come in order, every file staged before the first moves.
  std::vector<std::pair<PassoTroca, std::size_t>> passos;
  std::vector<std::map<std::string, std::string>> noDiario;
  ganchos.troca = [&](PassoTroca p, std::size_t i) {
    if (p == PassoTroca::DiarioGravado) noDiario.push_back(Instalados());
    passos.emplace_back(p, i);
    return DecisaoTroca::Seguir;
  };
  ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  EXPECT_EQ(Instalados(), esperados[2]);
  ASSERT_EQ(noDiario.size(), 1u);
  EXPECT_EQ(noDiario[0], esperados[1]);  // all fetched, nothing in place yet
  const std::size_t n = esperados[2].size();
  ASSERT_EQ(passos.size(), 2 * n + 2);
  EXPECT_EQ(passos.back().first, PassoTroca::Concluida);
  EXPECT_EQ(interacao->Textos("Mensagem"),
            std::vector<std::string>{"Download realizado com sucesso!"});
  EXPECT_NE(Log().find("troca: " + std::to_string(n) + " arquivo(s)"), std::string::npos) << Log();
  // Nothing of the switch is left behind.
  EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
  EXPECT_TRUE(fs::is_empty(Apoio() / kPastaAnteriores));
  EXPECT_EQ(teste::Nomes(Apoio() / kPastaPreparo), std::vector<std::string>{kVersaoPreparo});
}

// The switch stopped after each of its steps: as if the process died there (the next command
// that takes the directory's lock finishes or undoes it from the journal), or as if that step
// failed (the run itself moves everything back). All old or all new, byte for byte; the new
// files moved back stay staged, so the next run fetches nothing again.
TEST_F(Transacao, ParadaAposCadaPasso) {
  struct Modo {
    const char* nome;
    DecisaoTroca decisao;
  };
  for (const Modo modo : {Modo{"processo morto", DecisaoTroca::Abandonar},
                          Modo{"passo falhou", DecisaoTroca::Falhar}}) {
    for (std::size_t parada = 0;; ++parada) {
      SCOPED_TRACE(std::string(modo.nome) + ", parada após o passo " + std::to_string(parada));
      PrepararDuasVersoes();
      std::size_t passo = 0;
      PassoTroca onde{};
      std::size_t indice = 0;
      bool parou = false;
      ganchos.troca = [&](PassoTroca p, std::size_t i) {
        if (passo++ != parada) return DecisaoTroca::Seguir;
        onde = p;
        indice = i;
        parou = true;
        return modo.decisao;
      };
      const ResultadoAtualizacao r = Rodar();
      ganchos.troca = {};
      if (!parou) {
        EXPECT_EQ(r, ResultadoAtualizacao::Sucesso);
        ASSERT_GT(parada, 2 * esperados[2].size());
        break;
      }
      const std::size_t ultimo = esperados[2].size() - 1;
      // Past the last new file in place, the release is whole: the switch counts as done.
      const bool novo =
          onde == PassoTroca::Concluida || (onde == PassoTroca::NovoNoLugar && indice == ultimo);
      if (modo.decisao == DecisaoTroca::Falhar) {
        if (onde == PassoTroca::Concluida) {
          EXPECT_EQ(r, ResultadoAtualizacao::Sucesso);
          EXPECT_EQ(Instalados(), esperados[2]);
          continue;
        }
        EXPECT_EQ(r, ResultadoAtualizacao::FalhaDownload);
        ASSERT_EQ(interacao->Textos("Erro").size(), 1u);
        EXPECT_NE(interacao->Textos("Erro")[0].find("Os arquivos anteriores foram mantidos."),
                  std::string::npos);
        EXPECT_TRUE(interacao->Textos("Mensagem").empty());
        EXPECT_EQ(Instalados(), esperados[1]);
        EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
      } else {
        EXPECT_TRUE(fs::exists(Apoio() / kDiarioTroca));
        EXPECT_TRUE(interacao->Textos("Mensagem").empty());
        // A command that takes the directory's lock settles it first.
        TravaDeArquivo trava;
        ASSERT_EQ(TravarDiretorio(instalacao, trava), TravaDeArquivo::Situacao::Obtida);
        EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
        EXPECT_EQ(Instalados(), esperados[novo ? 2 : 1]);
      }
      // Then a run completes the release from what is staged, asking for no file again.
      servidor.LimparLog();
      ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
      EXPECT_EQ(Instalados(), esperados[2]);
      EXPECT_EQ(ArquivosPedidos(), std::vector<std::string>{});
    }
  }
}

// A run killed in the switch is settled by the next run itself, before anything else.
TEST_F(Transacao, ProximaExecucaoRecuperaAntesDeTudo) {
  PrepararDuasVersoes();
  ganchos.troca = [](PassoTroca p, std::size_t i) {
    return p == PassoTroca::AntigoPostoDeLado && i == 3 ? DecisaoTroca::Abandonar
                                                        : DecisaoTroca::Seguir;
  };
  EXPECT_EQ(Rodar(), ResultadoAtualizacao::FalhaDownload);
  ganchos.troca = {};
  EXPECT_NE(Instalados(), esperados[1]);  // a mix, until someone settles it
  EXPECT_NE(Instalados(), esperados[2]);
  servidor.LimparLog();
  ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  EXPECT_EQ(Instalados(), esperados[2]);
  EXPECT_EQ(ArquivosPedidos(), std::vector<std::string>{});
  EXPECT_NE(Log().find("troca interrompida desfeita"), std::string::npos) << Log();
  EXPECT_NE(Log().find("já preparado por uma execução anterior"), std::string::npos) << Log();
}

// A current file that cannot be moved aside (immutable: even root's rename is refused) stops the
// switch half-way: everything already moved goes back.
TEST_F(Transacao, RenomeacaoRecusadaDeixaTudoAntigo) {
  PrepararDuasVersoes();
  const fs::path preso = instalacao / "libmysql.dll";
  const auto chattr = [&](const char* flag) {
    return teste::ExecutarPrograma("/usr/bin/chattr", {flag, preso.string()}).codigo;
  };
  if (chattr("+i") != 0) GTEST_SKIP() << "chattr +i não é suportado aqui";
  const ResultadoAtualizacao r = Rodar();
  chattr("-i");
  EXPECT_EQ(r, ResultadoAtualizacao::FalhaDownload);
  EXPECT_EQ(Instalados(), esperados[1]);
  ASSERT_EQ(interacao->Textos("Erro").size(), 1u);
  EXPECT_NE(interacao->Textos("Erro")[0].find("libmysql.dll"), std::string::npos);
  EXPECT_TRUE(interacao->Textos("Mensagem").empty());
  EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
  EXPECT_NE(Log().find("troca de arquivos desfeita"), std::string::npos) << Log();
}

// A file that cannot be fetched: its dialog as always, and no file of the release in place.
TEST_F(Transacao, FalhaNoDownloadNaoTrocaNada) {
  PrepararDuasVersoes();
  servidor.Comportamentos(R"({"//download/dll/libeay32.dll": {"acao": "status", "codigo": 500}})");
  const ResultadoAtualizacao r = Rodar();
  servidor.Comportamentos("{}");
  EXPECT_EQ(r, ResultadoAtualizacao::FalhaDownload);
  EXPECT_EQ(Instalados(), esperados[1]);
  EXPECT_EQ(interacao->Textos("Erro").size(), 1u);
  EXPECT_TRUE(interacao->Textos("Mensagem").empty());
  EXPECT_NE(Log().find("nenhum arquivo trocado"), std::string::npos) << Log();
}

// Files side by side (the default DownloadsSimultaneos): a fault on a file in the middle of the
// plan while the last file (made the largest, so the first to start) is still arriving, slowly,
// stops the run. The failure gives the one error dialog, the transfer still running is stopped
// (cancelled, not finished), nothing is switched and every file stays old; each of the log's
// lines names its file and what it did. A cancel stops the run the same way, without a dialog.
// One file at a time, the last file was fetched whole after the failure.
TEST_F(Transacao, LadoALadoParaNaPrimeiraFalha) {
  struct Caso {
    const char* nome;
    const char* falha;  // the middle file's behaviour; null: the run is cancelled instead
    const char* noLog;  // what the log says of the middle file
  };
  const Caso casos[] = {
      {"404", R"({"acao": "status", "codigo": 404})", "status=404 "},
      {"conexão cortada", R"({"acao": "cortar", "bytes": 20})", "falhou: conexão interrompida"},
      {"servidor parado", R"({"acao": "travar"})", "falhou: o servidor parou de responder"},
      {"cancelamento", nullptr, nullptr},
  };
  const std::string meio = "//download/dll/libmysql.dll";
  const std::string ultimo = "//download/amcap.exe";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    PrepararDuasVersoes();
    // The largest file, so the first to start.
    Publicar(2, "amcap.exe", 300);
    configuracao.Http.VelocidadeMinima = 1;
    std::string comportamentos =
        "{\"" + ultimo + R"(": {"acao": "lento", "bytes_por_segundo": 10})";
    if (c.falha != nullptr) comportamentos += ", \"" + meio + "\": " + c.falha;
    servidor.Comportamentos(comportamentos + "}");
    InteracaoTeste& i = interacao.emplace();
    std::atomic<bool> cancelar{false};
    if (c.falha == nullptr) {
      // Once the last file is on its way.
      i.aoProcessarEventos = [&] {
        const auto arquivos = i.Textos("Arquivo");
        if (std::ranges::find(arquivos, "amcap.exe") != arquivos.end()) cancelar.store(true);
      };
    }
    const ResultadoAtualizacao r = ExecutarAtualizacao(configuracao, i, opcoes, &cancelar);
    servidor.Comportamentos("{}");
    EXPECT_EQ(r, c.falha != nullptr ? ResultadoAtualizacao::FalhaDownload
                                    : ResultadoAtualizacao::Cancelada);
    EXPECT_EQ(Instalados(), esperados[1]);
    EXPECT_EQ(i.Textos("Erro").size(), c.falha != nullptr ? 1u : 0u);
    EXPECT_TRUE(i.Textos("Mensagem").empty());
    std::map<std::string, SituacaoDownload> fins;
    for (const auto& [arquivo, resultado] : i.fins) fins[arquivo.nome] = resultado.Situacao;
    EXPECT_EQ(fins["amcap.exe"], SituacaoDownload::Cancelado);
    const std::string log = Log();
    if (c.falha != nullptr) {
      EXPECT_EQ(fins["libmysql.dll"], SituacaoDownload::Falhou);
      const auto linha = log.rfind(meio + " status=");
      ASSERT_NE(linha, std::string::npos) << log;
      EXPECT_NE(log.substr(linha, log.find('\n', linha) - linha).find(c.noLog), std::string::npos)
          << log;
      EXPECT_NE(log.find("nenhum arquivo trocado"), std::string::npos) << log;
    }
    // The run's lines, each naming its file: the last file's ends "cancelado".
    const auto linhaUltimo = log.rfind(ultimo + " status=");
    ASSERT_NE(linhaUltimo, std::string::npos);
    EXPECT_NE(log.substr(linhaUltimo, log.find('\n', linhaUltimo) - linhaUltimo).find("cancelado"),
              std::string::npos)
        << log;
  }
}

// The run's progress as a whole, told as it goes: files and bytes from the manifest, up to all
// of them, the bar's position following the bytes; and the line the windows show.
TEST_F(Transacao, AndamentoDaExecucao) {
  PrepararDuasVersoes();
  ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  const auto& andamentos = interacao->andamentos;
  ASSERT_FALSE(andamentos.empty());
  std::int64_t total = 0;
  for (const auto& [nome, bytes] : esperados[2]) total += static_cast<std::int64_t>(bytes.size());
  for (std::size_t k = 0; k < andamentos.size(); ++k) {
    EXPECT_EQ(andamentos[k].bytesTotal, total);
    EXPECT_EQ(andamentos[k].arquivosTotal, static_cast<int>(esperados[2].size()));
    if (k > 0) {
      EXPECT_GE(andamentos[k].bytes, andamentos[k - 1].bytes);
      EXPECT_GE(andamentos[k].arquivosConcluidos, andamentos[k - 1].arquivosConcluidos);
    }
  }
  EXPECT_EQ(andamentos.back().arquivosConcluidos, static_cast<int>(esperados[2].size()));
  EXPECT_EQ(andamentos.back().bytes, total);
  EXPECT_EQ(andamentos.back().Posicao(), 100);

  struct Caso {
    AndamentoExecucao a;
    const char* texto;
    int posicao;
  };
  const Caso casos[] = {
      {{12, 85, 48'200'000, 301'700'000, 70},
       "12 de 85 arquivos \u2014 48,2 MB de 301,7 MB \u2014 cerca de 1 min",
       15},
      {{0, 1, 0, 5'000'000, -1}, "0 de 1 arquivo \u2014 0,0 MB de 5,0 MB", 0},
      {{3, 7, 0, -1, 12}, "3 de 7 arquivos \u2014 cerca de 15 s", 42},
      {{7, 7, 0, -1, 0}, "7 de 7 arquivos \u2014 cerca de 5 s", 100},
      {{40, 85, 1'000'000, 2'000'000, 330},
       "40 de 85 arquivos \u2014 1,0 MB de 2,0 MB \u2014 cerca de 6 min",
       50},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(TextoAndamento(c.a), c.texto);
    EXPECT_EQ(c.a.Posicao(), c.posicao) << c.texto;
  }
}

// A staging folder left by another release is cleared, not switched in.
TEST_F(Transacao, PreparacaoDeOutraVersaoDescartada) {
  PrepararDuasVersoes();
  ganchos.troca = [](PassoTroca p, std::size_t) {
    return p == PassoTroca::DiarioGravado ? DecisaoTroca::Falhar : DecisaoTroca::Seguir;
  };
  EXPECT_EQ(Rodar(), ResultadoAtualizacao::FalhaDownload);
  ganchos.troca = {};
  EXPECT_GT(teste::Nomes(Apoio() / kPastaPreparo).size(), 1u);  // release 2, staged
  Publicar(3);
  servidor.LimparLog();
  ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  EXPECT_EQ(Instalados(), esperados[3]);
  EXPECT_EQ(ArquivosPedidos().size(), esperados[3].size());
  EXPECT_NE(Log().find("preparação de outra versão descartada"), std::string::npos) << Log();
}

// The install directory on a small tmpfs of its own: the free-space check refuses a release
// that does not fit, naming how many bytes are missing and where; a disk that fills while the
// files are staged (the check told there is room) fails that file. All old either way.
TEST_F(Transacao, DiscoCheio) {
  fs::create_directories(instalacao);
  if (mount("tmpfs", instalacao.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "não foi possível montar um tmpfs";
  }
  struct Desmontar {
    fs::path p;
    ~Desmontar() { umount2(p.c_str(), MNT_DETACH); }
  } desmontar{instalacao};
  Publicar(1);
  ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  ASSERT_EQ(Instalados(), esperados[1]);
  // 2 MiB more in one file: the tmpfs holds 512 KiB.
  Publicar(2, "libmysql.dll", 2 << 20);
  struct Caso {
    const char* nome;
    bool mentirEspaco;
    const char* erro;
  };
  for (const Caso& c :
       {Caso{"conferido antes", false, "Espaço insuficiente no disco"},
        Caso{"disco enche durante a preparação", true, "Erro ao efetuar o download"}}) {
    SCOPED_TRACE(c.nome);
    if (c.mentirEspaco) {
      ganchos.espacoLivre = [](const fs::path&) { return std::uintmax_t(1) << 40; };
    }
    servidor.LimparLog();
    EXPECT_EQ(Rodar(), ResultadoAtualizacao::FalhaDownload);
    ganchos.espacoLivre = {};
    EXPECT_EQ(Instalados(), esperados[1]);
    ASSERT_FALSE(interacao->Textos("Erro").empty());
    const std::string erro = interacao->Textos("Erro")[0];
    EXPECT_NE(erro.find(c.erro), std::string::npos) << erro;
    EXPECT_TRUE(interacao->Textos("Mensagem").empty());
    if (!c.mentirEspaco) {
      EXPECT_NE(erro.find("Faltam "), std::string::npos) << erro;
      EXPECT_NE(erro.find((Apoio() / kPastaPreparo).string()), std::string::npos) << erro;
      EXPECT_EQ(ArquivosPedidos(), std::vector<std::string>{});  // nothing asked for
    }
  }
}

// The front end of a run, with a moment between the last file's staging (and check) and the
// switch.
class InteracaoAntesDaTroca : public InteracaoTeste {
 public:
  void FimDownloads() override {
    InteracaoTeste::FimDownloads();
    if (acao) std::exchange(acao, nullptr)();
  }
  std::function<void()> acao;
};

// A staged file changed after it was checked against the signed manifest (rewritten in place,
// or another file renamed over it): the switch stops before anything moves, with a message, and
// all stays old.
TEST_F(Transacao, ArquivoPreparadoMudadoDepoisDeConferido) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path& preparado)> mudar;
  };
  const Caso casos[] = {
      {"reescrito", [](const fs::path& p) { teste::Escrever(p, "MZ sem assinatura"); }},
      {"trocado por outro",
       [](const fs::path& p) {
         teste::Escrever(fs::path(p) += ".outro", "MZ sem assinatura");
         fs::rename(fs::path(p) += ".outro", p);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    PrepararDuasVersoes();
    InteracaoAntesDaTroca i;
    i.acao = [&] { c.mudar(Apoio() / kPastaPreparo / NomeNoPreparo("libmysql.dll")); };
    EXPECT_EQ(Rodar(i), ResultadoAtualizacao::FalhaDownload);
    EXPECT_EQ(Instalados(), esperados[1]);
    ASSERT_EQ(i.Textos("Erro").size(), 1u);
    EXPECT_NE(i.Textos("Erro")[0].find("libmysql.dll"), std::string::npos) << i.Textos("Erro")[0];
    EXPECT_TRUE(i.Textos("Mensagem").empty());
    EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
  }
}

// A journal in the updater's folder that names anything but files of the plan, each once within
// the size limit, is discarded as forged before anything moves: the file outside the install
// directory keeps its bytes, nothing appears beside it, the bytes "moved aside" stay where they
// are. (On Linux the folder is the account's own; on Windows every user may write it.)
TEST_F(Transacao, DiarioForjadoNaoMoveNada) {
  PrepararDuasVersoes();
  const fs::path cofre = instalacao.parent_path() / "cofre";
  fs::create_directories(cofre);
  teste::Escrever(cofre / "segredo.conf", "do administrador");
  const std::string hex(64, 'a');
  struct Caso {
    const char* nome;
    std::string linhas;    // after "troca 1"
    std::string relativo;  // of her bytes among the files moved aside; empty: none
  };
  const Caso casos[] = {
      {"acima", "arquivo 4 " + hex + " 1 ../cofre/segredo.conf", "../cofre/segredo.conf"},
      {"abaixo e acima", "arquivo 4 " + hex + " 1 WhatsApp/../../cofre/novo",
       "WhatsApp/../../cofre/novo"},
      {"absoluto", "arquivo 4 " + hex + " 1 " + (cofre / "segredo.conf").string(),
       (cofre / "segredo.conf").string()},
      {"ponto", "arquivo 4 " + hex + " 1 ./libmysql.dll", "./libmysql.dll"},
      {"vazio", "arquivo 4 " + hex + " 1 WhatsApp//libcef.dll", "WhatsApp//libcef.dll"},
      {"barra invertida", "arquivo 4 " + hex + " 1 ..\\cofre\\segredo.conf",
       "..\\cofre\\segredo.conf"},
      {"fora do plano", "arquivo 4 " + hex + " 1 segredo.conf", "segredo.conf"},
      {"repetido", "arquivo 4 " + hex + " 1 libmysql.dll\narquivo 4 " + hex + " 1 libmysql.dll",
       ""},
      {"tamanho acima do limite", "arquivo 4294967296000 " + hex + " 1 libmysql.dll", ""},
  };
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(instalacao, ec);
  const PastaSemLigacao apoio = pasta.Subpasta(".atualizador", false, ec);
  ASSERT_TRUE(apoio);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::Escrever(Apoio() / kDiarioTroca, "troca 1\n" + c.linhas + "\n");
    const fs::path dela = Apoio() / kPastaAnteriores / NomeNoPreparo(c.relativo);
    if (!c.relativo.empty()) teste::Escrever(dela, "dela");
    const ResultadoRecuperacao r = RecuperarTroca(pasta, apoio);
    ASSERT_EQ(r.avisos.size(), 1u);
    EXPECT_NE(r.avisos[0].find("forjado"), std::string::npos) << r.avisos[0];
    EXPECT_FALSE(r.pendente);
    EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
    EXPECT_EQ(teste::Retrato(cofre),
              (std::map<std::string, std::string>{{"segredo.conf", "do administrador"}}));
    EXPECT_EQ(Instalados(), esperados[1]);
    if (!c.relativo.empty()) {
      EXPECT_EQ(teste::Ler(dela), "dela");
    }
  }
}

// The journal as it lies on disk, the same bytes a run of any version writes and reads: a
// header, a line per file (size, SHA-256, whether a current file was there, path) and "fim".
TEST(DiarioTroca, GravaELeOMesmoTexto) {
  teste::DiretorioTemporario base;
  std::error_code ec;
  const PastaSemLigacao apoio = PastaSemLigacao::Abrir(base.Caminho(), ec);
  ASSERT_TRUE(apoio);
  const std::vector<LinhaDiario> linhas = {
      {"libmysql.dll", 4, CalcularSha256("novo"), true},
      {"WhatsApp/locales/am.pak", 0, CalcularSha256(""), false}};
  DiarioTroca diario(apoio);
  bool criado = false;
  ASSERT_TRUE(diario.Criar(linhas, criado));
  EXPECT_TRUE(criado);
  ASSERT_TRUE(diario.Concluir());
  diario.Fechar();
  EXPECT_EQ(teste::Ler(base.Caminho() / kDiarioTroca),
            "troca 1\narquivo 4 " + Hexadecimal(CalcularSha256("novo")) +
                " 1 libmysql.dll\narquivo 0 " + Hexadecimal(CalcularSha256("")) +
                " 0 WhatsApp/locales/am.pak\nfim\n");
  // One already there is never replaced.
  DiarioTroca outro(apoio);
  EXPECT_FALSE(outro.Criar(linhas, criado));
  EXPECT_FALSE(criado);
  const LeituraDiario lido = DiarioTroca::Ler(apoio, CaminhosDoPlano(), kTamanhoMaximoNoDiario);
  ASSERT_EQ(lido.estado, LeituraDiario::Estado::Lido) << lido.aviso;
  EXPECT_TRUE(lido.fim);
  ASSERT_EQ(lido.linhas.size(), linhas.size());
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    EXPECT_EQ(lido.linhas[i].relativo, linhas[i].relativo);
    EXPECT_EQ(lido.linhas[i].tamanho, linhas[i].tamanho);
    EXPECT_EQ(lido.linhas[i].sha256, linhas[i].sha256);
    EXPECT_EQ(lido.linhas[i].existia, linhas[i].existia);
  }
}

// Undoing a switch puts back from "anteriores" only a file the journal says was there: under
// the name of a file that did not exist, whatever lies there was never in place.
TEST(DiarioTroca, DesfazerDevolveSoOQueExistia) {
  for (const bool existia : {true, false}) {
    SCOPED_TRACE(existia ? "existia" : "não existia");
    teste::DiretorioTemporario base;
    const fs::path apoioDir = base.Caminho() / ".atualizador";
    fs::create_directories(apoioDir / kPastaAnteriores);
    teste::Escrever(base.Caminho() / "libmysql.dll", "novo");
    teste::Escrever(apoioDir / kPastaAnteriores / NomeNoPreparo("libmysql.dll"), "antigo");
    // The new file in place is not the one listed: the switch is undone.
    teste::Escrever(apoioDir / kDiarioTroca, "troca 1\narquivo 4 " +
                                                 Hexadecimal(CalcularSha256("outr")) +
                                                 (existia ? " 1" : " 0") + " libmysql.dll\n");
    std::error_code ec;
    const PastaSemLigacao pasta = PastaSemLigacao::Abrir(base.Caminho(), ec);
    const PastaSemLigacao apoio = pasta.Subpasta(".atualizador", false, ec);
    ASSERT_TRUE(apoio);
    const ResultadoRecuperacao r = RecuperarTroca(pasta, apoio);
    EXPECT_FALSE(r.pendente);
    ASSERT_EQ(r.avisos.size(), 1u);
    EXPECT_NE(r.avisos[0].find("troca interrompida desfeita"), std::string::npos) << r.avisos[0];
    EXPECT_EQ(teste::Ler(apoioDir / kPastaPreparo / NomeNoPreparo("libmysql.dll")), "novo");
    if (existia) {
      EXPECT_EQ(teste::Ler(base.Caminho() / "libmysql.dll"), "antigo");
    } else {
      EXPECT_FALSE(fs::exists(base.Caminho() / "libmysql.dll"));
    }
  }
}

// A journal that cannot be settled (the folder of a file it lists cannot be opened) is never
// deleted: the run stops before staging with a message naming it, and so do the commands that
// take the lock; once the cause is gone, the next run settles it and installs the release.
TEST_F(Transacao, DiarioNaoResolvidoParaAExecucao) {
  PrepararDuasVersoes();
  const std::string bytes = esperados[1]["libmysql.dll"];
  teste::Escrever(Apoio() / kDiarioTroca, "troca 1\narquivo " + std::to_string(bytes.size()) + " " +
                                              Hexadecimal(CalcularSha256(bytes)) +
                                              " 1 libmysql.dll\narquivo 5 " + std::string(64, 'b') +
                                              " 1 WhatsApp/libcef.dll\n");
  teste::Escrever(instalacao / "WhatsApp", "um arquivo onde a pasta devia estar");
  servidor.LimparLog();
  EXPECT_EQ(Rodar(), ResultadoAtualizacao::DiretorioInvalido);
  ASSERT_EQ(interacao->Textos("Erro").size(), 1u);
  const std::string erro = interacao->Textos("Erro")[0];
  EXPECT_NE(erro.find((Apoio() / kDiarioTroca).string()), std::string::npos) << erro;
  EXPECT_NE(erro.find("WhatsApp/libcef.dll"), std::string::npos) << erro;
  EXPECT_TRUE(fs::exists(Apoio() / kDiarioTroca));
  EXPECT_EQ(ArquivosPedidos(), std::vector<std::string>{});
  EXPECT_NE(Log().find("troca.diario"), std::string::npos) << Log();
  // A command that writes in the directory says the same and does not write.
  TravaDeArquivo trava;
  const auto recusa = ReservarPastaDoArquivo((instalacao / "Parametros.DAT").string(), trava);
  ASSERT_TRUE(recusa.has_value());
  EXPECT_NE(recusa->find("troca.diario"), std::string::npos) << *recusa;
  EXPECT_TRUE(fs::exists(Apoio() / kDiarioTroca));
  // The cause gone (the folder is a folder again), the next run settles it and goes on.
  fs::remove(instalacao / "WhatsApp");
  fs::create_directory(instalacao / "WhatsApp");
  ASSERT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  EXPECT_EQ(Instalados(), esperados[2]);
  EXPECT_FALSE(fs::exists(Apoio() / kDiarioTroca));
}

// Recovery is bounded: cancelled (as SIGTERM cancels atualizar) before it hashes a listed file
// of 3 GiB, it stops there, keeps the journal and releases the directory's lock.
TEST_F(Transacao, RecuperacaoCanceladaGuardaODiario) {
  PrepararDuasVersoes();
  const fs::path grande = instalacao / "libmysql.dll";
  fs::resize_file(grande, std::uintmax_t{3} << 30);  // sparse
  teste::Escrever(Apoio() / kDiarioTroca, "troca 1\narquivo " + std::to_string(3LL << 30) + " " +
                                              std::string(64, 'c') + " 1 libmysql.dll\nfim\n");
  const std::atomic<bool> cancelar{true};
  InteracaoTeste i;
  EXPECT_EQ(ExecutarAtualizacao(configuracao, i, opcoes, &cancelar),
            ResultadoAtualizacao::Cancelada);
  EXPECT_TRUE(fs::exists(Apoio() / kDiarioTroca));
  EXPECT_EQ(fs::file_size(grande), std::uintmax_t{3} << 30);
  TravaDeArquivo trava;
  EXPECT_EQ(trava.Travar(Apoio() / kArquivoTrava), TravaDeArquivo::Situacao::Obtida);
}

// Sizes a signed manifest lists may add up past the largest number: the sum saturates, and a
// release that cannot fit is refused before anything is asked for.
TEST_F(Transacao, SomaDoEspacoNaoTransborda) {
  PrepararDuasVersoes();
  Manifesto m;
  m.Versao = 3;
  m.Expira = 4102444800;
  for (const char* nome : {"libmysql.dll", "libeay32.dll"}) {
    m.Arquivos.push_back(
        {DigestoSha256{}, std::int64_t{1} << 62, CaminhoNoManifesto("/download/dll", nome)});
  }
  teste::PublicarManifestoAssinado(servidor, *chaves_, EscreverManifesto(m));
  servidor.LimparLog();
  EXPECT_EQ(Rodar(), ResultadoAtualizacao::FalhaDownload);
  ASSERT_FALSE(interacao->Textos("Erro").empty());
  EXPECT_NE(interacao->Textos("Erro")[0].find("Espaço insuficiente"), std::string::npos)
      << interacao->Textos("Erro")[0];
  EXPECT_EQ(ArquivosPedidos(), std::vector<std::string>{});
  EXPECT_EQ(Instalados(), esperados[1]);
}

}  // namespace
}  // namespace atualizador
