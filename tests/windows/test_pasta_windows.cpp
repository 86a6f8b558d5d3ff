// PastaSemLigacao on Windows, run under Wine: the folder held by its handle, the files reached
// through it and used through their own handles.
//
// Wine 8 cannot make symbolic links or junctions (its CreateSymbolicLinkW reports success and
// makes nothing): what a planted link meets is shown by the Linux tests only.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "ArquivosDeTeste.h"
#include "DiretorioTemporario.h"
#include "PastaSemLigacao.h"
#include "SegurancaDeTeste.h"
#include "Texto.h"

namespace atualizador {
namespace {

using teste::DefinirDacl;
using teste::NoWine;
using teste::UsuarioAtual;

using teste::DiretorioTemporario;
using teste::Escrever;
using teste::Ler;
namespace fs = std::filesystem;

// A folder to work in, open; closed before the temporary directory goes (an open folder cannot
// be removed).
struct Cena {
  DiretorioTemporario d;
  fs::path pasta = d.Caminho() / "pasta";
  PastaSemLigacao aberta;
  Cena() {
    fs::create_directory(pasta);
    std::error_code ec;
    aberta = PastaSemLigacao::Abrir(pasta, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
};

std::vector<std::string> Nomes(const PastaSemLigacao& pasta) {
  std::vector<std::string> nomes;
  for (const fs::path& n : pasta.Listar()) nomes.push_back(Utf8DeCaminho(n));
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// The SDDL text of a DACL read through an open handle, or of one to set on a path.
std::string DaclDe(HANDLE h) {
  PSECURITY_DESCRIPTOR descritor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                      nullptr, &descritor) != ERROR_SUCCESS) {
    return "?";
  }
  wchar_t* texto = nullptr;
  std::string r = "?";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descritor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto, nullptr)) {
    const std::wstring w(texto);
    r = Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
    LocalFree(texto);
  }
  LocalFree(descritor);
  return r;
}

TEST(PastaSemLigacaoWindows, AbrirSoPastaEASubpastaQueNaoEArquivo) {
  Cena cena;
  Escrever(cena.pasta / "arquivo", "x");
  std::error_code ec;
  EXPECT_FALSE(PastaSemLigacao::Abrir(cena.pasta / "arquivo", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
  EXPECT_FALSE(PastaSemLigacao::Abrir(cena.pasta / "ausente", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  for (const bool criar : {false, true}) {
    SCOPED_TRACE(criar ? "criando" : "sem criar");
    EXPECT_FALSE(cena.aberta.Subpasta("arquivo", criar, ec));
    EXPECT_EQ(ec, std::errc::not_a_directory);
    EXPECT_EQ(Ler(cena.pasta / "arquivo"), "x");
  }
  EXPECT_FALSE(cena.aberta.Subpasta("nova", false, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  const PastaSemLigacao nova = cena.aberta.Subpasta("nova", true, ec);
  ASSERT_TRUE(nova) << ec.message();
  EXPECT_TRUE(fs::is_directory(cena.pasta / "nova"));
  EXPECT_TRUE(nova.AindaEm(cena.pasta / "nova"));
  EXPECT_TRUE(cena.aberta.Subpasta("nova", true, ec)) << "a que já existe é aberta";
  // A separator at the end names the same folder.
  const PastaSemLigacao comBarra = PastaSemLigacao::Abrir(cena.pasta.wstring() + L"\\", ec);
  ASSERT_TRUE(comBarra) << ec.message();
  EXPECT_TRUE(comBarra.AindaEm(cena.pasta));
  EXPECT_FALSE(comBarra.AindaEm(cena.pasta / "nova"));
  EXPECT_FALSE(comBarra.AindaEm(cena.pasta / "arquivo"));
}

// The folder is held without FILE_SHARE_DELETE: while it is open nobody renames it away (and
// so puts nothing else under its name); once closed it can be.
TEST(PastaSemLigacaoWindows, PastaAbertaNaoERenomeada) {
  DiretorioTemporario d;
  const fs::path pasta = d.Caminho() / "pasta";
  const fs::path movida = d.Caminho() / "movida";
  fs::create_directory(pasta);
  std::error_code ec;
  PastaSemLigacao aberta = PastaSemLigacao::Abrir(pasta, ec);
  ASSERT_TRUE(aberta) << ec.message();
  EXPECT_FALSE(MoveFileW(pasta.c_str(), movida.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(aberta.AindaEm(pasta));
  EXPECT_TRUE(aberta.GravarTexto("estado", "x", ec)) << ec.message();
  aberta.Fechar();
  EXPECT_TRUE(MoveFileW(pasta.c_str(), movida.c_str()));
  EXPECT_EQ(Ler(movida / "estado"), "x");
}

TEST(PastaSemLigacaoWindows, ArquivoUsadoPelaPropriaAlca) {
  Cena cena;
  const fs::path caminho = cena.pasta / "parte";
  std::error_code ec;
  // Read while it is open by a reader that shares deletion, as every open here does: the
  // handles with DELETE access keep out those that do not (fopen, std::ifstream).
  const auto conteudo = [&cena] {
    std::error_code ec;
    return cena.aberta.LerTexto("parte", 100, ec).value_or("?");
  };
  ArquivoAberto f = cena.aberta.Criar("parte", ec);
  ASSERT_TRUE(f) << ec.message();
  EXPECT_FALSE(cena.aberta.Criar("parte", ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  ASSERT_TRUE(f.Escrever("0123456789"));
  EXPECT_EQ(f.Tamanho(), 10);
  ASSERT_TRUE(f.Truncar(4));
  ASSERT_TRUE(f.Escrever("ab")) << "depois de Truncar escreve-se no novo fim";
  EXPECT_TRUE(f.Sincronizar());
  EXPECT_EQ(conteudo(), "0123ab");
  EXPECT_EQ(Ler(caminho), "") << "fopen não compartilha a remoção";

  // A time of whole seconds, as std::filesystem reads it here, and one with a fraction, as the
  // handle reads it (FILETIME counts 100 ns).
  const auto inteiro = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                                std::chrono::hours(48));
  ASSERT_TRUE(f.DefinirModificacao(inteiro));
  EXPECT_LT(std::chrono::abs(fs::last_write_time(caminho) - inteiro), std::chrono::microseconds(1));
  const auto fracao = inteiro + std::chrono::microseconds(123457);
  ASSERT_TRUE(f.DefinirModificacao(fracao));
  EXPECT_LT(std::chrono::abs(f.Modificacao().value() - fracao), std::chrono::microseconds(1));
  EXPECT_LT(std::chrono::abs(cena.aberta.Consultar("parte").modificacao - fracao),
            std::chrono::microseconds(1));
  EXPECT_TRUE(f.Fechar());

  // Appending goes to the end; the size can still be set, and writing goes on at the new end.
  f = cena.aberta.AbrirEscrita("parte", true, ec);
  ASSERT_TRUE(f) << ec.message();
  ASSERT_TRUE(f.Escrever("XY"));
  EXPECT_EQ(conteudo(), "0123abXY");
  ASSERT_TRUE(f.Truncar(2));
  ASSERT_TRUE(f.Escrever("z"));
  EXPECT_TRUE(f.Fechar());
  EXPECT_EQ(Ler(caminho), "01z");

  // Not appending: from the start, the rest left as it is.
  f = cena.aberta.AbrirEscrita("parte", false, ec);
  ASSERT_TRUE(f) << ec.message();
  ASSERT_TRUE(f.Escrever("A"));
  EXPECT_TRUE(f.Fechar());
  EXPECT_EQ(Ler(caminho), "A1z");

  f = cena.aberta.AbrirLeitura("parte", ec);
  ASSERT_TRUE(f) << ec.message();
  char bloco[16];
  EXPECT_EQ(f.Ler(bloco, 2), 2);
  EXPECT_EQ(std::string(bloco, 2), "A1");
  // Handed to a stdio stream, the file goes on from where it was.
  std::FILE* fluxo = f.ParaFluxo("rb");
  ASSERT_NE(fluxo, nullptr);
  EXPECT_FALSE(f.Aberto());
  EXPECT_EQ(std::fread(bloco, 1, sizeof bloco, fluxo), 1u);
  EXPECT_EQ(bloco[0], 'z');
  EXPECT_EQ(std::fclose(fluxo), 0);

  const EntradaPasta e = cena.aberta.Consultar("parte");
  EXPECT_EQ(e.tipo, EntradaPasta::Tipo::Arquivo);
  EXPECT_EQ(e.tamanho, 3);
  EXPECT_EQ(e.ligacoes, 1u);
  EXPECT_EQ(cena.aberta.Consultar("ausente").tipo, EntradaPasta::Tipo::Nenhuma);
}

// What is created is for this user alone, whatever the folder hands down to its files.
TEST(PastaSemLigacaoWindows, CriadoSoParaOUsuario) {
  Cena cena;
  cena.aberta.Fechar();
  DefinirDacl(cena.pasta, L"D:P(A;OICI;FA;;;WD)(A;OICI;FR;;;AN)");
  std::error_code ec;
  cena.aberta = PastaSemLigacao::Abrir(cena.pasta, ec);
  ASSERT_TRUE(cena.aberta) << ec.message();
  const ArquivoAberto f = cena.aberta.Criar("novo", ec);
  ASSERT_TRUE(f) << ec.message();
  const std::string usuario = UsuarioAtual();
  EXPECT_EQ(DaclDe(reinterpret_cast<HANDLE>(f.Alca())),
            NoWine() ? "D:(A;;FA;;;SY)(A;;FA;;;" + usuario + ")" : "D:P(A;;FA;;;" + usuario + ")");
}

TEST(PastaSemLigacaoWindows, LerTextoSoDeArquivoComumDentroDoLimite) {
  Cena cena;
  fs::create_directory(cena.pasta / "subpasta");
  Escrever(cena.pasta / "grande", std::string(5000, 'x'));
  Escrever(cena.pasta / "pequeno", "versao 3\n");
  const struct {
    const char* nome;
    std::optional<std::string> texto;
    std::error_code erro;
  } casos[] = {
      {"pequeno", "versao 3\n", {}},
      {"ausente", std::nullopt, {}},
      {"grande", std::nullopt, std::make_error_code(std::errc::file_too_large)},
      {"subpasta", std::nullopt, std::make_error_code(std::errc::not_supported)},
      // A device's name in any folder is the device.
      {"NUL", std::nullopt, std::make_error_code(std::errc::not_supported)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(cena.aberta.LerTexto(c.nome, 4096, ec), c.texto);
    EXPECT_EQ(ec, c.erro) << ec.message();
  }
}

TEST(PastaSemLigacaoWindows, GravarTextoSubstituiSemDeixarTemporario) {
  Cena cena;
  Escrever(cena.pasta / "estado", "antigo");
  std::error_code ec;
  ASSERT_TRUE(cena.aberta.GravarTexto("estado", "novo", ec)) << ec.message();
  ASSERT_TRUE(cena.aberta.GravarTexto("outro", "primeiro", ec)) << ec.message();
  EXPECT_EQ(Ler(cena.pasta / "estado"), "novo");
  EXPECT_EQ(Ler(cena.pasta / "outro"), "primeiro");
  EXPECT_EQ(Nomes(cena.aberta), (std::vector<std::string>{"estado", "outro"}));
  // Over a folder it fails, the folder stays, and so does no temporary file.
  fs::create_directory(cena.pasta / "pasta");
  EXPECT_FALSE(cena.aberta.GravarTexto("pasta", "x", ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::is_directory(cena.pasta / "pasta"));
  EXPECT_EQ(Nomes(cena.aberta), (std::vector<std::string>{"estado", "outro", "pasta"}));
}

// The name of an open file taken by another file since: what names the open file refuses and
// the other file stays; while the name still holds it, both act on it.
TEST(PastaSemLigacaoWindows, ArquivoAbertoSoPeloNomeQueAindaOTem) {
  const struct {
    const char* operacao;
    std::function<bool(const PastaSemLigacao&, const ArquivoAberto&)> fazer;
    const char* sobraEm;  // where its bytes are afterwards, when it works
  } casos[] = {
      {"RenomearAberto",
       [](const PastaSemLigacao& p, const ArquivoAberto& f) {
         std::error_code ec;
         const bool ok = p.RenomearAberto(f, "temporario", p, "final", ec);
         EXPECT_EQ(ok, !ec);
         if (!ok) {
           EXPECT_EQ(ec, std::errc::operation_not_permitted);
         }
         return ok;
       },
       "final"},
      {"RemoverAberto",
       [](const PastaSemLigacao& p, const ArquivoAberto& f) {
         return p.RemoverAberto(f, "temporario");
       },
       nullptr},
  };
  for (const auto& c : casos) {
    for (const bool trocado : {true, false}) {
      SCOPED_TRACE(std::string(c.operacao) + (trocado ? ", nome trocado" : ", nome intacto"));
      Cena cena;
      std::error_code ec;
      ArquivoAberto f = cena.aberta.Criar("temporario", ec);
      ASSERT_TRUE(f) << ec.message();
      ASSERT_TRUE(f.Escrever("nosso"));
      if (trocado) {
        // The open file moved aside and another made under its name (Wine keeps the name of a
        // deleted file until its last handle closes, so it cannot be deleted and made anew).
        ASSERT_TRUE(
            MoveFileW((cena.pasta / "temporario").c_str(), (cena.pasta / "de lado").c_str()));
        Escrever(cena.pasta / "temporario", "outro");
      }
      EXPECT_EQ(c.fazer(cena.aberta, f), !trocado);
      EXPECT_TRUE(f.Fechar());
      if (trocado) {
        EXPECT_EQ(Ler(cena.pasta / "temporario"), "outro");
        EXPECT_EQ(Ler(cena.pasta / "de lado"), "nosso");
        EXPECT_FALSE(fs::exists(cena.pasta / "final"));
      } else {
        EXPECT_FALSE(fs::exists(cena.pasta / "temporario"));
        if (c.sobraEm != nullptr) {
          EXPECT_EQ(Ler(cena.pasta / c.sobraEm), "nosso");
        }
      }
    }
  }
}

TEST(PastaSemLigacaoWindows, RenomearERemoverEntrePastas) {
  Cena cena;
  std::error_code ec;
  const PastaSemLigacao a = cena.aberta.Subpasta("a", true, ec);
  const PastaSemLigacao b = cena.aberta.Subpasta("b", true, ec);
  ASSERT_TRUE(a && b);
  Escrever(cena.pasta / "a" / "x", "de a");
  Escrever(cena.pasta / "b" / "y", "antigo de b");
  fs::create_directory(cena.pasta / "b" / "pasta");
  EXPECT_TRUE(a.Renomear("x", b, "y", ec)) << ec.message();
  EXPECT_EQ(Ler(cena.pasta / "b" / "y"), "de a");
  EXPECT_TRUE(a.Listar().empty());
  EXPECT_FALSE(a.Renomear("x", b, "y", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(b.Renomear("y", b, "pasta", ec)) << "uma pasta não é substituída";
  EXPECT_TRUE(ec);
  EXPECT_EQ(Ler(cena.pasta / "b" / "y"), "de a");

  EXPECT_TRUE(b.Remover("y"));
  EXPECT_TRUE(b.Remover("y")) << "o que já não existe conta como removido";
  EXPECT_FALSE(b.Remover("pasta"));
  EXPECT_TRUE(fs::is_directory(cena.pasta / "b" / "pasta"));
  EXPECT_EQ(Nomes(b), std::vector<std::string>{"pasta"});
  EXPECT_EQ(b.Consultar("pasta").tipo, EntradaPasta::Tipo::Pasta);
}

// A second hard link is another name of the same file, maybe outside every folder of the
// program: such a file is read, never written.
TEST(PastaSemLigacaoWindows, ArquivoComOutraLigacaoNaoEAbertoParaEscrita) {
  Cena cena;
  Escrever(cena.pasta / "registro", "intocado");
  std::error_code ec;
  ASSERT_TRUE(cena.aberta.Vincular("registro", cena.aberta, "segundo", ec)) << ec.message();
  EXPECT_EQ(cena.aberta.Consultar("registro").ligacoes, 2u);
  EXPECT_FALSE(cena.aberta.Vincular("ausente", cena.aberta, "terceiro", ec));
  fs::create_directory(cena.pasta / "subpasta");
  EXPECT_FALSE(cena.aberta.Vincular("subpasta", cena.aberta, "terceiro", ec));
  EXPECT_EQ(ec, std::errc::not_supported);
  for (const char* nome : {"registro", "segundo"}) {
    for (const bool acrescentar : {true, false}) {
      SCOPED_TRACE(std::string(nome) + (acrescentar ? ", acrescentando" : ", do início"));
      EXPECT_FALSE(cena.aberta.AbrirEscrita(nome, acrescentar, ec));
      EXPECT_EQ(ec, std::errc::not_supported);
    }
  }
  EXPECT_TRUE(cena.aberta.AbrirLeitura("segundo", ec)) << ec.message();
  EXPECT_EQ(Ler(cena.pasta / "registro"), "intocado");
}

// Only single plain names: "..", a '\\', a drive, a root, a stream or a server would reach a
// file outside the folder, since a path joined to such a name leaves it (a drive or a root
// replaces the folder's path altogether). Every call refuses them, and nothing outside changes.
TEST(PastaSemLigacaoWindows, NomesQueSaemDaPastaSaoRecusados) {
  Cena cena;
  const fs::path fora = cena.d.Caminho() / "fora";
  fs::create_directory(fora);
  Escrever(fora / "vitima", "do administrador");
  Escrever(cena.pasta / "nosso", "nosso");
  const std::wstring absoluto = (fora / "vitima").wstring();
  const std::wstring semBarra = absoluto.substr(0, 2) + absoluto.substr(3);  // "C:dir\x"
  const std::vector<std::wstring> nomes = {L"..",
                                           L".",
                                           L"",
                                           L"..\\fora\\vitima",
                                           L"../fora/vitima",
                                           absoluto,
                                           semBarra,
                                           L"\\fora\\vitima",
                                           L"nosso:fluxo",
                                           L"\\\\?\\" + absoluto,
                                           std::wstring(L"nosso\0x", 7)};
  for (const std::wstring& nome : nomes) {
    SCOPED_TRACE(Utf16ParaUtf8(std::u16string(nome.begin(), nome.end())));
    std::error_code ec;
    EXPECT_FALSE(cena.aberta.Criar(nome, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(cena.aberta.AbrirLeitura(nome, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(cena.aberta.AbrirEscrita(nome, false, ec));
    EXPECT_FALSE(cena.aberta.AbrirParaMover(nome, ec));
    EXPECT_FALSE(cena.aberta.LerTexto(nome, 100, ec));
    EXPECT_FALSE(cena.aberta.GravarTexto(nome, "dela", ec));
    EXPECT_FALSE(cena.aberta.Consultar(nome).Existe());
    EXPECT_FALSE(cena.aberta.Subpasta(nome, true, ec));
    EXPECT_FALSE(cena.aberta.Renomear(nome, cena.aberta, L"tomado", ec));
    EXPECT_FALSE(cena.aberta.Renomear(L"nosso", cena.aberta, nome, ec));
    EXPECT_FALSE(cena.aberta.Vincular(L"nosso", cena.aberta, nome, ec));
    EXPECT_FALSE(cena.aberta.Remover(nome));
    EXPECT_EQ(Nomes(cena.aberta), std::vector<std::string>{"nosso"});
    EXPECT_EQ(teste::Retrato(fora),
              (std::map<std::string, std::string>{{"vitima", "do administrador"}}));
  }
}

}  // namespace
}  // namespace atualizador
