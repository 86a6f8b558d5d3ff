#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ArquivosDeTeste.h"
#include "DiretorioTemporario.h"
#include "PastaSemLigacao.h"

using namespace atualizador;
using atualizador::teste::DiretorioTemporario;
using atualizador::teste::Escrever;
using atualizador::teste::Ler;
namespace fs = std::filesystem;

namespace {

// A folder to work in and, outside it, a victim file that a link planted in the folder points
// to: no operation of the folder may change the victim.
struct Cena {
  DiretorioTemporario d;
  fs::path pasta = d.Caminho() / "pasta";
  fs::path vitima = d.Caminho() / "vitima";
  PastaSemLigacao aberta;
  Cena() {
    fs::create_directory(pasta);
    Escrever(vitima, "da vítima");
    std::error_code ec;
    aberta = PastaSemLigacao::Abrir(pasta, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  void Plantar(const char* nome) { fs::create_symlink(vitima, pasta / nome); }
};

}  // namespace

TEST(PastaSemLigacao, PastaQueELigacaoERecusada) {
  DiretorioTemporario d;
  fs::create_directory(d.Caminho() / "real");
  fs::create_directory_symlink(d.Caminho() / "real", d.Caminho() / "ligacao");
  std::error_code ec;
  EXPECT_FALSE(PastaSemLigacao::Abrir(d.Caminho() / "ligacao", ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(PastaSemLigacao::Abrir(d.Caminho() / "ligacao/", ec))
      << "a barra no fim segue a ligação";
  const auto base = PastaSemLigacao::Abrir(d.Caminho(), ec);
  ASSERT_TRUE(base);
  EXPECT_FALSE(base.Subpasta("ligacao", true, ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(base.Subpasta("real", false, ec));
  EXPECT_TRUE(base.Subpasta("nova", true, ec));
  EXPECT_TRUE(fs::is_directory(d.Caminho() / "nova"));
  Escrever(d.Caminho() / "arquivo", "x");
  EXPECT_FALSE(base.Subpasta("arquivo", true, ec));
}

// One row per operation that takes a name: with a link planted at that name, the operation
// fails or works on the link itself, and the victim outside the folder stays as it was.
TEST(PastaSemLigacao, LigacaoPlantadaNuncaESeguida) {
  struct Caso {
    const char* operacao;
    std::function<bool(const PastaSemLigacao&)> fazer;
  };
  const Caso casos[] = {
      {"Criar",
       [](const PastaSemLigacao& p) {
         std::error_code ec;
         auto f = p.Criar("alvo", ec);
         return f && f.Escrever("invasão");
       }},
      {"AbrirLeitura",
       [](const PastaSemLigacao& p) {
         std::error_code ec;
         return p.AbrirLeitura("alvo", ec).Aberto();
       }},
      {"AbrirEscrita para acrescentar",
       [](const PastaSemLigacao& p) {
         std::error_code ec;
         auto f = p.AbrirEscrita("alvo", true, ec);
         return f && f.Escrever("invasão");
       }},
      {"AbrirEscrita do início",
       [](const PastaSemLigacao& p) {
         std::error_code ec;
         auto f = p.AbrirEscrita("alvo", false, ec);
         return f && f.Truncar(0);
       }},
      {"LerTexto",
       [](const PastaSemLigacao& p) {
         std::error_code ec;
         return p.LerTexto("alvo", 1 << 20, ec).has_value();
       }},
      {"Vincular",
       [](const PastaSemLigacao& p) {
         std::error_code ec;
         return p.Vincular("alvo", p, "copia", ec);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.operacao);
    Cena cena;
    cena.Plantar("alvo");
    EXPECT_FALSE(c.fazer(cena.aberta));
    EXPECT_EQ(Ler(cena.vitima), "da vítima");
    EXPECT_FALSE(fs::exists(cena.pasta / "copia"));
  }
  // What takes the name's place replaces the link, never writes through it.
  for (const bool porTexto : {true, false}) {
    Cena cena;
    cena.Plantar("alvo");
    std::error_code ec;
    if (porTexto) {
      EXPECT_TRUE(cena.aberta.GravarTexto("alvo", "novo", ec)) << ec.message();
    } else {
      auto f = cena.aberta.Criar("novo", ec);
      ASSERT_TRUE(f.Escrever("novo"));
      EXPECT_TRUE(cena.aberta.Renomear("novo", cena.aberta, "alvo", ec));
    }
    EXPECT_FALSE(fs::is_symlink(cena.pasta / "alvo"));
    EXPECT_EQ(Ler(cena.pasta / "alvo"), "novo");
    EXPECT_EQ(Ler(cena.vitima), "da vítima");
    EXPECT_EQ(cena.aberta.Listar().size(), 1u) << "nenhum temporário fica";
  }
  // Removing the link removes the link.
  Cena cena;
  cena.Plantar("alvo");
  EXPECT_EQ(cena.aberta.Consultar("alvo").tipo, EntradaPasta::Tipo::Ligacao);
  EXPECT_TRUE(cena.aberta.Remover("alvo"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cena.pasta / "alvo")));
  EXPECT_EQ(Ler(cena.vitima), "da vítima");
}

// The folder swapped for a link after it was opened: the handle still reaches the folder it
// opened, never the link's target.
TEST(PastaSemLigacao, PastaTrocadaDepoisDeAbertaNaoMandaParaFora) {
  Cena cena;
  const fs::path outra = cena.d.Caminho() / "outra";
  fs::create_directory(outra);
  fs::rename(cena.pasta, cena.d.Caminho() / "movida");
  fs::create_directory_symlink(outra, cena.pasta);
  EXPECT_FALSE(cena.aberta.AindaEm(cena.pasta));
  std::error_code ec;
  EXPECT_TRUE(cena.aberta.GravarTexto("estado", "x", ec));
  EXPECT_TRUE(fs::is_empty(outra));
  EXPECT_EQ(Ler(cena.d.Caminho() / "movida" / "estado"), "x");
}

// The name of an open file taken by another file: the renames and removals that name the open
// file refuse, and the other file stays.
TEST(PastaSemLigacao, ArquivoAbertoTrocadoNaoERenomeadoNemRemovido) {
  Cena cena;
  std::error_code ec;
  auto f = cena.aberta.Criar("temporario", ec);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.Escrever("nosso"));
  fs::remove(cena.pasta / "temporario");
  cena.Plantar("temporario");
  EXPECT_FALSE(cena.aberta.RenomearAberto(f, "temporario", cena.aberta, "final", ec));
  EXPECT_EQ(ec, std::errc::operation_not_permitted);
  EXPECT_FALSE(fs::exists(fs::symlink_status(cena.pasta / "final")));
  EXPECT_FALSE(cena.aberta.RemoverAberto(f, "temporario"));
  EXPECT_TRUE(fs::is_symlink(cena.pasta / "temporario"));
  EXPECT_EQ(Ler(cena.vitima), "da vítima");
}

// What a state file must be to be read: a regular file within the cap. A FIFO opens without
// waiting for a writer and is refused; so is a device, a folder, and a file over the cap.
TEST(PastaSemLigacao, LerTextoSoDeArquivoComumDentroDoLimite) {
  Cena cena;
  ASSERT_EQ(::mkfifo((cena.pasta / "fifo").c_str(), 0600), 0);
  fs::create_directory(cena.pasta / "pasta");
  fs::create_symlink("/dev/zero", cena.pasta / "zero");
  Escrever(cena.pasta / "grande", std::string(5000, 'x'));
  Escrever(cena.pasta / "pequeno", "versao 3\n");
  std::error_code ec;
  for (const char* nome : {"fifo", "pasta", "zero"}) {
    SCOPED_TRACE(nome);
    EXPECT_FALSE(cena.aberta.LerTexto(nome, 4096, ec));
    EXPECT_TRUE(ec);
  }
  EXPECT_FALSE(cena.aberta.LerTexto("grande", 4096, ec));
  EXPECT_EQ(ec, std::errc::file_too_large);
  EXPECT_FALSE(cena.aberta.LerTexto("ausente", 4096, ec));
  EXPECT_FALSE(ec) << "ausente não é erro";
  EXPECT_EQ(cena.aberta.LerTexto("pequeno", 4096, ec).value_or("?"), "versao 3\n");
}

TEST(PastaSemLigacao, ArquivoComOutraLigacaoNaoEAbertoParaEscrita) {
  Cena cena;
  std::error_code ec;
  fs::create_hard_link(cena.vitima, cena.pasta / "registro");
  EXPECT_FALSE(cena.aberta.AbrirEscrita("registro", true, ec));
  EXPECT_EQ(ec, std::errc::not_supported);
  Escrever(cena.pasta / "proprio", "a");
  auto f = cena.aberta.AbrirEscrita("proprio", true, ec);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f.Escrever("b"));
  EXPECT_TRUE(f.Fechar());
  EXPECT_EQ(Ler(cena.pasta / "proprio"), "ab");
}

TEST(PastaSemLigacao, TruncarEDataPeloArquivoAberto) {
  Cena cena;
  std::error_code ec;
  auto f = cena.aberta.Criar("parte", ec);
  ASSERT_TRUE(f.Escrever("0123456789"));
  EXPECT_EQ(f.Tamanho(), 10);
  ASSERT_TRUE(f.Truncar(0));
  ASSERT_TRUE(f.Escrever("ab"));
  const auto quando = fs::file_time_type::clock::now() - std::chrono::hours(48);
  ASSERT_TRUE(f.DefinirModificacao(quando));
  ASSERT_TRUE(f.Sincronizar());
  EXPECT_EQ(Ler(cena.pasta / "parte"), "ab");
  const auto lida = cena.aberta.Consultar("parte").modificacao;
  EXPECT_LT(std::chrono::abs(lida - quando), std::chrono::microseconds(1));
  EXPECT_EQ(cena.aberta.Consultar("parte").tamanho, 2);
}

// Only single plain names: "..", a second component, a root, a '\', a ':' or a NUL would name a
// file outside the folder (or, on Windows, another folder, a drive or a stream). Every call that
// takes a name refuses them, and nothing outside the folder changes.
TEST(PastaSemLigacao, NomesQueSaemDaPastaSaoRecusados) {
  Cena cena;
  Escrever(cena.pasta / "nosso", "nosso");
  const std::string absoluto = cena.vitima.string();
  const std::vector<std::string> nomes = {
      "..",     ".",          "",           "../vitima",   "sub/../../vitima",
      absoluto, "..\\vitima", "C:\\vitima", "nosso:fluxo", std::string("nosso\0x", 7)};
  const auto fora = teste::Retrato(cena.d.Caminho());
  for (const std::string& nome : nomes) {
    SCOPED_TRACE(nome);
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
    EXPECT_FALSE(cena.aberta.Renomear(nome, cena.aberta, "tomado", ec));
    EXPECT_FALSE(cena.aberta.Renomear("nosso", cena.aberta, nome, ec));
    EXPECT_FALSE(cena.aberta.Vincular("nosso", cena.aberta, nome, ec));
    EXPECT_FALSE(cena.aberta.Remover(nome));
    EXPECT_EQ(teste::Retrato(cena.d.Caminho()), fora);
  }
}
