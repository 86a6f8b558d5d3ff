// Whole update runs of atualizador-cli with the public keys configured, against the test server
// on loopback: every file checked against the signed manifest, deltas from the previous release,
// re-runs that fetch only what differs, and every refusal leaving the installed files as they
// were.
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
#include <vector>

#include "ArquivosDeTeste.h"
#include "Cripto.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "ExecutavelDeTeste.h"
#include "LayoutDeTeste.h"
#include "Manifesto.h"
#include "ManifestoDeTeste.h"
#include "Plataforma.h"
#include "ServidorHttpTeste.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using teste::Linha;
using teste::ParDeChaves;
using teste::Trocar;
using Assinaturas = teste::DuasChaves;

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
    teste::PublicarManifestoAssinado(servidor, chave, mudar(r.saida));
  }

  teste::ResultadoCli Atualizar(std::vector<std::string> args = {"--dlls"}) {
    args.insert(args.begin(), "atualizar");
    args.push_back("--sem-icones");
    return teste::ExecutarCli(layout, args, opcoes);
  }

  std::map<std::string, std::string> Instalados() const {
    return teste::ArquivosInstalados(instalacao);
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

// Release 5 installed; release 6 changes the executable in place and rebuilds a library (every
// address past a change moved) and is published with deltas from release 5's folder: the
// executable's of the form Prefixo alone (the form Somas is no smaller there), the library's of
// both forms (the form Somas a fraction of the other). The re-run asks for the executable's delta
// (from its kept copy) and the library's smaller one instead of those files, and installs release
// 6 byte for byte, saying so in the summary and the log. A delta missing on the server, or
// altered there, gives its whole file, once.
TEST_F(AtualizacaoAssinada, DeltasDaVersaoAnterior) {
  struct Caso {
    const char* nome;
    std::function<void(AtualizacaoAssinada&, const std::string& exeDelta,
                       const std::string& dllDelta)>
        estragar;
    std::set<std::string> pedidos;  // besides the manifest's two files
    int porDelta;
    const char* noLog;
  };
  const std::string exe = "download/vadadi/REZERODuzozi.exe";
  const std::string dll = "download/dll/dbxmys.dll";
  const std::string antigaDll = "MZ" + teste::ExecutavelReconstruido(1);
  auto novo = [](const std::string& nome) {
    if (nome == "dbxmys.dll") return "MZ" + teste::ExecutavelReconstruido(2);
    std::string c = Conteudo(nome);
    c.replace(40, 8, "versao 6");
    return c;
  };
  const std::string baseExe = Hexadecimal(CalcularSha256(Conteudo("REZERODuzozi.exe")));
  const std::string baseDll = Hexadecimal(CalcularSha256(antigaDll));
  const std::string deltaExe = "REZERODuzozi.exe.delta-" + baseExe;
  const std::string deltaDll = "dbxmys.dll.somas-" + baseDll;
  const std::vector<Caso> casos = {
      {"os dois por delta",
       [](auto&, const std::string&, const std::string&) {},
       {deltaExe, deltaDll},
       2,
       "deltas: 2 arquivo(s) montado(s) por delta"},
      {"o delta do executável ausente",
       [](auto& t, const std::string& d, const std::string&) { fs::remove(t.servidor.raiz() / d); },
       {deltaExe, "REZERODuzozi.exe", deltaDll},
       1,
       "delta não obtido"},
      {"o delta do executável alterado",
       [](auto& t, const std::string& d, const std::string&) {
         t.servidor.Publicar(d, "outro conteudo");
       },
       {deltaExe, "REZERODuzozi.exe", deltaDll},
       1,
       "delta não obtido"},
      {"o delta de somas da biblioteca ausente: inteira, sem tentar a outra forma",
       [](auto& t, const std::string&, const std::string& d) { fs::remove(t.servidor.raiz() / d); },
       {deltaExe, deltaDll, "dbxmys.dll"},
       1,
       "arquivo dbxmys.dll: delta não obtido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(instalacao);
    fs::create_directories(instalacao);
    servidor.Publicar(exe, Conteudo("REZERODuzozi.exe"));
    servidor.Publicar(dll, antigaDll);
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
    EXPECT_NE(m.erro.find("3 delta(s) gravado(s)"), std::string::npos) << m.erro;
    const Manifesto lido = LerManifesto(m.saida);
    ASSERT_NE(lido.Procurar(exe), nullptr);
    ASSERT_EQ(lido.Procurar(exe)->Deltas.size(), 1u);
    EXPECT_EQ(lido.Procurar(exe)->Deltas[0].Forma, FormaDelta::Prefixo);
    ASSERT_EQ(lido.Procurar(dll)->Deltas.size(), 2u);
    EXPECT_EQ(lido.Procurar(dll)->Deltas[0].Forma, FormaDelta::Prefixo);
    EXPECT_EQ(lido.Procurar(dll)->Deltas[1].Forma, FormaDelta::Somas);
    EXPECT_LT(lido.Procurar(dll)->Deltas[1].Tamanho * 3, lido.Procurar(dll)->Deltas[0].Tamanho);
    EXPECT_EQ(lido.Procurar("download/amcap.exe")->Deltas.size(), 0u);
    teste::PublicarManifestoAssinado(servidor, *a, m.saida);
    c.estragar(*this, "download/vadadi/" + deltaExe, "download/dll/" + deltaDll);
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

}  // namespace
}  // namespace atualizador
