// atualizador-cli ler / gravar, run as a separate program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "LinhasCompactadas.h"
#include "Texto.h"

using namespace atualizador;
using namespace atualizador::teste;
namespace fs = std::filesystem;

namespace {

// The lines the component itself reads back from a file, as UTF-8.
std::vector<std::string> LinhasDoArquivo(const fs::path& p) {
  std::vector<std::string> linhas;
  for (const auto& l : LinhasCompactadas(p)) linhas.push_back(Utf16ParaUtf8(l));
  return linhas;
}

std::string Juntar(const std::vector<std::string>& linhas) {
  std::string r;
  for (const auto& l : linhas) r += l + "\n";
  return r;
}

const std::vector<std::string> kParametros = {"[Conexao]",
                                              "DriverName=MySQL",
                                              "HostName=db.empresa.example",
                                              "Database=vadadi",
                                              "User_Name=vadadi_app",
                                              "Password=s3nh@ secreta",
                                              "BlobSize=-1",
                                              "IDEmpresa=42",
                                              "IDUnidade=0",
                                              "Descrição=Padaria São João",
                                              ""};

OpcoesCli Entrada(std::string texto, std::optional<long> limite = std::nullopt) {
  OpcoesCli o;
  o.entrada = std::move(texto);
  o.limiteTamanhoArquivo = limite;
  return o;
}

}  // namespace

TEST(CliLerGravar, CodigosDeSaida) {
  DiretorioTemporario d;
  fs::create_directories(d.Caminho() / "pasta");
  std::ofstream(d.Caminho() / "pasta" / "dentro") << "x";
  const std::string faltando = (d.Caminho() / "Parametros.DAT").string();
  struct Caso {
    std::vector<std::string> args;
    int codigo;
    const char* trecho;  // expected in stderr (or stdout for --help)
  };
  const std::vector<Caso> casos = {
      {{"ler"}, 2, "Falta o nome do arquivo"},
      {{"ler", "--help"}, 0, "Uso: atualizador-cli ler"},
      {{"ler", "a.dat", "b.dat"}, 2, "Argumento a mais"},
      {{"ler", "--senha", "a.dat"}, 2, "Opção desconhecida"},
      {{"ler", faltando}, 1, faltando.c_str()},
      {{"ler", (d.Caminho() / "pasta").string()}, 1, "Não foi possível abrir"},
      {{"gravar"}, 2, "Falta o nome do arquivo"},
      {{"gravar", "--help"}, 0, "Uso: atualizador-cli gravar"},
      {{"gravar", "a.dat", "b.dat"}, 2, "Argumento a mais"},
      {{"gravar", "-x", "a.dat"}, 2, "Opção desconhecida"},
      {{"gravar", (d.Caminho() / "nao-existe" / "a.dat").string()}, 1, "não foi possível criar"},
      {{"gravar", (d.Caminho() / "pasta").string()}, 1, "é uma pasta"},
  };
  for (const auto& c : casos) {
    const auto r = ExecutarCli(c.args, Entrada("IDEmpresa=1\n"));
    const std::string junto = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.codigo, c.codigo) << junto << "\n" << r.erro;
    EXPECT_NE((r.erro + r.saida).find(c.trecho), std::string::npos) << junto << "\n" << r.erro;
  }
  EXPECT_FALSE(fs::exists(d.Caminho() / "nao-existe"));
  EXPECT_EQ(Ler(d.Caminho() / "pasta" / "dentro"), "x");
  EXPECT_EQ(d.Nomes(), std::vector<std::string>{"pasta"});  // no temporary file left behind
}

TEST(CliLerGravar, GravarELerUmArquivoDeParametros) {
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "Parametros.DAT";
  std::string entrada;
  for (const auto& l : kParametros) entrada += l + "\r\n";  // CR LF line ends are stripped too
  auto r = ExecutarCli({"gravar", arquivo.string()}, Entrada(entrada));
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(r.erro, "");

  // The file holds the lines as the component reads them back: every line written, and at most
  // one empty text more, given by the end of the source.
  const auto lidas = LinhasDoArquivo(arquivo);
  ASSERT_GE(lidas.size(), kParametros.size());
  ASSERT_LE(lidas.size(), kParametros.size() + 1);
  EXPECT_TRUE(std::equal(kParametros.begin(), kParametros.end(), lidas.begin()));
  if (lidas.size() > kParametros.size()) {
    EXPECT_EQ(lidas.back(), "");
  }

  r = ExecutarCli({"ler", "--mostrar-senha", arquivo.string()});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(r.saida, Juntar(lidas));

  r = ExecutarCli({"ler", arquivo.string()});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  auto mascaradas = lidas;
  for (auto& l : mascaradas) {
    if (l.starts_with("Password=")) l = "Password=********";
  }
  EXPECT_EQ(r.saida, Juntar(mascaradas));
  EXPECT_EQ(r.saida.find("s3nh@"), std::string::npos);
  EXPECT_EQ(d.Nomes(), std::vector<std::string>{"Parametros.DAT"});
}

// A file that cannot be read to its end gives exit code 1, a message and no text cut short.
// Linux's sysfs makes such files without any fault injection: a file that claims 4096 bytes and
// fails its first read (the speed of the loopback interface: EINVAL), and one that claims 4096
// and ends after a few (its MTU), as a file shortened while it is read.
TEST(CliLerGravar, LeituraQueNaoChegaAoFimFalha) {
  struct Caso {
    const char* arquivo;
    const char* como;
  };
  int casos = 0;
  for (const Caso& c : {Caso{"/sys/class/net/lo/speed", "erro de leitura"},
                        Caso{"/sys/class/net/lo/mtu", "arquivo menor que o tamanho"}}) {
    SCOPED_TRACE(c.como);
    std::error_code ec;
    if (fs::file_size(c.arquivo, ec) != 4096) continue;  // no sysfs here
    ++casos;
    const auto r = ExecutarCli({"ler", c.arquivo});
    EXPECT_EQ(r.codigo, 1) << r.erro;
    EXPECT_NE(
        r.erro.find("não foi possível ler o arquivo \"" + std::string(c.arquivo) + "\" até o fim"),
        std::string::npos)
        << r.erro;
    EXPECT_EQ(r.saida, "");
  }
  if (casos == 0) GTEST_SKIP() << "sem /sys/class/net/lo";
}

TEST(CliLerGravar, ArquivoVazioEUmaLinhaVazia) {
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "vazio.dat";
  auto r = ExecutarCli({"gravar", arquivo.string()}, Entrada(""));
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(fs::file_size(arquivo), 0u);
  r = ExecutarCli({"ler", arquivo.string()});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.saida, "\n");  // ReadLn is called once even on an empty source
}

TEST(CliLerGravar, GravarSubstituiInteiroOuNaoMexe) {
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "Parametros.DAT";
  ASSERT_EQ(ExecutarCli({"gravar", arquivo.string()}, Entrada("IDEmpresa=1\n")).codigo, 0);
  const std::string antigo = Ler(arquivo);

  // A text far larger than what the file may grow to: the write fails part-way.
  std::mt19937 gen(1);
  std::string grande;
  for (int i = 0; i < 4000; ++i) {
    for (int k = 0; k < 40; ++k) grande.push_back(static_cast<char>('!' + gen() % 90));
    grande.push_back('\n');
  }
  auto r = ExecutarCli({"gravar", arquivo.string()}, Entrada(grande, 8192));
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.erro.find("falha ao gravar"), std::string::npos) << r.erro;
  EXPECT_EQ(Ler(arquivo), antigo);
  EXPECT_EQ(d.Nomes(), std::vector<std::string>{"Parametros.DAT"});

  // Without the limit the same text replaces the file.
  r = ExecutarCli({"gravar", arquivo.string()}, Entrada(grande));
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_GT(fs::file_size(arquivo), 8192u);
  r = ExecutarCli({"ler", arquivo.string()});
  ASSERT_EQ(r.codigo, 0);
  EXPECT_TRUE(r.saida.starts_with(grande.substr(0, grande.size() - 41)));
  EXPECT_EQ(d.Nomes(), std::vector<std::string>{"Parametros.DAT"});
}

TEST(CliLerGravar, GravarAvisaDeCaracteresQueNaoVoltamIguais) {
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "a.dat";
  const auto r = ExecutarCli({"gravar", arquivo.string()}, Entrada("Preço=10\nMoeda=€\nfim\n"));
  ASSERT_EQ(r.codigo, 0);
  EXPECT_NE(r.erro.find("linha 2"), std::string::npos) << r.erro;
  EXPECT_EQ(r.erro.find("linha 1"), std::string::npos) << r.erro;
  const auto lidas = LinhasDoArquivo(arquivo);
  ASSERT_GE(lidas.size(), 2u);
  EXPECT_EQ(lidas[0], "Preço=10");
  EXPECT_EQ(lidas[1], "Moeda=\u00AC");  // U+20AC keeps only its low byte
}
