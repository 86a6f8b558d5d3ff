// The switch of a signed release on Windows, run under Wine: a file held open by another handle
// without FILE_SHARE_DELETE (as a running program holds its DLLs) cannot be moved aside, and the
// switch moves back what it had already moved; a switch left half-way is undone from its journal.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "Cripto.h"
#include "DiretorioTemporario.h"
#include "PastaSemLigacao.h"
#include "TransacaoInstalacao.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::Escrever;
using teste::Ler;

const std::vector<std::string> kNomes = {"REZERODuzozi.exe", "libmysql.dll", "dbxdrivers.ini"};

// The second process: the same program started with ATUALIZADOR_TESTE_SEGURAR naming a file.
// Before the tests run it opens that file without FILE_SHARE_DELETE, as a running program holds
// its libraries, signals the event ATUALIZADOR_TESTE_SEGURANDO and keeps the file until the event
// ATUALIZADOR_TESTE_SOLTAR is signalled; then it exits.
[[maybe_unused]] const bool kSegurador = [] {
  wchar_t caminho[MAX_PATH * 4];
  if (GetEnvironmentVariableW(L"ATUALIZADOR_TESTE_SEGURAR", caminho, MAX_PATH * 4) == 0) {
    return false;
  }
  HANDLE arquivo = CreateFileW(caminho, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE segurando = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"ATUALIZADOR_TESTE_SEGURANDO");
  HANDLE soltar = OpenEventW(SYNCHRONIZE, FALSE, L"ATUALIZADOR_TESTE_SOLTAR");
  if (arquivo == INVALID_HANDLE_VALUE || segurando == nullptr || soltar == nullptr) ExitProcess(2);
  SetEvent(segurando);
  WaitForSingleObject(soltar, 60000);
  CloseHandle(arquivo);
  ExitProcess(0);
  return true;
}();

// Holds `arquivo` open from another process while it lives.
class OutroProcessoSegura {
 public:
  explicit OutroProcessoSegura(const fs::path& arquivo) {
    segurando_ = CreateEventW(nullptr, TRUE, FALSE, L"ATUALIZADOR_TESTE_SEGURANDO");
    soltar_ = CreateEventW(nullptr, TRUE, FALSE, L"ATUALIZADOR_TESTE_SOLTAR");
    wchar_t programa[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, programa, MAX_PATH * 4);
    SetEnvironmentVariableW(L"ATUALIZADOR_TESTE_SEGURAR", arquivo.wstring().c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring linha = L"\"" + std::wstring(programa) + L"\"";
    iniciado_ = CreateProcessW(programa, linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi_) != 0;
    SetEnvironmentVariableW(L"ATUALIZADOR_TESTE_SEGURAR", nullptr);
    pronto_ = iniciado_ && WaitForSingleObject(segurando_, 30000) == WAIT_OBJECT_0;
  }
  ~OutroProcessoSegura() {
    SetEvent(soltar_);
    if (iniciado_) {
      WaitForSingleObject(pi_.hProcess, 30000);
      CloseHandle(pi_.hThread);
      CloseHandle(pi_.hProcess);
    }
    CloseHandle(segurando_);
    CloseHandle(soltar_);
  }
  bool Pronto() const { return pronto_; }

 private:
  HANDLE segurando_ = nullptr;
  HANDLE soltar_ = nullptr;
  PROCESS_INFORMATION pi_{};
  bool iniciado_ = false;
  bool pronto_ = false;
};

std::string Antigo(const std::string& nome) {
  return "MZ antigo " + nome;
}
std::string Novo(const std::string& nome) {
  return "MZ novo, maior, " + nome;
}

// An install directory with the old release and the new one staged, its folders open.
struct Cena {
  Cena() {
    fs::create_directories(instalacao / ".atualizador" / kPastaPreparo);
    fs::create_directories(instalacao / ".atualizador" / kPastaAnteriores);
    for (const std::string& n : kNomes) {
      Escrever(instalacao / n, Antigo(n));
      Escrever(instalacao / ".atualizador" / kPastaPreparo / NomeNoPreparo(n), Novo(n));
    }
    std::error_code ec;
    pasta = PastaSemLigacao::Abrir(instalacao, ec);
    apoio = pasta.Subpasta(".atualizador", false, ec);
    preparo = apoio.Subpasta(kPastaPreparo, false, ec);
    anteriores = apoio.Subpasta(kPastaAnteriores, false, ec);
    for (const std::string& n : kNomes) {
      const std::string bytes = Novo(n);
      itens.push_back({n, &pasta, fs::path(n), static_cast<std::int64_t>(bytes.size()),
                       CalcularSha256(bytes), std::nullopt});
    }
  }
  ~Cena() {
    anteriores.Fechar();
    preparo.Fechar();
    apoio.Fechar();
    pasta.Fechar();
  }
  std::map<std::string, std::string> Instalados() const {
    return teste::ArquivosInstalados(instalacao);
  }
  static std::map<std::string, std::string> Versao(std::string (*conteudo)(const std::string&)) {
    std::map<std::string, std::string> r;
    for (const std::string& n : kNomes) r[n] = conteudo(n);
    return r;
  }

  teste::DiretorioTemporario d;
  fs::path instalacao = d.Caminho() / "ZELMOR Vadadi";
  PastaSemLigacao pasta, apoio, preparo, anteriores;
  std::vector<ItemTroca> itens;
};

TEST(TransacaoWindows, ArquivoAbertoSemCompartilharExclusaoDesfazATroca) {
  Cena c;
  ResultadoTroca r;
  {
    // The second file of the switch, held by another process as a running program holds its
    // libraries.
    OutroProcessoSegura preso(c.instalacao / "libmysql.dll");
    ASSERT_TRUE(preso.Pronto());
    r = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens);
  }
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.causa.find("libmysql.dll"), std::string::npos) << r.causa;
  // All old, the first file (already switched) included; the new ones staged again.
  EXPECT_EQ(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_FALSE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
  for (const std::string& n : kNomes) {
    EXPECT_EQ(Ler(c.instalacao / ".atualizador" / kPastaPreparo / NomeNoPreparo(n)), Novo(n));
  }
  // Released: the same switch goes through.
  const ResultadoTroca depois = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens);
  EXPECT_TRUE(depois.ok) << depois.causa;
  EXPECT_EQ(c.Instalados(), Cena::Versao(Novo));
}

// Left half-way (the seam plays a process that died after the second file went aside): the next
// command settles it from the journal.
TEST(TransacaoWindows, TrocaAbandonadaDesfeitaPeloDiario) {
  Cena c;
  const GanchoTroca morrer = [](PassoTroca p, std::size_t i) {
    return p == PassoTroca::AntigoPostoDeLado && i == 1 ? DecisaoTroca::Abandonar
                                                        : DecisaoTroca::Seguir;
  };
  const ResultadoTroca r = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens, morrer);
  EXPECT_TRUE(r.abandonada);
  EXPECT_NE(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_TRUE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
  const auto avisos = RecuperarTroca(c.pasta, c.apoio).avisos;
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find("desfeita"), std::string::npos) << avisos[0];
  EXPECT_EQ(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_FALSE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
}

// A journal the local user wrote (every user may write the install directory, and so the
// updater's folder, on Windows), with her bytes among the files "moved aside": one naming a file
// outside the install directory by "..", a '\\', a drive, or a name of no plan, a file twice, or
// a size past the limit, is discarded as forged. Nothing moves: the root-only file outside keeps
// its bytes, nothing new appears beside it, the installed files stay.
TEST(TransacaoWindows, DiarioForjadoNaoMoveNada) {
  const std::string hex(64, 'a');
  struct Caso {
    const char* nome;
    std::string linha;   // after "arquivo "
    std::string deLado;  // the name of her bytes in "anteriores", when any
  };
  Cena c;
  const fs::path cofre = c.d.Caminho() / "cofre";
  fs::create_directory(cofre);
  Escrever(cofre / "segredo.conf", "do administrador");
  const std::string absoluto = (cofre / "segredo.conf").string();
  const std::vector<Caso> casos = {
      {"barra invertida", "4 " + hex + " 1 ..\\cofre\\segredo.conf", "..%5Ccofre%5Csegredo.conf"},
      {"barra", "4 " + hex + " 1 ../cofre/segredo.conf", "..%2Fcofre%2Fsegredo.conf"},
      {"abaixo do WhatsApp", "4 " + hex + " 1 WhatsApp/../../cofre/novo",
       "WhatsApp%2F..%2F..%2Fcofre%2Fnovo"},
      {"unidade", "4 " + hex + " 1 " + absoluto, ""},
      {"fora do plano", "4 " + hex + " 1 segredo.conf", "segredo.conf"},
      {"repetido", "4 " + hex + " 1 libmysql.dll\narquivo 4 " + hex + " 1 libmysql.dll", ""},
      {"tamanho enorme", "4294967296000 " + hex + " 1 libmysql.dll", ""},
  };
  const fs::path apoio = c.instalacao / ".atualizador";
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Escrever(apoio / kDiarioTroca, "troca 1\narquivo " + caso.linha + "\n");
    if (!caso.deLado.empty()) Escrever(apoio / kPastaAnteriores / caso.deLado, "dela");
    const ResultadoRecuperacao r = RecuperarTroca(c.pasta, c.apoio);
    ASSERT_EQ(r.avisos.size(), 1u);
    EXPECT_NE(r.avisos[0].find("forjado"), std::string::npos) << r.avisos[0];
    EXPECT_FALSE(r.pendente);
    EXPECT_FALSE(fs::exists(apoio / kDiarioTroca));
    EXPECT_EQ(teste::Retrato(cofre),
              (std::map<std::string, std::string>{{"segredo.conf", "do administrador"}}));
    EXPECT_EQ(c.Instalados(), Cena::Versao(Antigo));
    if (!caso.deLado.empty()) {
      EXPECT_EQ(Ler(apoio / kPastaAnteriores / caso.deLado), "dela");
    }
  }
}

// What is switched in is what was checked: a staged file rewritten after its check stops the
// switch before anything moves.
TEST(TransacaoWindows, ArquivoPreparadoMudadoParaATroca) {
  Cena c;
  const fs::path preparado =
      c.instalacao / ".atualizador" / kPastaPreparo / NomeNoPreparo("libmysql.dll");
  Escrever(preparado, "MZ dela, do mesmo tamanho?");
  const ResultadoTroca r = TrocarArquivos(c.apoio, c.preparo, c.anteriores, c.itens);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.causa.find("libmysql.dll"), std::string::npos) << r.causa;
  EXPECT_EQ(c.Instalados(), Cena::Versao(Antigo));
  EXPECT_FALSE(fs::exists(c.instalacao / ".atualizador" / kDiarioTroca));
}

}  // namespace
}  // namespace atualizador
