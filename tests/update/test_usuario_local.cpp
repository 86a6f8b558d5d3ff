// A local user who may write in the install directory, beside a run with a publisher key: links
// planted where the run keeps its own files, folders swapped for links while it runs, FIFOs and
// oversized files in place of its records. Whatever the user does, nothing outside the install
// directory changes and the run never hangs.
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ArquivosDeTeste.h"
#include "AssinaturasDeTeste.h"
#include "Atualizacao.h"
#include "Cripto.h"
#include "InteracaoTeste.h"
#include "LayoutDeTeste.h"
#include "ServidorHttpTeste.h"
#include "TransacaoInstalacao.h"
#include "TravaDaInstalacao.h"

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
  void FimDownloads() override {
    InteracaoTeste::FimDownloads();
    if (aoFimDownloads) std::exchange(aoFimDownloads, nullptr)();
  }
  std::function<void()> aoIniciar;
  // After the last file was fetched (and, staged, checked), before the switch.
  std::function<void()> aoFimDownloads;
  // Returns true once it has acted.
  std::function<bool(const std::string&)> aoArquivo;
};

// Runs `passos` in a child process that became the local user "nobody" (65534): true when it
// could and `passos` returned true.
bool ComoUsuarioLocal(const std::function<bool()>& passos) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    bool ok = false;
    try {
      ok = passos();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  int estado = 0;
  return waitpid(pid, &estado, 0) == pid && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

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

// The updater's folder is the running account's own. The install directory is the local user's
// to write: she renames root's folder aside and makes her own, or root's was left writable by
// others and she writes in it. Either way the folder is set aside (and kept, renamed) and made
// anew, with a line in the log, and nothing she put in it is used: neither a journal naming files
// of a root-only folder outside the install directory, her bytes "moved aside" for them, nor a
// staged file that passes the check and that she rewrites before the switch. For an update run
// and for a command that takes the directory's lock (gravar, parametros).
TEST_F(UsuarioLocal, PastaDoAtualizadorQueNaoEDaContaNaoEUsada) {
  if (geteuid() != 0) GTEST_SKIP() << "precisa rodar como root para trocar de usuário";
  const std::string dll = "libmysql.dll";
  const std::string publicado = "MZ publicado download/dll/" + dll;
  // Her journal: the root-only file replaced by her bytes and moved where she reads it, a new
  // file created beside it.
  const auto diario = [](const fs::path& pasta) {
    const std::string hex = Hexadecimal(CalcularSha256("dela"));
    fs::create_directories(pasta / kPastaAnteriores);
    Escrever(pasta / kDiarioTroca, "troca 1\narquivo 4 " + hex + " 1 ../fora/vitima\narquivo 4 " +
                                       hex + " 0 WhatsApp/../../fora/novo\n");
    for (const char* r : {"../fora/vitima", "WhatsApp/../../fora/novo"}) {
      Escrever(pasta / kPastaAnteriores / NomeNoPreparo(r), "dela");
    }
    return true;
  };
  // Her own folder, root's renamed aside.
  const auto pastaDela = [](UsuarioLocal& t, const std::function<bool(const fs::path&)>& encher) {
    return ComoUsuarioLocal([&] {
      fs::rename(t.apoio, fs::path(t.apoio) += "-do-root");
      fs::create_directory(t.apoio);
      return encher(t.apoio);
    });
  };
  struct Caso {
    const char* nome;
    bool comando;  // a command that takes the lock, instead of a run
    std::function<bool(UsuarioLocal&)> preparar;
  };
  const Caso casos[] = {
      {"diário na pasta dela, atualizar", false,
       [&](UsuarioLocal& t) { return pastaDela(t, diario); }},
      {"diário na pasta dela, gravar", true, [&](UsuarioLocal& t) { return pastaDela(t, diario); }},
      {"diário na pasta do root gravável por todos", false,
       [&](UsuarioLocal& t) {
         fs::permissions(t.apoio, fs::perms::all);
         return ComoUsuarioLocal([&] { return diario(t.apoio); });
       }},
      {"preparação dela reescrita depois de conferida", false,
       [&](UsuarioLocal& t) {
         t.interacao->aoFimDownloads = [&t, &dll] {
           // Every staged copy she can write: hers, wherever it went.
           ComoUsuarioLocal([&] {
             for (const auto& e : fs::directory_iterator(t.instalacao)) {
               std::error_code ec;
               const fs::path p = e.path() / kPastaPreparo / NomeNoPreparo(dll);
               if (fs::is_regular_file(p, ec) && ::access(p.c_str(), W_OK) == 0) {
                 Escrever(p, "MZ dela, sem assinatura.......");
               }
             }
             return true;
           });
         };
         return pastaDela(t, [&](const fs::path& p) {
           fs::create_directories(p / kPastaPreparo);
           Escrever(p / kPastaPreparo / kVersaoPreparo, "5\n");
           Escrever(p / kPastaPreparo / NomeNoPreparo(dll), publicado);
           return true;
         });
       }},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    NovoCaso("pasta" + std::to_string(++n));
    // Hers to write, its parents hers to cross; "fora" is root's alone.
    for (const fs::path& p : {layout.base(), instalacao.parent_path()}) {
      fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    }
    fs::permissions(instalacao, fs::perms::all);
    fs::permissions(fora, fs::perms::owner_all);
    const auto antes = Retrato(fora);
    ASSERT_TRUE(c.preparar(*this)) << "o usuário local não conseguiu preparar o caso";
    if (c.comando) {
      TravaDeArquivo trava;
      EXPECT_EQ(ReservarPastaDoArquivo((instalacao / "Parametros.DAT").string(), trava),
                std::nullopt);
    } else {
      const auto r = Rodar();
      EXPECT_EQ(r, ResultadoAtualizacao::Sucesso) << teste::NomeResultado(r);
      EXPECT_EQ(Ler(instalacao / dll), publicado);
      EXPECT_NE(Log().find("posta de lado"), std::string::npos) << Log();
    }
    EXPECT_EQ(Retrato(fora), antes);
    // Set aside, not deleted.
    int deLado = 0;
    for (const auto& e : fs::directory_iterator(instalacao)) {
      if (e.path().filename().string().starts_with(".atualizador.alheia.")) ++deLado;
    }
    EXPECT_EQ(deLado, 1);
  }
}

}  // namespace
}  // namespace atualizador
