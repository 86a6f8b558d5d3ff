/*
 * Checks how a text compactor behaves when it is called in the wrong state and when its files
 * cannot be opened, created or written. For misuse, two components are prepared alike, one gets
 * the forbidden call, and both must then have equal trees and continue in the same way. The other
 * tests follow one component through several sources and targets, and check how each failure is
 * reported: an exception from Open, false from CreateFile and a mark that outlives Close for
 * refused writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ApoioCompactador.h"
#include "CompactadorTexto.h"
#include "ReferenciaCompactador.h"

using namespace atualizador;
using namespace atualizador::teste;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// States and errors of use

namespace {

// Closed appears twice because what went before matters: a new component has Eof set, so ReadLn
// quietly returns an empty text, while after a writing session the same call raises an error.
enum class Estado { FechadoNovo, FechadoDepoisDeGravar, Leitura, Gravacao };

// The constructor codes three lines once and stores the same bytes in existe.dat, which serves as
// a readable source and as the file that a refused CreateFile must not touch.
struct Ambiente {
  DiretorioTemporario d;
  Bytes fonte;
  Ambiente() {
    fonte = Gravar([](TZFCompactador& z) { z.Write(Linhas({u"linha um", u"linha dois", u"x"})); });
    PorConteudo(d.Caminho() / "existe.dat", fonte);
  }
  // Sets the file name in each state, so Open and CreateFile would have a valid target and can be
  // refused only because of the state. It must stay void, since ASSERT leaves it with a plain
  // return; a failure there does not end the calling test.
  void Preparar(TZFCompactador& z, Estado e) const {
    z.SetFileName(d.Caminho() / "existe.dat");
    switch (e) {
      case Estado::FechadoNovo:
        break;
      case Estado::FechadoDepoisDeGravar:
        ASSERT_TRUE(z.CreateStrem());
        z.Write(u"ab");
        z.Close();
        break;
      case Estado::Leitura:
        ASSERT_TRUE(z.OpenStream(fonte));
        // Moves the position and the tree away from their starting values, so a call that silently
        // restarted the source would be noticed.
        ASSERT_EQ(z.Read(), u'l');
        break;
      case Estado::Gravacao:
        ASSERT_TRUE(z.CreateStrem());
        // Leaves 14 bits written, one full byte and six bits waiting, so a refused call that added
        // or flushed bits would alter the bytes seen later.
        z.Write(u"ab");
        break;
    }
  }
};

// What follows an operation, to compare a component that raised with one that never saw it.
struct Observado {
  TZCompactadorStatus status;
  bool eof;
  std::vector<std::u16string> linhas;
  Bytes bytes;
  // Compares all four fields in order; whichever of `linhas` and `bytes` does not apply to the
  // state stays empty on both sides.
  bool operator==(const Observado&) const = default;
};

// Records status and Eof first and only then goes on, because reading to the end changes Eof. It
// consumes the component, so it has to be the last use of it in a case.
Observado Continuar(TZFCompactador& z) {
  Observado o{z.Status(), z.Eof(), {}, {}};
  if (z.Status() == zcOpenRead) {
    while (!z.Eof()) o.linhas.push_back(z.ReadLn());
  } else if (z.Status() == zcOpenWrite) {
    z.Write(u'c');
    z.WriteStream();
    o.bytes = *z.Stream();
  }
  return o;
}

using Operacao = std::function<void(TZFCompactador&, const Bytes&)>;

}  // namespace

TEST(Estados, ErrosDeUsoNaoMudamNada) {
  // The calls are found by name from the table of cases. Their return values are dropped, as an
  // exception is expected; the Bytes argument matters only to OpenStream.
  const std::vector<std::pair<const char*, Operacao>> ops = {
      {"Open", [](TZFCompactador& z, const Bytes&) { z.Open(); }},
      {"OpenStream", [](TZFCompactador& z, const Bytes& f) { z.OpenStream(f); }},
      {"CreateFile", [](TZFCompactador& z, const Bytes&) { z.CreateFile(); }},
      {"CreateStrem", [](TZFCompactador& z, const Bytes&) { z.CreateStrem(); }},
      {"Close", [](TZFCompactador& z, const Bytes&) { z.Close(); }},
      {"WriteStream", [](TZFCompactador& z, const Bytes&) { z.WriteStream(); }},
      {"Read", [](TZFCompactador& z, const Bytes&) { z.Read(); }},
      {"ReadLn", [](TZFCompactador& z, const Bytes&) { z.ReadLn(); }},
      {"ReadTAB", [](TZFCompactador& z, const Bytes&) { z.ReadTAB(); }},
      {"Write(ch)", [](TZFCompactador& z, const Bytes&) { z.Write(u'z'); }},
      {"Write(texto)", [](TZFCompactador& z, const Bytes&) { z.Write(u"zz"); }},
      {"WriteLn", [](TZFCompactador& z, const Bytes&) { z.WriteLn(u"zz"); }},
  };
  struct Caso {
    Estado estado;
    const char* op;
    const char* mensagem;
  };
  const std::vector<Caso> casos = {
      {Estado::FechadoNovo, "Close", kMsgFechado},
      {Estado::FechadoNovo, "WriteStream", kMsgFechado},
      {Estado::FechadoNovo, "Read", kMsgNaoLeitura},
      {Estado::FechadoNovo, "Write(ch)", kMsgNaoGravacao},
      {Estado::FechadoNovo, "Write(texto)", kMsgNaoGravacao},
      {Estado::FechadoNovo, "WriteLn", kMsgNaoGravacao},
      {Estado::FechadoDepoisDeGravar, "Close", kMsgFechado},
      {Estado::FechadoDepoisDeGravar, "Read", kMsgNaoLeitura},
      {Estado::FechadoDepoisDeGravar, "ReadLn", kMsgNaoLeitura},
      {Estado::FechadoDepoisDeGravar, "ReadTAB", kMsgNaoLeitura},
      {Estado::Leitura, "Open", kMsgAberto},
      {Estado::Leitura, "OpenStream", kMsgAberto},
      {Estado::Leitura, "CreateFile", kMsgAberto},
      {Estado::Leitura, "CreateStrem", kMsgAberto},
      {Estado::Leitura, "Write(ch)", kMsgNaoGravacao},
      {Estado::Leitura, "Write(texto)", kMsgNaoGravacao},
      {Estado::Leitura, "WriteLn", kMsgNaoGravacao},
      {Estado::Gravacao, "Open", kMsgAberto},
      {Estado::Gravacao, "OpenStream", kMsgAberto},
      {Estado::Gravacao, "CreateFile", kMsgAberto},
      {Estado::Gravacao, "CreateStrem", kMsgAberto},
      {Estado::Gravacao, "Read", kMsgNaoLeitura},
      {Estado::Gravacao, "ReadLn", kMsgNaoLeitura},
      {Estado::Gravacao, "ReadTAB", kMsgNaoLeitura},
  };
  Ambiente amb;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.op) + " no estado " + std::to_string(static_cast<int>(c.estado)));
    const Operacao* op = nullptr;
    for (const auto& [nome, f] : ops) {
      // `op` points into `ops`, which outlives the loop, so the pointer remains valid for the call
      // below.
      if (std::string(nome) == c.op) op = &f;
    }
    ASSERT_NE(op, nullptr);
    TZFCompactador z, testemunha;
    amb.Preparar(z, c.estado);
    amb.Preparar(testemunha, c.estado);
    std::optional<std::string> erro;
    try {
      (*op)(z, amb.fonte);
    } catch (const ErroCompactador& e) {
      erro = e.what();
    }
    // Checks the exact message and, through the empty optional, that something was raised at all.
    EXPECT_EQ(erro, std::optional<std::string>(c.mensagem));
    EXPECT_TRUE(ArvoresIguais(z.Arvore().data(), testemunha.Arvore().data()));
    EXPECT_EQ(Continuar(z), Continuar(testemunha));
    // CreateFile refused must not have emptied the file that FileName names.
    EXPECT_EQ(Conteudo(amb.d.Caminho() / "existe.dat"), amb.fonte);
  }
}

TEST(Estados, OperacoesPermitidasETransicoes) {
  Ambiente amb;
  TZFCompactador z;
  EXPECT_EQ(z.Status(), zcClose);
  EXPECT_TRUE(z.Eof());
  EXPECT_EQ(z.ReadLn(), u"");  // Eof after construction: empty text, no error
  z.SetFileName(amb.d.Caminho() / "existe.dat");
  EXPECT_EQ(z.FileName(), amb.d.Caminho() / "existe.dat");
  ASSERT_TRUE(z.Open());
  EXPECT_EQ(z.Status(), zcOpenRead);
  EXPECT_NE(z.FileStream(), nullptr);
  EXPECT_TRUE(z.WriteStream());  // nothing to do in read mode
  EXPECT_EQ(z.ReadLn(), u"linha um");
  EXPECT_TRUE(z.Close());
  EXPECT_EQ(z.Status(), zcClose);
  // The source was left after its first line, so Eof was false when Close was called.
  EXPECT_FALSE(z.Eof());  // Close leaves Eof as it was
  // One component serves many sources and targets, each from a fresh tree.
  ASSERT_TRUE(z.CreateStrem());
  EXPECT_EQ(z.Status(), zcOpenWrite);
  z.Write(u"abc");
  z.WriteStream();
  EXPECT_EQ(*z.Stream(), (Bytes{0x61, 0xA8, 0xC0}));
  z.Close();
  ASSERT_TRUE(z.OpenStream(amb.fonte));
  EXPECT_EQ(z.ReadLn(), u"linha um");
  EXPECT_EQ(z.ReadLn(), u"linha dois");
  z.Close();
}

// ---------------------------------------------------------------------------------------------
// Files that cannot be opened, made or written

TEST(Arquivos, CreateFileImpossivelDaFalseEFicaFechado) {
  DiretorioTemporario d;
  fs::create_directories(d.Caminho() / "pasta");
  for (const fs::path& caminho :
       {d.Caminho() / "nao-existe" / "a.dat", d.Caminho() / "pasta", fs::path()}) {
    TZFCompactador z;
    z.SetFileName(caminho);
    bool r = true;
    EXPECT_NO_THROW(r = z.CreateFile()) << caminho;
    // A path that cannot be created is an ordinary result here, not an exception, so callers have
    // to look at the returned value.
    EXPECT_FALSE(r) << caminho;
    EXPECT_EQ(z.Status(), zcClose);
    EXPECT_EQ(z.FileStream(), nullptr);
    EXPECT_THROW(z.Close(), ErroCompactador);
    // Still usable.
    z.SetFileName(d.Caminho() / "ok.dat");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u'x');
    z.Close();
    EXPECT_EQ(Conteudo(d.Caminho() / "ok.dat"), Bytes{0x78});
  }
  // The failed attempt must not have created the parent folder, nor replaced the existing folder
  // by a file.
  EXPECT_FALSE(fs::exists(d.Caminho() / "nao-existe"));
  EXPECT_TRUE(fs::is_directory(d.Caminho() / "pasta"));
}

TEST(Arquivos, OpenQueFalhaNomeiaOArquivoEDeixaReutilizavel) {
  DiretorioTemporario d;
  fs::create_directories(d.Caminho() / "pasta");
  const Bytes b = Gravar([](TZFCompactador& z) { z.WriteLn(u"IDEmpresa=7"); });
  PorConteudo(d.Caminho() / "bom.dat", b);
  for (const fs::path& caminho : {d.Caminho() / "Parametros.DAT", d.Caminho() / "pasta"}) {
    TZFCompactador z;
    z.SetFileName(caminho);
    try {
      z.Open();
      // Reached only if Open returns normally. It records the failure and lets the checks after
      // the try block run.
      ADD_FAILURE() << "Open não falhou em " << caminho;
    } catch (const ErroArquivoCompactador& e) {
      EXPECT_NE(std::string(e.what()).find(caminho.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Não foi possível abrir"), std::string::npos);
      EXPECT_EQ(e.Arquivo(), caminho);
    }
    EXPECT_EQ(z.Status(), zcClose);
    EXPECT_THROW(z.Close(), ErroCompactador);
    // The same object opens a good file next, which works only if the failed Open left it fully
    // closed.
    z.SetFileName(d.Caminho() / "bom.dat");
    ASSERT_TRUE(z.Open());
    EXPECT_EQ(z.ReadLn(), u"IDEmpresa=7");
    z.Close();
  }
}

TEST(Arquivos, DestinoQueRecusaBytesFicaMarcado) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "sem /dev/full";
  // A pending partial byte refused at Close.
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u"abc");
    EXPECT_FALSE(z.FalhaGravacao());  // nothing has reached the file yet
    // The two full bytes and the filled third one are first sent here. The return value says that
    // the component is closed, not that the bytes were stored.
    EXPECT_TRUE(z.Close());
    EXPECT_TRUE(z.FalhaGravacao());
    // A new target starts clean.
    ASSERT_TRUE(z.CreateStrem());
    EXPECT_FALSE(z.FalhaGravacao());
    z.Close();
  }
  // More than a buffer: refused while writing, and by WriteStream.
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    const std::u16string linha(1000, u'\u00E9');
    for (int i = 0; i < 600 && !z.FalhaGravacao(); ++i) z.WriteLn(linha);
    EXPECT_TRUE(z.FalhaGravacao());
    z.Close();
    // Close must not clear a refusal noted while writing.
    EXPECT_TRUE(z.FalhaGravacao());
  }
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    z.Write(u'a');
    z.WriteStream();
    EXPECT_TRUE(z.FalhaGravacao());
  }
  // The destructor closes without throwing.
  {
    TZFCompactador z;
    z.SetFileName("/dev/full");
    ASSERT_TRUE(z.CreateFile());
    // The block ends with bytes still waiting, so the destructor meets the refusal. An exception
    // leaving a destructor would normally end the program.
    z.Write(u"abc");
  }
  // A good file stays unmarked.
  DiretorioTemporario d;
  TZFCompactador z;
  z.SetFileName(d.Caminho() / "a.dat");
  ASSERT_TRUE(z.CreateFile());
  std::mt19937 gen(3);
  // Random text compresses badly, which makes the file outgrow the buffer, as the size check below
  // requires.
  for (int i = 0; i < 2000; ++i) z.WriteLn(TextoAleatorio(gen, 100));
  z.Close();
  EXPECT_FALSE(z.FalhaGravacao());
  EXPECT_GT(fs::file_size(d.Caminho() / "a.dat"), TZFCompactador::kTamanhoBuffer);
}

TEST(Arquivos, ArquivoGrandeIdaEVolta) {
  DiretorioTemporario d;
  std::mt19937 gen(5);
  std::vector<std::u16string> linhas(3000);
  for (auto& l : linhas) l = TextoAleatorio(gen, 120);
  TZFCompactador z;
  z.SetFileName(d.Caminho() / "grande.dat");
  ASSERT_TRUE(z.CreateFile());
  for (const auto& l : linhas) z.WriteLn(l);
  z.WriteLn(u"fim");
  z.Close();
  ASSERT_FALSE(z.FalhaGravacao());
  // More than two buffers of data, so both writing and reading have to cross buffer borders, where
  // a code can be split between two blocks.
  ASSERT_GT(fs::file_size(d.Caminho() / "grande.dat"), 2 * TZFCompactador::kTamanhoBuffer);
  ASSERT_TRUE(z.Open());
  for (std::size_t i = 0; i < linhas.size(); ++i) ASSERT_EQ(z.ReadLn(), linhas[i]) << i;
  z.Close();
}
