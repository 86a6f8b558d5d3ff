// The Windows side of the platform functions, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ArquivoTemporario.h"
#include "ArquivosDeTeste.h"
#include "ConexaoMySQL.h"
#include "Configuracao.h"
#include "DiretorioTemporario.h"
#include "Plataforma.h"
#include "SegurancaDeTeste.h"
#include "Texto.h"

namespace atualizador {
namespace {

using teste::DefinirDacl;
using teste::NoWine;
using teste::UsuarioAtual;

using atualizador::teste::Escrever;
using atualizador::teste::Ler;

namespace fs = std::filesystem;
using teste::DiretorioTemporario;

// The test run sets ATUALIZADOR_TESTE_AMBIENTE before the program starts; a program entered
// through main has no _wenviron until _wgetenv is first called, so only the process's own
// environment block shows it.
TEST(VariaveisDoAmbiente, VeOAmbienteComQueOProgramaComecou) {
  const auto v = VariaveisDoAmbiente("ATUALIZADOR_TESTE_");
  ASSERT_EQ(v.count("ATUALIZADOR_TESTE_AMBIENTE"), 1u)
      << "a execução dos testes define ATUALIZADOR_TESTE_AMBIENTE";
  EXPECT_EQ(v.at("ATUALIZADOR_TESTE_AMBIENTE"), "Ação ç");
  for (const auto& [nome, valor] : v) EXPECT_EQ(nome.rfind("ATUALIZADOR_TESTE_", 0), 0u) << nome;
}

TEST(VariaveisDoAmbiente, VeMudancasFeitasPeloProprioProcesso) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"ATUALIZADOR_TESTE_NOVA", L"São Paulo"));
  EXPECT_EQ(VariaveisDoAmbiente("ATUALIZADOR_TESTE_").at("ATUALIZADOR_TESTE_NOVA"), "São Paulo");
  ASSERT_TRUE(SetEnvironmentVariableW(L"ATUALIZADOR_TESTE_NOVA", nullptr));
  EXPECT_EQ(VariaveisDoAmbiente("ATUALIZADOR_TESTE_").count("ATUALIZADOR_TESTE_NOVA"), 0u);
}

// Writes `texto` in place of `destino` through an ArquivoTemporario, through its handle.
void Gravar(const fs::path& destino, const std::string& texto) {
  ArquivoTemporario t(destino);
  std::error_code ec;
  ASSERT_TRUE(t.Criar(ec)) << ec.message();
  ASSERT_TRUE(t.Arquivo().Escrever(texto));
  t.Confirmar();
}

// The policy key under one root, removed with everything in it when the test ends.
class ChaveDePoliticaDeTeste {
 public:
  explicit ChaveDePoliticaDeTeste(
      HKEY raiz, const wchar_t* caminho = L"Software\\Policies\\ZELMOR\\Atualizador")
      : raiz_(raiz), caminho_(caminho) {
    RegDeleteTreeW(raiz_, caminho_);
    EXPECT_EQ(RegCreateKeyExW(raiz_, caminho_, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &chave_, nullptr),
              ERROR_SUCCESS);
  }
  ~ChaveDePoliticaDeTeste() {
    if (chave_ != nullptr) RegCloseKey(chave_);
    RegDeleteTreeW(raiz_, caminho_);
  }
  ChaveDePoliticaDeTeste(const ChaveDePoliticaDeTeste&) = delete;
  ChaveDePoliticaDeTeste& operator=(const ChaveDePoliticaDeTeste&) = delete;

  void Texto(const wchar_t* nome, const std::wstring& valor, DWORD tipo = REG_SZ) {
    ASSERT_EQ(RegSetValueExW(chave_, nome, 0, tipo, reinterpret_cast<const BYTE*>(valor.c_str()),
                             static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void Numero(const wchar_t* nome, DWORD valor) {
    ASSERT_EQ(RegSetValueExW(chave_, nome, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&valor),
                             sizeof valor),
              ERROR_SUCCESS);
  }
  void Binario(const wchar_t* nome) {
    const BYTE dados[] = {1, 2, 3};
    ASSERT_EQ(RegSetValueExW(chave_, nome, 0, REG_BINARY, dados, sizeof dados), ERROR_SUCCESS);
  }

 private:
  HKEY raiz_;
  const wchar_t* caminho_;
  HKEY chave_ = nullptr;
};

// The machine's policy first, the user's where the machine's says nothing (an empty machine
// value hides nothing), then the installer's own key; texts, expandable texts as written and
// numbers in decimal; other types left out. The settings read them before the environment.
TEST(ValoresDaPolitica, MaquinaAntesDoUsuarioEAntesDoInstaladorEDoAmbiente) {
  EXPECT_TRUE(ValoresDaPolitica().empty());
  ChaveDePoliticaDeTeste maquina(HKEY_LOCAL_MACHINE);
  ChaveDePoliticaDeTeste usuario(HKEY_CURRENT_USER);
  ChaveDePoliticaDeTeste instalador(HKEY_LOCAL_MACHINE, L"Software\\ZELMOR\\Atualizador");
  maquina.Texto(L"HttpTempoSemDados", L"");
  usuario.Texto(L"HttpTempoSemDados", L"45");
  instalador.Texto(L"HttpTempoSemDados", L"50");
  instalador.Texto(L"URLServidor", L"http://instalador.exemplo/");
  instalador.Texto(L"Database", L"banco-do-instalador");
  maquina.Texto(L"URLServidor", L"http://politica.exemplo/atualização/");
  usuario.Texto(L"URLServidor", L"http://usuario.exemplo/");
  usuario.Texto(L"Diretorio", L"D:\\%SISTEMA%\\ZELMOR Vadadi", REG_EXPAND_SZ);
  maquina.Numero(L"HttpTempoConexao", 12);
  maquina.Texto(L"HostName", L"");
  maquina.Binario(L"Database");

  const std::map<std::string, std::string> esperado = {
      {"Diretorio", "D:\\%SISTEMA%\\ZELMOR Vadadi"},
      {"HttpTempoConexao", "12"},
      {"HttpTempoSemDados", "45"},
      {"URLServidor", "http://politica.exemplo/atualização/"}};
  EXPECT_EQ(ValoresDaPolitica(), esperado);

  SetEnvironmentVariableW(L"ATUALIZADOR_URL_SERVIDOR", L"http://ambiente.exemplo/");
  SetEnvironmentVariableW(L"ATUALIZADOR_CENTRAL_HOSTNAME", L"ambiente-db");
  const Configuracao c = Configuracao::Carregar();
  SetEnvironmentVariableW(L"ATUALIZADOR_URL_SERVIDOR", nullptr);
  SetEnvironmentVariableW(L"ATUALIZADOR_CENTRAL_HOSTNAME", nullptr);
  EXPECT_EQ(c.URLServidor, "http://politica.exemplo/atualização/");
  EXPECT_EQ(c.Central.HostName, "ambiente-db");  // an empty policy value counts as unset
  EXPECT_EQ(c.Http.TempoConexao, 12);
  EXPECT_EQ(c.DiretorioInstalacao, "D:\\%SISTEMA%\\ZELMOR Vadadi");
  EXPECT_EQ(c.Http.TempoSemDados, 45);                   // the user's policy over the installer's
  EXPECT_EQ(c.Central.Database, "banco-do-instalador");  // the installer's where no policy is
  EXPECT_EQ(ValoresDaPoliticaDaMaquina().at("HttpTempoSemDados"), "");

  // The central password there is refused.
  usuario.Texto(L"Password", L"segredo");
  EXPECT_THROW(Configuracao::Carregar(), ErroConfiguracao);
}

TEST(ArquivoTemporarioWindows, PoeONovoNoLugarComOsAtributosDoAntigo) {
  DiretorioTemporario d;
  const fs::path destino = d.Caminho() / fs::path(u8"Parâmetros.DAT");
  Gravar(destino, "primeiro");  // no file in place yet
  EXPECT_EQ(Ler(destino), "primeiro");

  ASSERT_TRUE(SetFileAttributesW(destino.c_str(), FILE_ATTRIBUTE_HIDDEN));
  Gravar(destino, "segundo");
  EXPECT_EQ(Ler(destino), "segundo");
  EXPECT_NE(GetFileAttributesW(destino.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(d.Nomes(), std::vector<std::string>{"Parâmetros.DAT"});
}

TEST(ArquivoTemporarioWindows, FalhaSemMexerNoDestino) {
  DiretorioTemporario d;
  const fs::path diretorio = d.Caminho() / fs::path(u8"diretório");
  fs::create_directory(diretorio);
  Escrever(diretorio / "dentro", "x");
  {
    ArquivoTemporario t(diretorio);
    std::error_code ec;
    ASSERT_TRUE(t.Criar(ec)) << ec.message();
    ASSERT_TRUE(t.Arquivo().Escrever("novo"));
    EXPECT_THROW(t.Confirmar(), fs::filesystem_error);
  }
  EXPECT_EQ(Ler(diretorio / "dentro"), "x");
  EXPECT_EQ(d.Nomes(), std::vector<std::string>{"diretório"});
}

// A file's DACL as SDDL text (owner and group left out), and whether it is protected from
// inheritance. Empty text when it cannot be read.
struct Dacl {
  std::string sddl;
  bool protegida = false;
};

Dacl LerDacl(const fs::path& arquivo) {
  PSECURITY_DESCRIPTOR descritor = nullptr;
  Dacl r;
  if (GetNamedSecurityInfoW(arquivo.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descritor) != ERROR_SUCCESS) {
    return r;
  }
  SECURITY_DESCRIPTOR_CONTROL controle = 0;
  DWORD revisao = 0;
  GetSecurityDescriptorControl(descritor, &controle, &revisao);
  r.protegida = (controle & SE_DACL_PROTECTED) != 0;
  wchar_t* texto = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descritor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto, nullptr)) {
    const std::wstring w(texto);
    r.sddl = Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
    LocalFree(texto);
  }
  LocalFree(descritor);
  return r;
}

// Wine keeps no DACL of its own for a file: it derives one from the file's Unix mode (this user,
// SYSTEM, and Everyone for the "other" bits) and maps a DACL that is set back to a mode, with no
// protection flag. Under Wine the tests can tell only what the mode tells.
// The temporary file of a replacement is made for this user alone, whatever the directory hands
// down to its files (an install directory may let every user read them) and whatever the old
// file grants; once complete, it takes the old file's DACL in place of the old file.
TEST(ArquivoTemporarioWindows, DaclSoDoUsuarioAteSubstituirODoAntigo) {
  DiretorioTemporario d;
  // Every user may read what is made here, and so may the network's anonymous logon.
  DefinirDacl(d.Caminho(), L"D:P(A;OICI;FA;;;WD)(A;OICI;FR;;;AN)");
  const std::string usuario = UsuarioAtual();
  const fs::path legivel = d.Caminho() / "legivel.DAT";
  Escrever(legivel, "antigo");
  DefinirDacl(legivel, L"D:P(A;;FA;;;BA)(A;;FR;;;WD)");
  const std::string esperada =
      NoWine() ? "D:(A;;FA;;;SY)(A;;FA;;;" + usuario + ")" : "D:P(A;;FA;;;" + usuario + ")";
  const struct {
    const char* descricao;
    fs::path destino;
  } casos[] = {
      {"sem arquivo antigo", d.Caminho() / "falta.DAT"},
      {"antigo legível por todos", legivel},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    const Dacl antiga = fs::exists(c.destino) ? LerDacl(c.destino) : Dacl{esperada, !NoWine()};
    ArquivoTemporario t(c.destino);
    std::error_code ec;
    ASSERT_TRUE(t.Criar(ec)) << ec.message();
    const Dacl dacl = LerDacl(t.Caminho());
    EXPECT_EQ(dacl.sddl, esperada);
    if (!NoWine()) {
      EXPECT_TRUE(dacl.protegida);
    }
    ASSERT_TRUE(t.Arquivo().Escrever("novo"));
    t.Confirmar();
    const Dacl depois = LerDacl(c.destino);
    EXPECT_EQ(depois.sddl, antiga.sddl);
    EXPECT_EQ(depois.protegida, antiga.protegida);
    EXPECT_EQ(Ler(c.destino), "novo");
  }
}

// No MySQL client library beside the program: a Portuguese error that names where it must be.
TEST(ClienteMySQL, SemBibliotecaDizOndeElaDeveEstar) {
  ConexaoCentral conta;
  conta.HostName = "127.0.0.1:1";
  conta.Database = "d";
  conta.User_Name = "u";
  conta.Password = "p";
  conta.PasswordDefinida = true;
  ConexaoMySQL conexao(conta);
  try {
    conexao.Conectar();
    FAIL() << "conectou sem biblioteca cliente";
  } catch (const ErroBancoDados& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("não encontrada"), std::string::npos) << m;
    EXPECT_NE(m.find(Utf8DeCaminho(DiretorioDoExecutavel() / "libmariadb.dll")), std::string::npos)
        << m;
  }
  EXPECT_FALSE(conexao.Conectada());
}

}  // namespace
}  // namespace atualizador
