// The update run and its download worker against servidor_http.py on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "ArquivosDeTeste.h"
#include "Atualizacao.h"
#include "BaixarEmSegundoPlano.h"
#include "GanchosDaExecucao.h"
#include "InteracaoTeste.h"
#include "LayoutDeTeste.h"
#include "PlanoAtualizacao.h"
#include "ServidorHttpTeste.h"
#include "TravaDaInstalacao.h"

namespace atualizador {
namespace {

using atualizador::teste::Escrever;
using atualizador::teste::Ler;

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using teste::InteracaoTeste;
using teste::LayoutDeTeste;
using teste::ServidorHttpTeste;

const std::string kErro =
    "Erro ao efetuar o download do aplicativo!\rPor favor, entre em contato com o suporte "
    "ZELMOR!\rObrigado,";

// The install layout, written out here independently of the product's own lists.
const std::vector<std::string> kDll = {"dbxdrivers.ini", "dbxconnections.ini", "dbxmys.dll",
                                       "libmysql.dll", "libeay32.dll"};
const std::vector<std::string> kRelease = {"cef_sandbox.lib",
                                           "chrome_elf.dll",
                                           "d3dcompiler_47.dll",
                                           "libcef.dll",
                                           "libcef.lib",
                                           "libEGL.dll",
                                           "libGLESv2.dll",
                                           "snapshot_blob.bin",
                                           "v8_context_snapshot.bin",
                                           "vk_swiftshader.dll",
                                           "vk_swiftshader_icd.json",
                                           "vulkan-1.dll"};
const std::vector<std::string> kResources = {"chrome_100_percent.pak", "chrome_200_percent.pak",
                                             "icudtl.dat", "Resiurces.txt", "resources.pak"};
const std::vector<std::string> kLocales = {
    "af.pak", "am.pak",  "ar.pak",    "bg.pak",    "bn.pak",     "ca.pak",    "cs.pak",    "da.pak",
    "de.pak", "el.pak",  "en-GB.pak", "en-US.pak", "es-419.pak", "es.pak",    "et.pak",    "fa.pak",
    "fi.pak", "fil.pak", "fr.pak",    "gu.pak",    "he.pak",     "hi.pak",    "hr.pak",    "hu.pak",
    "id.pak", "it.pak",  "ja.pak",    "kn.pak",    "ko.pak",     "lt.pak",    "lv.pak",    "ml.pak",
    "mr.pak", "ms.pak",  "nb.pak",    "nl.pak",    "pl.pak",     "pt-BR.pak", "pt-PT.pak", "ro.pak",
    "ru.pak", "sk.pak",  "sl.pak",    "sr.pak",    "sv.pak",     "sw.pak",    "ta.pak",    "te.pak",
    "th.pak", "tr.pak",  "uk.pak",    "ur.pak",    "vi.pak",     "zh-CN.pak", "zh-TW.pak"};

// One planned download: remote directory, name, local subdirectory ("", "WhatsApp",
// "WhatsApp/locales").
struct Download {
  std::string remoto;
  std::string nome;
  std::string local;
  std::string Caminho() const { return "/" + remoto + "/" + nome; }
};

std::vector<Download> Planejados(bool dlls, bool whatsapp) {
  std::vector<Download> r = {{"/download/vadadi", "REZERODuzozi.exe", ""}};
  if (dlls) {
    for (const auto& n : kDll) r.push_back({"/download/dll", n, ""});
    r.push_back({"/download", "amcap.exe", ""});
  }
  if (whatsapp) {
    r.push_back({"/download/vadadi", "ZODEZEVavodEze.exe", "WhatsApp"});
    for (const auto& n : kDll) r.push_back({"/download/dll", n, "WhatsApp"});
    for (const auto& n : kRelease) r.push_back({"/download/zapruntime/Release", n, "WhatsApp"});
    for (const auto& n : kResources) {
      r.push_back({"/download/zapruntime/Resources", n, "WhatsApp"});
    }
    for (const auto& n : kLocales) {
      r.push_back({"/download/zapruntime/Resources/locales", n, "WhatsApp/locales"});
    }
  }
  return r;
}

std::string Conteudo(const std::string& remoto, const std::string& nome) {
  // Executables and libraries start with the signature that the run checks.
  const bool executavel = nome.ends_with(".exe") || nome.ends_with(".dll");
  return std::string(executavel ? "MZ " : "") + "conteudo de " + remoto + "/" + nome + "\n";
}
std::string Conteudo(const Download& d) {
  return Conteudo(d.remoto, d.nome);
}

// What the application's folders hold: every entry below `dir` but directories (links
// included), relative, sorted; the updater's own folder is left out.
std::vector<std::string> Arvore(const fs::path& dir) {
  std::vector<std::string> r;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == dir / ".atualizador") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_directory() || it->is_symlink())
      r.push_back(fs::relative(it->path(), dir).string());
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The updater's own folder of the install directory `dir`: its names, sorted.
std::vector<std::string> Apoio(const fs::path& dir) {
  return teste::Nomes(dir / ".atualizador");
}

// After a run without notes or part files: the lock and the log.
const std::vector<std::string> kApoioBasico = {"atualizacao.trava", "atualizador.log"};

// One server for the whole program, serving every file of the layout.
class AmbienteHttp : public ::testing::Environment {
 public:
  void SetUp() override {
    LayoutDeTeste::Opcoes o;
    o.conteudo = [](const std::string& r, const std::string& n) { return Conteudo(r, n); };
    publicado = std::make_unique<LayoutDeTeste>(o);
    publicado->servidor().Publicar("outro/novo.exe", "MZ executavel redirecionado\n");
  }
  void TearDown() override { publicado.reset(); }
  static inline std::unique_ptr<LayoutDeTeste> publicado;
};

const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteHttp);

class Atualizacao : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor().Comportamentos("{}");
    servidor().LimparLog();
    desktop = layout.base() / "Area de Trabalho";
    fs::create_directories(desktop);
    setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
    instalacao = layout.instalacao();
    configuracao.URLServidor = servidor().Url();
    configuracao.Http.TempoConexao = 2;
    configuracao.Http.TempoSemDados = 1;
    opcoes.Path = instalacao.string();
  }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }

  static ServidorHttpTeste& servidor() { return AmbienteHttp::publicado->servidor(); }

  ResultadoAtualizacao Rodar() { return ExecutarAtualizacao(configuracao, interacao, opcoes); }

  std::vector<std::string> CaminhosPedidos() const {
    std::vector<std::string> r;
    for (const auto& q : servidor().Requisicoes()) r.push_back(q.caminho);
    return r;
  }

  static std::vector<std::string> Caminhos(const std::vector<Download>& ds) {
    std::vector<std::string> r;
    for (const auto& d : ds) r.push_back(d.Caminho());
    return r;
  }

  std::vector<std::string> Atalhos() const { return teste::Nomes(desktop); }

  // The run's end when downloads failed: no success, window open, buttons back.
  void EsperarFalha(ResultadoAtualizacao r) const {
    EXPECT_EQ(r, ResultadoAtualizacao::FalhaDownload);
    EXPECT_TRUE(interacao.Textos("Mensagem").empty());
    EXPECT_EQ(interacao.Textos("Fim"), std::vector<std::string>{"FalhaDownload"});
    EXPECT_TRUE(interacao.botoesHabilitados);
    EXPECT_FALSE(interacao.aguardeAberto);
  }

  LayoutDeTeste layout{servidor()};
  fs::path desktop;
  fs::path instalacao;
  Configuracao configuracao;
  OpcoesAtualizacao opcoes;
  InteracaoTeste interacao;
};

struct CasoOpcoes {
  const char* nome;
  bool dlls;
  bool whatsapp;
  bool icones;
  size_t downloads;
  std::vector<std::string> atalhos;
};

class AtualizacaoOpcoes : public Atualizacao, public ::testing::WithParamInterface<CasoOpcoes> {};

TEST_P(AtualizacaoOpcoes, InstalaNaOrdemELayoutCertos) {
  const CasoOpcoes& c = GetParam();
  opcoes.AtualizaDlls = c.dlls;
  opcoes.WhatsApp = c.whatsapp;
  opcoes.CriarIcones = c.icones;
  // An old executable is replaced and no copy of it stays behind.
  fs::create_directories(instalacao);
  Escrever(instalacao / "REZERODuzozi.exe", "versao antiga");

  EXPECT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);

  const auto planejados = Planejados(c.dlls, c.whatsapp);
  ASSERT_EQ(planejados.size(), c.downloads);
  const auto pedidos = servidor().Requisicoes();
  EXPECT_EQ(CaminhosPedidos(), Caminhos(planejados));

  // One request per file, each on a connection of its own, with the client's fixed headers.
  std::set<int> conexoes;
  for (const auto& q : pedidos) {
    EXPECT_EQ(q.linha, "GET " + q.caminho + " HTTP/1.1");
    EXPECT_EQ(q.Cabecalho("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(q.Cabecalho("Accept"), "text/html, */*");
    conexoes.insert(q.conexao);
  }
  EXPECT_EQ(conexoes.size(), pedidos.size());

  // Exactly the layout: every file where it belongs, holding the server's bytes, nothing else.
  std::vector<std::string> esperado;
  for (const auto& d : planejados) {
    const fs::path local = instalacao / d.local / d.nome;
    EXPECT_EQ(Ler(local), Conteudo(d)) << local;
    esperado.push_back((fs::path(d.local) / d.nome).string());
  }
  std::sort(esperado.begin(), esperado.end());
  EXPECT_EQ(Arvore(instalacao), esperado);
  EXPECT_EQ(Apoio(instalacao), kApoioBasico);
  // Only the layout's folders, and the updater's own one.
  std::vector<std::string> pastas;
  for (const auto& e : fs::recursive_directory_iterator(instalacao)) {
    if (e.is_directory()) pastas.push_back(fs::relative(e.path(), instalacao).string());
  }
  std::sort(pastas.begin(), pastas.end());
  EXPECT_EQ(pastas, c.whatsapp
                        ? (std::vector<std::string>{".atualizador", "WhatsApp", "WhatsApp/locales"})
                        : std::vector<std::string>{".atualizador"});

  std::vector<std::string> nomes;
  for (const auto& d : planejados) nomes.push_back(d.nome);
  EXPECT_EQ(interacao.Textos("Arquivo"), nomes);

  // The log of the run: every URL fetched, and the end.
  const std::string registro = Ler(instalacao / ".atualizador" / "atualizador.log");
  for (const auto& d : planejados) {
    EXPECT_NE(registro.find(servidor().Url() + d.Caminho().substr(1)), std::string::npos) << d.nome;
  }
  EXPECT_NE(registro.find("sucesso"), std::string::npos) << registro;
  EXPECT_EQ(Atalhos(), c.atalhos);
  EXPECT_TRUE(interacao.Textos("Erro").empty());

  // The run's frame: started with its planned count, the old executable deleted, downloads
  // over, success, the end.
  std::vector<teste::Evento> quadro;
  for (const auto& e : interacao.eventos) {
    if (e.tipo != "Arquivo") quadro.push_back(e);
  }
  const std::vector<teste::Evento> esperadoQuadro = {
      {"Inicio", std::to_string(c.downloads)},
      {"Excluindo", "1"},
      {"Excluindo", "0"},
      {"FimDownloads", ""},
      {"Beep", ""},
      {"Mensagem", "Download realizado com sucesso!"},
      {"Fim", "Sucesso"}};
  EXPECT_EQ(quadro, esperadoQuadro);
  ASSERT_EQ(interacao.fins.size(), planejados.size());
  for (size_t k = 0; k < planejados.size(); ++k) {
    EXPECT_EQ(interacao.fins[k].first.nome, planejados[k].nome);
    EXPECT_EQ(interacao.fins[k].first.numero, static_cast<int>(k + 1));
    EXPECT_EQ(interacao.fins[k].first.total, static_cast<int>(planejados.size()));
    EXPECT_TRUE(interacao.fins[k].second.Sucesso()) << interacao.fins[k].second.Causa;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Opcoes, AtualizacaoOpcoes,
    ::testing::Values(CasoOpcoes{"Nenhuma", false, false, false, 1, {}},
                      CasoOpcoes{"Padrao", false, false, true, 1, {"ZELMOR Vadadi.desktop"}},
                      CasoOpcoes{"Dlls", true, false, false, 7, {}},
                      CasoOpcoes{"WhatsApp", false, true, false, 79, {}},
                      CasoOpcoes{"Todas",
                                 true,
                                 true,
                                 true,
                                 85,
                                 {"Vídeo AMCap.desktop", "ZELMOR Vadadi.desktop",
                                  "ZELMOR WhatsApp.desktop"}}),
    [](const auto& info) { return std::string(info.param.nome); });

// The plan that the run walks, and that "atualizador-cli plano" prints for the demo and the
// benchmark, is the list above, for every combination of the options.
TEST(Plano, DescreveOsDownloadsNaOrdemDaExecucao) {
  for (const bool dlls : {false, true}) {
    for (const bool whatsapp : {false, true}) {
      const auto esperados = Planejados(dlls, whatsapp);
      const auto plano = PlanoAtualizacao(dlls, whatsapp);
      EXPECT_EQ(DownloadsPlanejados(plano), static_cast<int>(esperados.size()));
      std::string linhas;
      for (const auto& d : esperados) linhas += d.remoto + "|" + d.nome + "|" + d.local + "\n";
      EXPECT_EQ(DescreverPlano(plano), linhas) << dlls << whatsapp;
    }
  }
}

TEST_F(Atualizacao, FalhaNoTerceiroDriverParaALista) {
  opcoes.AtualizaDlls = true;
  servidor().Comportamentos(R"({"//download/dll/dbxmys.dll": {"acao": "status", "codigo": 404}})");

  EsperarFalha(Rodar());

  EXPECT_EQ(CaminhosPedidos(),
            (std::vector<std::string>{"//download/vadadi/REZERODuzozi.exe",
                                      "//download/dll/dbxdrivers.ini",
                                      "//download/dll/dbxconnections.ini",
                                      "//download/dll/dbxmys.dll", "//download/amcap.exe"}));
  EXPECT_EQ(interacao.Textos("Erro"), std::vector<std::string>{kErro});
  EXPECT_EQ(kErro.size(), 101u);
  EXPECT_FALSE(fs::exists(instalacao / "dbxmys.dll"));
  EXPECT_TRUE(fs::exists(instalacao / "amcap.exe"));
  EXPECT_EQ(Atalhos(), (std::vector<std::string>{"Vídeo AMCap.desktop", "ZELMOR Vadadi.desktop"}));
  EXPECT_TRUE(interacao.Textos("Beep").empty());
}

TEST_F(Atualizacao, FalhaDoExecutavelDoModuloParaOWhatsApp) {
  opcoes.WhatsApp = true;
  servidor().Comportamentos(
      R"({"//download/vadadi/ZODEZEVavodEze.exe": {"acao": "status", "codigo": 500}})");

  EsperarFalha(Rodar());

  EXPECT_EQ(CaminhosPedidos(), (std::vector<std::string>{"//download/vadadi/REZERODuzozi.exe",
                                                         "//download/vadadi/ZODEZEVavodEze.exe"}));
  EXPECT_EQ(interacao.Textos("Erro"), std::vector<std::string>{kErro});
  EXPECT_EQ(Arvore(instalacao), std::vector<std::string>{"REZERODuzozi.exe"});
  EXPECT_EQ(Atalhos(),
            (std::vector<std::string>{"ZELMOR Vadadi.desktop", "ZELMOR WhatsApp.desktop"}));
}

TEST_F(Atualizacao, RedirecionamentoESeguido) {
  opcoes.CriarIcones = false;
  servidor().Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "redirecionar", "para": "/outro/novo.exe"}})");

  EXPECT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "MZ executavel redirecionado\n");
  EXPECT_EQ(CaminhosPedidos(),
            (std::vector<std::string>{"//download/vadadi/REZERODuzozi.exe", "/outro/novo.exe"}));
}

// Failures of one file: the existing local file stays as it was, no temporary file is left, the
// fixed text is shown and the run fails.
struct CasoFalha {
  const char* nome;
  std::string comportamento;  // for //download/dll/dbxdrivers.ini
};

class AtualizacaoFalhas : public Atualizacao, public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(AtualizacaoFalhas, PreservaOArquivoExistente) {
  opcoes.AtualizaDlls = true;
  opcoes.CriarIcones = false;
  fs::create_directories(instalacao);
  Escrever(instalacao / "dbxdrivers.ini", "configuracao instalada");
  std::string comportamento = GetParam().comportamento;
  if (const auto p = comportamento.find("PORTA"); p != std::string::npos) {
    comportamento.replace(p, 5, std::to_string(servidor().porta()));
  }
  servidor().Comportamentos(R"({"//download/dll/dbxdrivers.ini": )" + comportamento + "}");

  EsperarFalha(Rodar());

  EXPECT_EQ(Ler(instalacao / "dbxdrivers.ini"), "configuracao instalada");
  EXPECT_EQ(interacao.Textos("Erro"), std::vector<std::string>{kErro});
  // The list stopped; the capture tool was still fetched; nothing half-written is left.
  EXPECT_EQ(Arvore(instalacao),
            (std::vector<std::string>{"REZERODuzozi.exe", "amcap.exe", "dbxdrivers.ini"}));
  for (const auto& q : servidor().Requisicoes()) {
    EXPECT_EQ(q.caminho.rfind("/download/dll/dbxconnections.ini"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Falhas, AtualizacaoFalhas,
    ::testing::Values(
        CasoFalha{"Status404", R"({"acao": "status", "codigo": 404})"},
        CasoFalha{"ConexaoCortada", R"({"acao": "cortar", "bytes": 5})"},
        CasoFalha{"ServidorMudo", R"({"acao": "travar"})"},
        CasoFalha{"RedirecionaParaFtp",
                  R"({"acao": "redirecionar", "para": "ftp://127.0.0.1:PORTA/x"})"},
        CasoFalha{"RedirecionaParaFile",
                  R"({"acao": "redirecionar", "para": "file:///etc/hostname"})"},
        CasoFalha{
            "RedirecionamentoSemFim",
            R"({"acao": "redirecionar", "para": "http://127.0.0.1:PORTA//download/dll/dbxdrivers.ini"})"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Atualizacao, ProxyDaConfiguracaoRecebeOPedido) {
  // The test server stands in for the proxy: it logs the request in absolute form.
  configuracao.URLServidor = "http://atualizacao.invalid/";
  configuracao.Http.Proxy = servidor().Url();
  opcoes.CriarIcones = false;

  EsperarFalha(Rodar());  // the stand-in answers 404 to a proxied request

  const auto pedidos = servidor().Requisicoes();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].linha,
            "GET http://atualizacao.invalid//download/vadadi/REZERODuzozi.exe HTTP/1.1");
}

TEST_F(Atualizacao, DiretorioLocalInexistenteNaoFazPedido) {
  ExecucaoDownloads execucao{
      .configuracao = configuracao, .frente = interacao, .totalPlanejado = 1};
  const fs::path ausente = layout.base() / "nao existe";

  EXPECT_FALSE(BaixarEmSegundoPlano(execucao, MontarPedido(configuracao, "/download/vadadi",
                                                           ausente.string(), "REZERODuzozi.exe")));

  EXPECT_EQ(interacao.Textos("Erro"), std::vector<std::string>{kErro});
  EXPECT_TRUE(servidor().Requisicoes().empty());
  EXPECT_FALSE(fs::exists(ausente));
}

TEST_F(Atualizacao, ProgressoAcordaAEsperaSemGirar) {
  const std::string grande(60000, 'x');
  servidor().Publicar("download/lento/arquivo.bin", grande);
  servidor().Comportamentos(
      R"({"//download/lento/arquivo.bin": {"acao": "lento", "bytes_por_segundo": 100000}})");
  fs::create_directories(instalacao);
  ExecucaoDownloads execucao{
      .configuracao = configuracao, .frente = interacao, .totalPlanejado = 1};

  EXPECT_TRUE(BaixarEmSegundoPlano(
      execucao, MontarPedido(configuracao, "/download/lento", instalacao.string(), "arquivo.bin")));

  EXPECT_EQ(Ler(instalacao / "arquivo.bin"), grande);
  EXPECT_GT(interacao.ultimoRecebido, 0);  // progress reached the wait window
  EXPECT_GT(interacao.despertares, 0);     // the worker woke the wait
  // A sleeping wait: a handful of wake-ups for a transfer of about 0.6 s, not a busy loop.
  EXPECT_LT(interacao.esperas, 100);
}

TEST_F(Atualizacao, ExecutavelQueNaoSaiNaoBuscaNada) {
  // A name taken by a non-empty directory cannot be deleted, as a running program on Windows.
  fs::create_directories(instalacao / "REZERODuzozi.exe" / "dentro");

  EXPECT_EQ(Rodar(), ResultadoAtualizacao::ExecutavelEmUso);

  EXPECT_TRUE(servidor().Requisicoes().empty());
  const std::vector<teste::Evento> esperado = {
      {"Inicio", "1"},
      {"Excluindo", "1"},
      {"Excluindo", "0"},
      {"Beep", ""},
      {"Mensagem",
       "Não foi possível deletar o aplicativo!\rCertifique-se dele não estar em execução!"},
      {"Fim", "ExecutavelEmUso"}};
  EXPECT_EQ(interacao.eventos, esperado);
  EXPECT_TRUE(Atalhos().empty());
  EXPECT_TRUE(fs::is_directory(instalacao / "REZERODuzozi.exe" / "dentro"));
}

TEST_F(Atualizacao, ExecutavelAntigoVoltaQuandoONovoFalha) {
  opcoes.CriarIcones = false;
  fs::create_directories(instalacao);
  Escrever(instalacao / "REZERODuzozi.exe", "versao antiga");
  servidor().Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "cortar", "bytes": 3}})");

  EsperarFalha(Rodar());

  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "versao antiga");
  EXPECT_EQ(Arvore(instalacao), std::vector<std::string>{"REZERODuzozi.exe"});
}

// A run killed while the new executable was on its way left only the kept copy: the next run
// puts it back first, and it is still there, byte for byte, when that run fails too. Copies
// kept by earlier versions beside the executable are found as well.
struct CasoCopia {
  const char* nome;
  const char* pasta;    // where the copies were left, below the install directory
  const char* prefixo;  // the start of their names
};

class AtualizacaoCopia : public Atualizacao, public ::testing::WithParamInterface<CasoCopia> {};

TEST_P(AtualizacaoCopia, DeUmaExecucaoInterrompidaVoltaNoInicio) {
  opcoes.CriarIcones = false;
  const fs::path pasta = instalacao / GetParam().pasta;
  fs::create_directories(pasta);
  const std::string prefixo = GetParam().prefixo;
  Escrever(pasta / (prefixo + "41.anterior"), "versao antiga");
  Escrever(pasta / (prefixo + "7.anterior"), "mais antiga");
  fs::last_write_time(pasta / (prefixo + "7.anterior"),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  servidor().Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "status", "codigo": 404}})");

  EsperarFalha(Rodar());

  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "versao antiga");
  EXPECT_EQ(Arvore(instalacao), std::vector<std::string>{"REZERODuzozi.exe"});
  EXPECT_EQ(Apoio(instalacao), kApoioBasico);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AtualizacaoCopia,
                         ::testing::Values(CasoCopia{"Atual", ".atualizador", "REZERODuzozi.exe."},
                                           CasoCopia{"Antigo", "", ".REZERODuzozi.exe."}),
                         [](const auto& info) { return std::string(info.param.nome); });

// Earlier versions left their notes, part files and log beside the application's files: the
// next run moves them into the updater's folder (where a resumable part and the notes go on
// serving) and the application's folders keep only the application.
TEST_F(Atualizacao, ArrumaOsArquivosDeVersoesAnteriores) {
  opcoes.CriarIcones = false;
  opcoes.WhatsApp = true;
  const fs::path w = instalacao / "WhatsApp";
  fs::create_directories(w / "locales");
  Escrever(instalacao / "REZERODuzozi.exe", "MZ instalado");
  Escrever(instalacao / "atualizador.log", "2020-01-01 00:00:00 registro antigo\n");
  Escrever(instalacao / ".REZERODuzozi.exe.baixado", "12 0\nSun, 06 Nov 1994 08:49:37 GMT\n");
  Escrever(instalacao / ".REZERODuzozi.exe.9.anterior", "MZ copia esquecida");
  Escrever(w / ".libcef.dll.parcial", "MZ metade");
  Escrever(w / ".libcef.dll.parcial.retomar", "http://outro/libcef.dll\n\"v1\"\n");
  Escrever(w / ".chrome_elf.dll.parcial", "MZ sem nota");
  Escrever(w / "locales" / ".af.pak.baixado", "3 0\nSun, 06 Nov 1994 08:49:37 GMT\n");
  Escrever(w / "locales" / ".Parametros.DAT.0123456789ab.parcial", "resto");
  // The WhatsApp module's executable fails, so the groups after it keep what they had.
  servidor().Comportamentos(
      R"({"//download/vadadi/ZODEZEVavodEze.exe": {"acao": "status", "codigo": 404}})");

  EsperarFalha(Rodar());

  EXPECT_EQ(Arvore(instalacao), std::vector<std::string>{"REZERODuzozi.exe"});
  EXPECT_EQ(Apoio(instalacao),
            (std::vector<std::string>{
                "WhatsApp%2Flibcef.dll.parcial", "WhatsApp%2Flibcef.dll.parcial.retomar",
                "WhatsApp%2Flocales%2Faf.pak.baixado", "atualizacao.trava", "atualizador.log"}));
  EXPECT_EQ(Ler(instalacao / ".atualizador" / "WhatsApp%2Flibcef.dll.parcial"), "MZ metade");
  const std::string registro = Ler(instalacao / ".atualizador" / "atualizador.log");
  EXPECT_EQ(registro.rfind("2020-01-01 00:00:00 registro antigo\n", 0), 0u) << registro;
  EXPECT_NE(registro.find("falha no download"), std::string::npos) << registro;
}

// Another run holds the directory: this one says so and touches nothing but the log, where the
// refusal goes on record in one line.
TEST_F(Atualizacao, OutraExecucaoNoMesmoDiretorioRecusaSemTocarEmNada) {
  fs::create_directories(instalacao / ".atualizador");
  Escrever(instalacao / "REZERODuzozi.exe", "MZ instalado");
  TravaDeArquivo outra;
  ASSERT_EQ(outra.Travar(instalacao / ".atualizador" / "atualizacao.trava"),
            TravaDeArquivo::Situacao::Obtida);

  EXPECT_EQ(Rodar(), ResultadoAtualizacao::EmAndamento);

  const std::vector<teste::Evento> esperado = {
      {"Erro", "Outra atualização está em andamento no diretório \"" + instalacao.string() +
                   "\"!\rAguarde o fim dela e tente de novo."},
      {"Fim", "EmAndamento"}};
  EXPECT_EQ(interacao.eventos, esperado);
  EXPECT_TRUE(servidor().Requisicoes().empty());
  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "MZ instalado");
  EXPECT_EQ(Apoio(instalacao), (std::vector<std::string>{"atualizacao.trava", "atualizador.log"}));
  const std::string log = Ler(instalacao / ".atualizador" / "atualizador.log");
  EXPECT_NE(log.find("atualização recusada antes de começar"), std::string::npos) << log;
  EXPECT_NE(log.find("Outra atualização está em andamento"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(Atalhos().empty());

  // Once the other lets go, a run goes ahead.
  outra.Soltar();
  InteracaoTeste depois;
  opcoes.CriarIcones = false;
  EXPECT_EQ(ExecutarAtualizacao(configuracao, depois, opcoes), ResultadoAtualizacao::Sucesso);
}

// The file put in place is what the disk holds: a flush that fails, or a file whose size on the
// disk is not what was received, fails the file and the kept executable goes back.
bool FlushQueFalha(ArquivoAberto&) {
  return false;
}
bool FlushQueEncurta(ArquivoAberto& arquivo) {
  return arquivo.Truncar(arquivo.Tamanho() - 1);
}

struct CasoDisco {
  const char* nome;
  bool (*sincronizar)(ArquivoAberto&);
  const char* causa;
};

class AtualizacaoDisco : public Atualizacao, public ::testing::WithParamInterface<CasoDisco> {};

TEST_P(AtualizacaoDisco, FalhaOArquivoEDevolveOAnterior) {
  opcoes.CriarIcones = false;
  fs::create_directories(instalacao);
  Escrever(instalacao / "REZERODuzozi.exe", "MZ versao antiga");
  GanchosDaExecucao ganchos;
  ganchos.sincronizar = GetParam().sincronizar;

  EsperarFalha(ExecutarAtualizacao(configuracao, interacao, opcoes, nullptr, ganchos));

  ASSERT_EQ(interacao.fins.size(), 1u);
  EXPECT_EQ(interacao.fins[0].second.Causa, GetParam().causa);
  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"), "MZ versao antiga");
  EXPECT_EQ(Arvore(instalacao), std::vector<std::string>{"REZERODuzozi.exe"});
  EXPECT_EQ(Apoio(instalacao), kApoioBasico);
}

INSTANTIATE_TEST_SUITE_P(
    Disco, AtualizacaoDisco,
    ::testing::Values(CasoDisco{"FlushFalha", FlushQueFalha,
                                "não foi possível gravar o arquivo no disco"},
                      CasoDisco{"TamanhoNoDiscoDiferente", FlushQueEncurta,
                                "o arquivo gravado no disco não tem o tamanho recebido"}),
    [](const auto& info) { return std::string(info.param.nome); });

// When the executable cannot be fetched, the kept one is back before the error dialog waits for
// the person: a kill while it waits leaves the application in place.
class InteracaoQueOlhaOExecutavel : public InteracaoTeste {
 public:
  explicit InteracaoQueOlhaOExecutavel(fs::path executavel) : executavel_(std::move(executavel)) {}
  void Erro(const std::string& texto) override {
    std::error_code ec;
    noDialogo.push_back(fs::is_regular_file(executavel_, ec) ? Ler(executavel_) : "(ausente)");
    InteracaoTeste::Erro(texto);
  }
  std::vector<std::string> noDialogo;

 private:
  fs::path executavel_;
};

TEST_F(Atualizacao, ExecutavelDeVoltaAntesDoDialogoDeErro) {
  opcoes.CriarIcones = false;
  fs::create_directories(instalacao);
  Escrever(instalacao / "REZERODuzozi.exe", "MZ versao antiga");
  servidor().Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "status", "codigo": 500}})");
  InteracaoQueOlhaOExecutavel i(instalacao / "REZERODuzozi.exe");

  EXPECT_EQ(ExecutarAtualizacao(configuracao, i, opcoes), ResultadoAtualizacao::FalhaDownload);

  EXPECT_EQ(i.Textos("Erro"), std::vector<std::string>{kErro});
  EXPECT_EQ(i.noDialogo, std::vector<std::string>{"MZ versao antiga"});
}

// Nothing is written through a link in the install directory: a directory of the layout that is
// a link is refused before anything is written, and what it points to stays as it was.
struct CasoLigacao {
  const char* nome;
  const char* ligacao;  // below the base directory; the install directory is "ZELMOR Vadadi"
};

class AtualizacaoLigacao : public Atualizacao, public ::testing::WithParamInterface<CasoLigacao> {};

TEST_P(AtualizacaoLigacao, DiretorioQueELinkERecusado) {
  opcoes.WhatsApp = true;
  const fs::path alvo = layout.base() / "outro lugar";
  fs::create_directories(alvo);
  Escrever(alvo / "intocado", "x");
  fs::create_directories(instalacao);
  const fs::path ligacao = layout.base() / GetParam().ligacao;
  if (ligacao == instalacao) fs::remove(instalacao);
  fs::create_directories(ligacao.parent_path());
  fs::create_directory_symlink(alvo, ligacao);

  EXPECT_EQ(Rodar(), ResultadoAtualizacao::DiretorioInvalido);

  const std::vector<teste::Evento> esperado = {
      {"Erro", "O diretório \"" + ligacao.string() +
                   "\" é um link simbólico ou junção!\rPor segurança, a atualização não grava "
                   "através dele."},
      {"Fim", "DiretorioInvalido"}};
  EXPECT_EQ(interacao.eventos, esperado);
  EXPECT_TRUE(servidor().Requisicoes().empty());
  EXPECT_EQ(teste::Nomes(alvo), std::vector<std::string>{"intocado"});
}

INSTANTIATE_TEST_SUITE_P(
    Ligacoes, AtualizacaoLigacao,
    ::testing::Values(CasoLigacao{"Instalacao", "ZELMOR Vadadi"},
                      CasoLigacao{"PastaDoAtualizador", "ZELMOR Vadadi/.atualizador"},
                      CasoLigacao{"WhatsApp", "ZELMOR Vadadi/WhatsApp"},
                      CasoLigacao{"Locales", "ZELMOR Vadadi/WhatsApp/locales"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A link put where a part file goes, to be written through (a fresh fetch) or appended through
// (with a note that makes it look resumable), reaches nothing: the file pointed to stays as it
// was and the download still gets done.
TEST_F(Atualizacao, ParcialQueELinkNaoEEscritoAtraves) {
  opcoes.CriarIcones = false;
  const fs::path apoio = instalacao / ".atualizador";
  fs::create_directories(apoio);
  const fs::path alvo = layout.base() / "arquivo do sistema";
  for (const bool comNota : {false, true}) {
    SCOPED_TRACE(comNota ? "com nota" : "sem nota");
    Escrever(alvo, "conteudo protegido");
    fs::remove(apoio / "REZERODuzozi.exe.parcial");
    fs::create_symlink(alvo, apoio / "REZERODuzozi.exe.parcial");
    if (comNota) {
      Escrever(apoio / "REZERODuzozi.exe.parcial.retomar",
               servidor().Url() + "/download/vadadi/REZERODuzozi.exe\n\"v1\"\n");
    }
    InteracaoTeste i;
    EXPECT_EQ(ExecutarAtualizacao(configuracao, i, opcoes), ResultadoAtualizacao::Sucesso);
    EXPECT_EQ(Ler(alvo), "conteudo protegido");
    EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"),
              "MZ conteudo de /download/vadadi/REZERODuzozi.exe\n");
    EXPECT_EQ(Apoio(instalacao), kApoioBasico);
  }
}

// A WhatsApp folder that cannot be made (a file holds its name): its first download fails with
// the usual dialog and the group stops; nothing is written elsewhere.
TEST_F(Atualizacao, PastaDoGrupoImpossivelFalhaComODialogo) {
  opcoes.CriarIcones = false;
  opcoes.WhatsApp = true;
  fs::create_directories(instalacao);
  Escrever(instalacao / "WhatsApp", "um arquivo com o nome da pasta");

  EsperarFalha(Rodar());

  EXPECT_EQ(interacao.Textos("Erro"), std::vector<std::string>{kErro});
  EXPECT_EQ(Ler(instalacao / "WhatsApp"), "um arquivo com o nome da pasta");
  EXPECT_EQ(Ler(instalacao / "REZERODuzozi.exe"),
            "MZ conteudo de /download/vadadi/REZERODuzozi.exe\n");
}

TEST_F(Atualizacao, CriaODiretorioDeUmNivel) {
  opcoes.CriarIcones = false;
  ASSERT_FALSE(fs::exists(instalacao));

  EXPECT_EQ(Rodar(), ResultadoAtualizacao::Sucesso);
  EXPECT_EQ(Arvore(instalacao), std::vector<std::string>{"REZERODuzozi.exe"});
}

TEST_F(Atualizacao, DiretorioSemPaiMostraErroSemTocarNosBotoes) {
  for (const std::string& path :
       {(layout.base() / "sem pai" / "ZELMOR Vadadi").string(), std::string()}) {
    InteracaoTeste i;
    opcoes.Path = path;
    EXPECT_EQ(ExecutarAtualizacao(configuracao, i, opcoes),
              ResultadoAtualizacao::DiretorioInvalido);
    const std::vector<teste::Evento> esperado = {
        {"Erro", "Não consigo criar o diretório \"" + path + "\" !"}, {"Fim", "DiretorioInvalido"}};
    EXPECT_EQ(i.eventos, esperado);
  }
  EXPECT_FALSE(fs::exists(layout.base() / "sem pai"));
  EXPECT_TRUE(servidor().Requisicoes().empty());
}

TEST_F(Atualizacao, SemServidorConfiguradoNadaETocado) {
  configuracao.URLServidor.clear();
  EXPECT_THROW(Rodar(), ErroConfiguracao);
  EXPECT_TRUE(interacao.eventos.empty());
  EXPECT_FALSE(fs::exists(instalacao));
}

// An exception that leaves the run still passes through the final block.
class InteracaoQueFalha : public InteracaoTeste {
 public:
  void FimDownloads() override {
    InteracaoTeste::FimDownloads();
    throw std::runtime_error("falha na janela");
  }
};

TEST_F(Atualizacao, ExcecaoPassaPeloBlocoFinal) {
  InteracaoQueFalha i;
  opcoes.CriarIcones = false;
  EXPECT_THROW(ExecutarAtualizacao(configuracao, i, opcoes), std::runtime_error);
  EXPECT_TRUE(i.botoesHabilitados);
  EXPECT_EQ(i.Textos("Inicio"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(i.Textos("Fim"), (std::vector<std::string>{"Interrompida"}));
  EXPECT_TRUE(i.Textos("Mensagem").empty());
}

TEST(AtualizacaoHttps, VerificaOCertificadoComACaDaConfiguracao) {
  DiretorioTemporario certificados;
  ASSERT_TRUE(teste::GerarCertificados(certificados.Caminho()));
  ServidorHttpTeste servidor(ServidorHttpTeste::Opcoes{certificados.Caminho() / "servidor.pem",
                                                       certificados.Caminho() / "servidor.key"});
  servidor.Publicar("download/vadadi/REZERODuzozi.exe", "MZ por https\n");
  DiretorioTemporario base;

  Configuracao configuracao;
  configuracao.URLServidor = servidor.Url();
  ASSERT_EQ(configuracao.URLServidor.rfind("https://", 0), 0u);
  configuracao.Http.TempoSemDados = 2;
  OpcoesAtualizacao opcoes;
  opcoes.Path = base.Caminho().string();
  opcoes.CriarIcones = false;

  // Without the test CA the server's certificate is refused.
  {
    InteracaoTeste interacao;
    EXPECT_EQ(ExecutarAtualizacao(configuracao, interacao, opcoes),
              ResultadoAtualizacao::FalhaDownload);
    EXPECT_EQ(interacao.Textos("Erro"), std::vector<std::string>{kErro});
    EXPECT_FALSE(fs::exists(base.Caminho() / "REZERODuzozi.exe"));
  }
  configuracao.Http.Ca = (certificados.Caminho() / "ca.pem").string();
  {
    InteracaoTeste interacao;
    EXPECT_EQ(ExecutarAtualizacao(configuracao, interacao, opcoes), ResultadoAtualizacao::Sucesso);
    EXPECT_EQ(Ler(base.Caminho() / "REZERODuzozi.exe"), "MZ por https\n");
  }
  const auto pedidos = servidor.Requisicoes();
  ASSERT_EQ(pedidos.size(), 1u);  // the refused handshake sent no request
  EXPECT_EQ(pedidos[0].linha, "GET //download/vadadi/REZERODuzozi.exe HTTP/1.1");
}

}  // namespace
}  // namespace atualizador
