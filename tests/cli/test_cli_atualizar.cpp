// atualizador-cli atualizar, run as a program against the test HTTP server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "ExecutarPrograma.h"
#include "LayoutDeTeste.h"
#include "Plataforma.h"
#include "ProxyDeTeste.h"
#include "ServidorHttpTeste.h"

namespace {

using atualizador::teste::Escrever;
using atualizador::teste::Ler;
using atualizador::teste::Nomes;

namespace fs = std::filesystem;
using atualizador::teste::ExecutarCli;
using atualizador::teste::LayoutDeTeste;
using atualizador::teste::OpcoesCli;
using atualizador::teste::ResultadoCli;
using atualizador::teste::ServidorHttpTeste;

// Runs atualizador-cli atualizar with `args`.
ResultadoCli Atualizar(const std::vector<std::string>& args, const OpcoesCli& opcoes) {
  std::vector<std::string> todos = {"atualizar"};
  todos.insert(todos.end(), args.begin(), args.end());
  return ExecutarCli(todos, opcoes);
}

// The plan with the drivers, without WhatsApp: "MZ executavel\n", "MZ <name>" for each driver
// (`tudo`: followed by `sufixo`, else only three of them, dbxmys.dll and libeay32.dll left
// unpublished) and "MZ amcap".
LayoutDeTeste::Opcoes Publicacao(bool tudo, bool validadores, const std::string& sufixo = "") {
  LayoutDeTeste::Opcoes o;
  o.whatsapp = false;
  o.validadores = validadores;
  o.nomeInstalacao = "Sistema";
  o.conteudo = [=](const std::string&, const std::string& nome) -> std::optional<std::string> {
    if (nome == "REZERODuzozi.exe") return "MZ executavel\n";
    if (nome == "amcap.exe") return "MZ amcap";
    if (!tudo && (nome == "dbxmys.dll" || nome == "libeay32.dll")) return std::nullopt;
    return "MZ " + nome + sufixo;
  };
  return o;
}

class CliAtualizar : public ::testing::Test {
 protected:
  void SetUp() override {
    opcoes.ambiente = layout.Ambiente();
    opcoes.ambiente.push_back("ATUALIZADOR_HTTP_TEMPO_SEM_DADOS=2");
    opcoes.ambiente.push_back("XDG_DESKTOP_DIR=" + (base / "desktop").string());
  }

  LayoutDeTeste layout{Publicacao(false, false)};
  ServidorHttpTeste& servidor = layout.servidor();
  const fs::path base = layout.base();
  const fs::path instalacao = layout.instalacao();
  OpcoesCli opcoes;
};

TEST_F(CliAtualizar, SucessoNoDiretorioDaConfiguracao) {
  const ResultadoCli s = Atualizar({"--sem-icones"}, opcoes);
  EXPECT_EQ(s.codigo, 0) << s.erro;
  EXPECT_TRUE(fs::is_regular_file(instalacao / "REZERODuzozi.exe"));
  EXPECT_NE(s.erro.find("[1/1] REZERODuzozi.exe"), std::string::npos) << s.erro;
  EXPECT_NE(s.erro.find("Download realizado com sucesso!"), std::string::npos) << s.erro;
  EXPECT_FALSE(fs::exists(base / "desktop"));
}

TEST_F(CliAtualizar, FalhaDeUmArquivoSaiComUm) {
  // dbxmys.dll is not published: 404.
  const fs::path outro = base / "Outro";
  const ResultadoCli s =
      Atualizar({"--diretorio", outro.string(), "--dlls", "--sem-icones"}, opcoes);
  EXPECT_EQ(s.codigo, 1) << s.erro;
  EXPECT_NE(s.erro.find("Erro ao efetuar o download do aplicativo!\nPor favor"), std::string::npos)
      << s.erro;
  EXPECT_NE(s.erro.find("[5/7] amcap.exe"), std::string::npos) << s.erro;
  EXPECT_EQ(s.erro.find("Download realizado com sucesso!"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(outro / "amcap.exe"));
  EXPECT_FALSE(fs::exists(instalacao));
}

TEST_F(CliAtualizar, UsoEConfiguracao) {
  EXPECT_EQ(Atualizar({"--help"}, opcoes).codigo, 0);
  EXPECT_EQ(Atualizar({"--desconhecida"}, opcoes).codigo, 2);
  EXPECT_EQ(Atualizar({"--diretorio"}, opcoes).codigo, 2);
  // Without the server's address nothing is touched.
  OpcoesCli semServidor;
  semServidor.ambiente = {"ATUALIZADOR_DIRETORIO=" + instalacao.string()};
  const ResultadoCli s = Atualizar({}, semServidor);
  EXPECT_EQ(s.codigo, 1);
  EXPECT_NE(s.erro.find("URLServidor"), std::string::npos) << s.erro;
  EXPECT_FALSE(fs::exists(instalacao));
}

// A run refused before its log opens is still on record: a line in the log when the updater's
// folder is there, else the reason on standard error; never through a link.
TEST_F(CliAtualizar, RecusadaAntesDoLogFicaNoLogOuDizPorQue) {
  const fs::path apoio = instalacao / ".atualizador";
  const fs::path outra = base / "outra";
  struct Caso {
    const char* nome;
    std::function<void(OpcoesCli&)> preparar;
    const char* causa;  // in the log's line, or nullptr: no log, standard error says why
  };
  std::optional<atualizador::TravaDeArquivo> trava;
  const Caso casos[] = {
      {"sem URLServidor",
       [&](OpcoesCli& o) {
         fs::create_directories(apoio);
         o.ambiente = {"ATUALIZADOR_DIRETORIO=" + instalacao.string()};
       },
       "Configuração ausente: URLServidor. Informe-a pela política de grupo"},
      {"outra execução",
       [&](OpcoesCli&) {
         fs::create_directories(apoio);
         trava.emplace();
         ASSERT_EQ(trava->Travar(apoio / "atualizacao.trava"),
                   atualizador::TravaDeArquivo::Situacao::Obtida);
       },
       "Outra atualização está em andamento"},
      {"sem a pasta do atualizador",
       [&](OpcoesCli& o) { o.ambiente = {"ATUALIZADOR_DIRETORIO=" + instalacao.string()}; },
       nullptr},
      {"pasta do atualizador é uma ligação",
       [&](OpcoesCli&) {
         fs::create_directories(instalacao);
         fs::create_directories(outra);
         fs::create_directory_symlink(outra, apoio);
       },
       nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(instalacao);
    fs::remove_all(outra);
    trava.reset();
    OpcoesCli o = opcoes;
    c.preparar(o);
    const ResultadoCli s = Atualizar({"--sem-icones"}, o);
    EXPECT_EQ(s.codigo, 1) << s.erro;
    if (c.causa != nullptr) {
      const std::string log = Ler(apoio / "atualizador.log");
      EXPECT_NE(log.find("atualização recusada antes de começar"), std::string::npos) << log;
      EXPECT_NE(log.find(c.causa), std::string::npos) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    } else {
      EXPECT_NE(s.erro.find("Aviso: o log não foi escrito"), std::string::npos) << s.erro;
      EXPECT_FALSE(fs::exists(outra / "atualizador.log"));
    }
  }
  trava.reset();
  fs::remove_all(instalacao);
  EXPECT_TRUE(servidor.Requisicoes().empty());
}

// Behind a proxy that asks for Basic authentication (tinyproxy): a wrong password fails the run
// with the proxy's refusal as the cause, the right one gets the files; neither password is on
// any file afterwards (the install directory, the updater's notes and log, the desktop) nor in
// what the program printed.
TEST_F(CliAtualizar, PeloProxyComSenha) {
  using atualizador::teste::kSenhaProxy;
  using atualizador::teste::kUsuarioProxy;
  const atualizador::teste::ProxyDeTeste proxy(
      atualizador::teste::ProxyDeTeste::Autenticacao::Basic);
  // Loopback through the proxy: no no_proxy.
  OpcoesCli viaProxy = opcoes;
  std::erase_if(viaProxy.ambiente, [](const std::string& v) {
    return v.rfind("no_proxy=", 0) == 0 || v.rfind("NO_PROXY=", 0) == 0;
  });
  viaProxy.ambiente.insert(viaProxy.ambiente.end(), {"no_proxy=", "NO_PROXY="});
  std::string impresso;

  OpcoesCli errada = viaProxy;
  errada.ambiente.push_back("ATUALIZADOR_HTTP_PROXY=" + proxy.Url(kUsuarioProxy, "senha-errada"));
  ResultadoCli s = Atualizar({"--sem-icones"}, errada);
  impresso += s.saida + s.erro;
  EXPECT_EQ(s.codigo, 1) << s.erro;
  EXPECT_NE(s.erro.find("o proxy recusou as credenciais"), std::string::npos) << s.erro;
  EXPECT_TRUE(servidor.Requisicoes().empty());

  OpcoesCli certa = viaProxy;
  certa.ambiente.push_back("ATUALIZADOR_HTTP_PROXY=" + proxy.Url(kUsuarioProxy, kSenhaProxy));
  s = Atualizar({}, certa);
  impresso += s.saida + s.erro;
  EXPECT_EQ(s.codigo, 0) << s.erro;
  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "MZ executavel\n");
  EXPECT_NE(proxy.Log().find("GET " + servidor.Url()), std::string::npos);

  for (const char* senha : {kSenhaProxy, "senha-errada"}) {
    EXPECT_EQ(impresso.find(senha), std::string::npos) << senha;
    for (const auto& [nome, conteudo] : atualizador::teste::Retrato(base)) {
      EXPECT_EQ(conteudo.find(senha), std::string::npos) << nome << " guarda " << senha;
    }
  }
}

}  // namespace

// An interrupted run never leaves the workstation without its application.
class CliAtualizarInterrompido : public CliAtualizar {
 protected:
  void SetUp() override {
    CliAtualizar::SetUp();
    novo = "MZ" + std::string(400000, 'n');
    servidor.Publicar("download/vadadi/REZERODuzozi.exe", novo);
    // About 40 s for the whole file: the signal always comes while it is on its way.
    servidor.Comportamentos(
        R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "lento", "bytes_por_segundo": 10000}})");
    fs::create_directories(instalacao);
    Escrever(instalacao / "REZERODuzozi.exe", antigo);
    opcoes.quandoSinalizar = [this] { return EmTransferencia(); };
  }

  // The old executable is gone from its place and kept aside: the new one is on its way.
  bool EmTransferencia() const {
    if (fs::exists(instalacao / "REZERODuzozi.exe")) return false;
    return !Copias().empty();
  }

  // The kept executables, in the updater's folder.
  std::vector<std::string> Copias() const {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(instalacao / ".atualizador", ec)) {
      const std::string nome = e.path().filename().string();
      if (nome.size() > 9 && nome.compare(nome.size() - 9, 9, ".anterior") == 0) r.push_back(nome);
    }
    return r;
  }

  const std::string antigo = "MZ versao antiga";
  std::string novo;
};

TEST_F(CliAtualizarInterrompido, SigtermCancelaEDevolveOExecutavel) {
  opcoes.sinal = SIGTERM;
  const ResultadoCli s = Atualizar({"--sem-icones"}, opcoes);
  EXPECT_EQ(s.codigo, 1) << s.erro;
  EXPECT_NE(s.erro.find("Atualização cancelada."), std::string::npos) << s.erro;
  EXPECT_TRUE(Ler(instalacao / "REZERODuzozi.exe") == antigo) << "the old executable is not back";
  EXPECT_TRUE(Copias().empty());
  EXPECT_EQ(Nomes(instalacao), (std::vector<std::string>{".atualizador", "REZERODuzozi.exe"}));
}

TEST_F(CliAtualizarInterrompido, SigkillENaProximaExecucaoOExecutavelVolta) {
  opcoes.sinal = SIGKILL;
  const ResultadoCli morto = Atualizar({"--sem-icones"}, opcoes);
  EXPECT_EQ(morto.sinal, SIGKILL) << morto.erro;
  EXPECT_FALSE(fs::exists(instalacao / "REZERODuzozi.exe"));
  EXPECT_EQ(Copias().size(), 1u);

  // The next run finds the executable missing on the server; it still ends with the old one.
  servidor.Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "status", "codigo": 404}})");
  opcoes.sinal = 0;
  opcoes.quandoSinalizar = nullptr;
  const ResultadoCli s = Atualizar({"--sem-icones"}, opcoes);
  EXPECT_EQ(s.codigo, 1) << s.erro;
  EXPECT_TRUE(Ler(instalacao / "REZERODuzozi.exe") == antigo) << "the old executable is not back";
  EXPECT_TRUE(Copias().empty());
  EXPECT_EQ(Nomes(instalacao), (std::vector<std::string>{".atualizador", "REZERODuzozi.exe"}));
}

// A second run asks the server about every file, the executable included, and the server's
// "not modified" keeps what is installed; --completo fetches everything again.
TEST(CliAtualizarDeNovo, SoOQueMudouEBaixado) {
  const LayoutDeTeste layout(Publicacao(true, true));
  ServidorHttpTeste& servidor = layout.servidor();
  const fs::path instalacao = layout.instalacao();
  OpcoesCli opcoes;
  opcoes.ambiente = layout.Ambiente();

  ResultadoCli s = Atualizar({"--dlls", "--sem-icones"}, opcoes);
  ASSERT_EQ(s.codigo, 0) << s.erro;
  EXPECT_NE(s.erro.find("Resumo: 7 baixado(s), 0 retomado(s), 0 inalterado(s), 0 com falha"),
            std::string::npos)
      << s.erro;
  // Into a pipe the progress is plain lines: the run's (by files, without a manifest) as its
  // own line, and no control character at all.
  EXPECT_NE(s.erro.find("\n7 de 7 arquivos\n"), std::string::npos) << s.erro;
  EXPECT_EQ(std::ranges::count_if(s.erro, [](unsigned char c) { return c < 0x20 && c != '\n'; }), 0)
      << s.erro;

  servidor.LimparLog();
  s = Atualizar({"--dlls", "--sem-icones"}, opcoes);
  ASSERT_EQ(s.codigo, 0) << s.erro;
  EXPECT_NE(s.erro.find("Resumo: 0 baixado(s), 0 retomado(s), 7 inalterado(s), 0 com falha; 0 "
                        "bytes recebidos."),
            std::string::npos)
      << s.erro;
  const auto condicionais = servidor.Requisicoes();
  ASSERT_EQ(condicionais.size(), 7u);
  for (const auto& q : condicionais)
    EXPECT_FALSE(q.Cabecalho("If-Modified-Since").empty()) << q.caminho;
  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "MZ executavel\n");

  servidor.LimparLog();
  s = Atualizar({"--dlls", "--sem-icones", "--completo"}, opcoes);
  ASSERT_EQ(s.codigo, 0) << s.erro;
  EXPECT_NE(s.erro.find("Resumo: 7 baixado(s)"), std::string::npos) << s.erro;
  for (const auto& q : servidor.Requisicoes())
    EXPECT_TRUE(q.Cabecalho("If-Modified-Since").empty()) << q.caminho;
}

// A transfer cut mid-body leaves its part file and notes in the updater's folder, never beside the
// application's files; the next run resumes it and the part goes.
TEST(CliAtualizarDeNovo, ParteRetomadaFicaNaPastaDoAtualizador) {
  const LayoutDeTeste layout(Publicacao(true, true, std::string(300, 'x')));
  ServidorHttpTeste& servidor = layout.servidor();
  servidor.Comportamentos(R"({"//download/dll/libmysql.dll": {"acao": "cortar", "bytes": 100}})");
  const fs::path instalacao = layout.instalacao();
  OpcoesCli opcoes;
  opcoes.ambiente = layout.Ambiente();
  const std::vector<std::string> instalados = {".atualizador",   "REZERODuzozi.exe",
                                               "amcap.exe",      "dbxconnections.ini",
                                               "dbxdrivers.ini", "dbxmys.dll"};

  ResultadoCli s = Atualizar({"--dlls", "--sem-icones"}, opcoes);
  ASSERT_EQ(s.codigo, 1) << s.erro;
  EXPECT_EQ(Nomes(instalacao), instalados);
  EXPECT_EQ(Nomes(instalacao / ".atualizador"),
            (std::vector<std::string>{
                "REZERODuzozi.exe.baixado", "amcap.exe.baixado", "atualizacao.trava",
                "atualizador.log", "dbxconnections.ini.baixado", "dbxdrivers.ini.baixado",
                "dbxmys.dll.baixado", "libmysql.dll.parcial", "libmysql.dll.parcial.retomar"}));

  servidor.Comportamentos("{}");
  s = Atualizar({"--dlls", "--sem-icones"}, opcoes);
  ASSERT_EQ(s.codigo, 0) << s.erro;
  EXPECT_NE(s.erro.find("1 retomado(s)"), std::string::npos) << s.erro;
  auto todos = instalados;
  todos.insert(todos.end(), {"libeay32.dll", "libmysql.dll"});
  std::sort(todos.begin(), todos.end());
  EXPECT_EQ(Nomes(instalacao), todos);
  const auto apoio = Nomes(instalacao / ".atualizador");
  EXPECT_EQ(std::count_if(apoio.begin(), apoio.end(),
                          [](const std::string& n) { return n.find("parcial") != n.npos; }),
            0)
      << ::testing::PrintToString(apoio);
}

// One run at a time per install directory, and the commands that write a file there wait their
// turn too: while another holds the directory's lock each says so, exits 1 at once and leaves
// everything as it was.
TEST_F(CliAtualizar, OutraExecucaoEmAndamentoSaiComUmSemTocarEmNada) {
  fs::create_directories(instalacao / ".atualizador");
  Escrever(instalacao / "REZERODuzozi.exe", "MZ instalado");
  Escrever(instalacao / "Parametros.DAT", "antigo");
  atualizador::TravaDeArquivo outra;
  ASSERT_EQ(outra.Travar(instalacao / ".atualizador" / "atualizacao.trava"),
            atualizador::TravaDeArquivo::Situacao::Obtida);
  Escrever(instalacao / ".atualizador" / "atualizador.log", "");  // the refusal goes on record
  const auto antes = Nomes(instalacao / ".atualizador");

  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    std::string entrada;
  };
  const Caso casos[] = {
      {"atualizar", {"atualizar", "--sem-icones"}, ""},
      {"gravar", {"gravar", (instalacao / "Parametros.DAT").string()}, "IDEmpresa=1\n"},
      {"parametros", {"parametros", "--diretorio", instalacao.string(), "--sim"}, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    OpcoesCli o = opcoes;
    o.entrada = c.entrada;
    const ResultadoCli s = ExecutarCli(c.args, o);
    EXPECT_EQ(s.codigo, 1) << s.erro;
    EXPECT_NE(s.erro.find("Outra atualização está em andamento no diretório"), std::string::npos)
        << s.erro;
    EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "MZ instalado");
    EXPECT_EQ(Ler(instalacao / "Parametros.DAT"), "antigo");
    EXPECT_EQ(Nomes(instalacao),
              (std::vector<std::string>{".atualizador", "Parametros.DAT", "REZERODuzozi.exe"}));
    EXPECT_EQ(Nomes(instalacao / ".atualizador"), antes);
  }
  EXPECT_TRUE(servidor.Requisicoes().empty());

  // Once it is free, gravar writes.
  outra.Soltar();
  OpcoesCli o = opcoes;
  o.entrada = "IDEmpresa=1\n";
  EXPECT_EQ(ExecutarCli({"gravar", (instalacao / "Parametros.DAT").string()}, o).codigo, 0);
}
