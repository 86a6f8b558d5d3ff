// A local user who may write in the install directory, beside a run with a publisher key: links
// planted where the run keeps its own files, folders swapped for links while it runs, FIFOs and
// oversized files in place of its records. Whatever the user does, nothing outside the install
// directory changes and the run never hangs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ArquivosDeTeste.h"
#include "AssinaturasDeTeste.h"
#include "Atualizacao.h"
#include "InteracaoTeste.h"
#include "LayoutDeTeste.h"
#include "ServidorHttpTeste.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioTemporario;
using teste::Escrever;
using teste::InteracaoTeste;
using teste::Ler;
using teste::Retrato;

// The test front end, with the moments a local user acts at: the run's start (its folders open,
// its lock held) and each file's start.
class InteracaoComAtaque : public InteracaoTeste {
 public:
  void InicioExecucao(int total) override {
    InteracaoTeste::InicioExecucao(total);
    if (aoIniciar) std::exchange(aoIniciar, nullptr)();
  }
  void InicioArquivo(const ArquivoEmCurso& arquivo) override {
    InteracaoTeste::InicioArquivo(arquivo);
    if (aoArquivo && aoArquivo(arquivo.nome)) aoArquivo = nullptr;
  }
  std::function<void()> aoIniciar;
  // Returns true once it has acted.
  std::function<bool(const std::string&)> aoArquivo;
};

class UsuarioLocal : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    chaves = new teste::ParDeChaves(teste::GerarChaves(chavesDir().Caminho(), "editor"));
  }
  static void TearDownTestSuite() {
    delete chaves;
    chaves = nullptr;
  }
  static DiretorioTemporario& chavesDir() {
    static DiretorioTemporario d;
    return d;
  }

  void SetUp() override {
    layout.PublicarManifesto(*chaves, 5, 4102444800 /* 2100 */);
    configuracao.URLServidor = servidor.Url();
    configuracao.ChavePublica = chaves->Publica;
    configuracao.Http.TempoConexao = 2;
    configuracao.Http.TempoSemDados = 2;
    opcoes.AtualizaDlls = true;
    opcoes.WhatsApp = true;
    opcoes.CriarIcones = false;
  }

  // A fresh install directory, and outside it the files a local user would like the run to
  // write, read or delete for them.
  void NovoCaso(const std::string& nome) {
    const fs::path raiz = layout.base() / nome;
    instalacao = raiz / "ZELMOR Vadadi";
    apoio = instalacao / ".atualizador";
    fora = raiz / "fora";
    fs::create_directories(apoio);
    fs::create_directories(fora / "pasta");
    Escrever(instalacao / "REZERODuzozi.exe", "MZ instalado");
    Escrever(fora / "vitima", "conteúdo que só o administrador lê");
    Escrever(fora / "grande", std::string(1200 * 1024, 's'));
    Escrever(fora / "x.parcial", "parte de outro programa");
    Escrever(fora / "pasta" / "y.parcial.retomar", "nota de outro programa");
    opcoes.Path = instalacao.string();
    interacao = std::make_unique<InteracaoComAtaque>();
  }

  ResultadoAtualizacao Rodar() { return ExecutarAtualizacao(configuracao, *interacao, opcoes); }

  // Puts a link to `alvo` at `nome`, whatever was there.
  static void Ligar(const fs::path& nome, const fs::path& alvo) {
    fs::remove_all(nome);
    fs::create_symlink(alvo, nome);
  }
  // Moves a folder of the install directory aside and puts a link to `fora` at its name.
  void TrocarPorLigacao(const fs::path& pasta) {
    fs::rename(pasta, fs::path(pasta) += "-movida");
    fs::create_directory_symlink(fora, pasta);
  }

  std::string Log() const {
    for (const fs::path& p :
         {apoio / "atualizador.log", fs::path(apoio) += "-movida/atualizador.log"})
      if (fs::is_regular_file(fs::symlink_status(p))) return Ler(p);
    return {};
  }

  static inline teste::ParDeChaves* chaves = nullptr;
  // Every file of the plan published, "MZ publicado <path>".
  teste::LayoutDeTeste layout{[] {
    teste::LayoutDeTeste::Opcoes o;
    o.validadores = true;
    return o;
  }()};
  teste::ServidorHttpTeste& servidor = layout.servidor();
  fs::path instalacao, apoio, fora;
  Configuracao configuracao;
  OpcoesAtualizacao opcoes;
  std::unique_ptr<InteracaoComAtaque> interacao = std::make_unique<InteracaoComAtaque>();
};

// One row per place the run keeps a file of its own, or per folder it works in: the user's move
// before or during the run, and how the run ends. Outside the install directory nothing changes
// in any row.
TEST_F(UsuarioLocal, NadaForaDoDiretorioMuda) {
  struct Caso {
    const char* nome;
    std::function<void(UsuarioLocal&)> preparar;
    ResultadoAtualizacao esperado;
  };
  const std::string exe = "REZERODuzozi.exe";
  const Caso casos[] = {
      {"temporário do manifesto instalado",
       [](UsuarioLocal& t) { Ligar(t.apoio / "manifesto.instalado.tmp", t.fora / "vitima"); },
       ResultadoAtualizacao::Sucesso},
      {"manifesto instalado",
       [](UsuarioLocal& t) { Ligar(t.apoio / "manifesto.instalado", t.fora / "vitima"); },
       ResultadoAtualizacao::Sucesso},
      {"manifesto instalado para /dev/zero",
       [](UsuarioLocal& t) { Ligar(t.apoio / "manifesto.instalado", "/dev/zero"); },
       ResultadoAtualizacao::Sucesso},
      {"versão aceita",
       [](UsuarioLocal& t) { Ligar(t.apoio / "manifesto.versao", t.fora / "vitima"); },
       ResultadoAtualizacao::ManifestoRecusado},
      {"registro", [](UsuarioLocal& t) { Ligar(t.apoio / "atualizador.log", t.fora / "vitima"); },
       ResultadoAtualizacao::Sucesso},
      {"parte",
       [&](UsuarioLocal& t) {
         Ligar(t.apoio / (exe + ".parcial"), t.fora / "vitima");
         Escrever(t.apoio / (exe + ".parcial.retomar"),
                  t.servidor.Url() + "/download/vadadi/" + exe + "\n\"v1\"\n");
       },
       ResultadoAtualizacao::Sucesso},
      {"nota de retomada",
       [&](UsuarioLocal& t) {
         Escrever(t.apoio / (exe + ".parcial"), "MZ");
         Ligar(t.apoio / (exe + ".parcial.retomar"), t.fora / "vitima");
       },
       ResultadoAtualizacao::Sucesso},
      {"nota do baixado",
       [](UsuarioLocal& t) { Ligar(t.apoio / "libmysql.dll.baixado", t.fora / "vitima"); },
       ResultadoAtualizacao::Sucesso},
      // The stale part clean-up runs after the start: the updater's folder swapped by then.
      {"pasta do atualizador trocada no início",
       [](UsuarioLocal& t) {
         Escrever(t.apoio / "velho.parcial", "sem nota");
         t.interacao->aoIniciar = [&t] { t.TrocarPorLigacao(t.apoio); };
       },
       ResultadoAtualizacao::Sucesso},
      {"pasta do atualizador trocada durante a execução",
       [](UsuarioLocal& t) {
         t.interacao->aoArquivo = [&t](const std::string& nome) {
           if (nome != "dbxmys.dll") return false;
           t.TrocarPorLigacao(t.apoio);
           return true;
         };
       },
       ResultadoAtualizacao::Sucesso},
      {"locales trocada durante a execução",
       [](UsuarioLocal& t) {
         t.interacao->aoArquivo = [&t](const std::string& nome) {
           if (nome != "am.pak") return false;
           t.TrocarPorLigacao(t.instalacao / "WhatsApp" / "locales");
           return true;
         };
       },
       ResultadoAtualizacao::FalhaDownload},
      // A log over its limit is trimmed: a link renamed over it between two lines must not
      // bring half of the file it points to into a log every user reads.
      {"registro trocado entre duas linhas",
       [](UsuarioLocal& t) {
         t.interacao->aoArquivo = [&t](const std::string& nome) {
           if (nome != "dbxmys.dll") return false;
           Ligar(t.apoio / "atualizador.log", t.fora / "grande");
           return true;
         };
       },
       ResultadoAtualizacao::Sucesso},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    NovoCaso("caso" + std::to_string(++n));
    const auto antes = Retrato(fora);
    c.preparar(*this);
    const auto r = Rodar();
    EXPECT_EQ(r, c.esperado) << teste::NomeResultado(r);
    EXPECT_EQ(Retrato(fora), antes);
    EXPECT_EQ(Log().find("sssssssss"), std::string::npos) << "o registro trouxe o arquivo de fora";
    if (c.esperado == ResultadoAtualizacao::Sucesso) {
      EXPECT_EQ(Ler(instalacao / exe), "MZ publicado download/vadadi/" + exe);
    } else {
      EXPECT_TRUE(fs::is_regular_file(instalacao / exe));
    }
  }
}

// A FIFO (which would block an open for reading until a writer comes) and a file far over the
// record's size in place of each record the run reads: the run goes on as if it were missing and
// says so in the log; only the accepted version keeps refusing, as for any damaged record.
TEST_F(UsuarioLocal, FifoOuArquivoEnormeNoLugarDeUmRegistro) {
  struct Caso {
    const char* arquivo;
    ResultadoAtualizacao esperado;
  };
  const Caso casos[] = {
      {"manifesto.instalado", ResultadoAtualizacao::Sucesso},
      {"REZERODuzozi.exe.baixado", ResultadoAtualizacao::Sucesso},
      {"libmysql.dll.parcial.retomar", ResultadoAtualizacao::Sucesso},
      {"manifesto.versao", ResultadoAtualizacao::ManifestoRecusado},
  };
  int n = 0;
  for (const Caso& c : casos) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(c.arquivo) + (fifo ? " FIFO" : " enorme"));
      NovoCaso("registro" + std::to_string(++n));
      const fs::path p = apoio / c.arquivo;
      if (fifo) {
        ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
      } else {
        // Sparse: it claims far more than any record, without taking the disk.
        Escrever(p, "");
        fs::resize_file(p, std::uintmax_t{3} << 30);
      }
      if (std::string(c.arquivo).ends_with(".retomar"))
        Escrever(apoio / "libmysql.dll.parcial", "MZ");
      EXPECT_EQ(Rodar(), c.esperado);
      if (c.esperado == ResultadoAtualizacao::ManifestoRecusado) {
        ASSERT_FALSE(interacao->Textos("Erro").empty());
        EXPECT_NE(interacao->Textos("Erro")[0].find("está danificado"), std::string::npos);
        continue;
      }
      EXPECT_EQ(Ler(instalacao / "libmysql.dll"), "MZ publicado download/dll/libmysql.dll");
      EXPECT_NE(Log().find(" de lado: "), std::string::npos) << Log();
    }
  }
}

}  // namespace
}  // namespace atualizador
