#include "ComandoParametros.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "ArquivoParametros.h"
#include "ArquivoTemporario.h"
#include "ConexaoMySQL.h"
#include "Plataforma.h"
#include "Texto.h"
#include "vIRUDADOvar.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

const char* const kParametroInvalido = "Parâmetro Inválido !";
const char* const kNaoConsigoCriar = "Não consigo criar o arquivo !";
const char* const kSucesso = "OK!  Arquivo de Parâmetros criado com Sucesso!";

// Whether the old file may be replaced. Tests the file itself, not only the directory: the
// rename that puts the new file in place would replace a read-only file (or one that root may
// write anyway) without a word. A file with no write permission for anyone (on Windows, the
// read-only attribute, which the standard library reports the same way) is refused, as is a
// name that is no regular file.
bool PodeSubstituir(const fs::path& arquivo) {
  std::error_code ec;
  const fs::file_status st = fs::status(arquivo, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  constexpr auto kEscrita =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (st.permissions() & kEscrita) != fs::perms::none;
}

}  // namespace

std::string NomeArquivoParametros(const std::optional<std::string>& argumento,
                                  const std::string& textoDiretorio, char separador) {
  if (!argumento) return textoDiretorio + separador + "Parametros.DAT";
  const std::string& arg = *argumento;
  std::string nome = arg;
  if (arg.find(separador) == std::string::npos) nome = textoDiretorio + separador + arg;
  if (arg.find('.') == std::string::npos) nome += ".DAT";
  return nome;
}

struct ComandoParametros::Estado {
  Estado(Configuracao c, Dialogos& i) : configuracao(std::move(c)), interacao(i) {}

  Configuracao configuracao;
  Dialogos& interacao;
  TZFCompactador ZFCompactador1;
  ConexaoMySQL SQLConnection1;  // before SQLQuery1, which refers to it
  ConsultaMySQL SQLQuery1{SQLConnection1};

  // Leaves the component and the query closed, whatever happened, so that the next run starts
  // from a clean state.
  void Limpar() noexcept {
    SQLQuery1.Fechar();
    if (ZFCompactador1.Status() != zcClose) {
      try {
        ZFCompactador1.Close();
      } catch (...) {
      }
    }
  }

  ResultadoParametros Executar(const std::optional<std::string>& argumento,
                               const std::string& textoDiretorio);
};

ComandoParametros::ComandoParametros(Configuracao configuracao, Dialogos& interacao)
    : estado_(std::make_unique<Estado>(std::move(configuracao), interacao)) {}

ComandoParametros::~ComandoParametros() = default;

ResultadoParametros ComandoParametros::BitBtnCriarParametrosClick(
    const std::optional<std::string>& argumento, const std::string& textoDiretorio) {
  try {
    return estado_->Executar(argumento, textoDiretorio);
  } catch (...) {
    estado_->Limpar();
    throw;
  }
}

ResultadoParametros ComandoParametros::Estado::Executar(const std::optional<std::string>& argumento,
                                                        const std::string& textoDiretorio) {
  // The settings are checked before anything is asked or touched.
  configuracao.ExigirCentral();

  // 1. File name; 2. confirmation.
  const std::string nome = NomeArquivoParametros(argumento, textoDiretorio, SeparadorDiretorio());
  if (!interacao.Confirmar("Confirma a atualização do arquivo \"" + nome + "\" ?")) {
    return ResultadoParametros::Cancelado;
  }
  const fs::path caminho = CaminhoDeUtf8(nome);

  // 3. Open the old file.
  try {
    ZFCompactador1.SetFileName(caminho);
    ZFCompactador1.Open();
  } catch (...) {
    interacao.Erro(kParametroInvalido);
    return ResultadoParametros::Falhou;
  }

  // 4. Read the identifiers (a bad value leaves as ErroConversao; the caller closes);
  // 5. close.
  const Identificadores ids = LerIdentificadores(ZFCompactador1);
  ZFCompactador1.Close();

  // 6. Make sure the new file can be made, before any connection is tried. The new contents
  // go into a temporary file beside the old one, which is replaced only once they are complete:
  // a failure from here on leaves the old file as it was. A symbolic link keeps pointing at
  // the file it names, which is the one replaced.
  std::error_code ec;
  const fs::path destino = fs::is_symlink(caminho, ec) ? fs::canonical(caminho, ec) : caminho;
  if (ec || !PodeSubstituir(destino)) {
    interacao.Erro(kNaoConsigoCriar);
    return ResultadoParametros::Falhou;
  }
  ArquivoTemporario temporario(destino);
  // Declared after the temporary file, so that on every way out the component is closed
  // before the temporary file (unless it was put in place) is removed.
  struct Fechamento {
    Estado& e;
    ~Fechamento() { e.Limpar(); }
  } fechamento{*this};
  ZFCompactador1.SetFileName(temporario.Caminho());
  if (!ZFCompactador1.CreateFile()) {
    interacao.Erro(kNaoConsigoCriar);
    return ResultadoParametros::Falhou;
  }

  // 7. Connection parameters; 8. connect (an open connection is kept; a dropped one is made
  // again).
  auto& params = SQLConnection1.Params();
  params.clear();
  params.push_back("DriverName=MySQL");
  params.push_back("HostName=" + configuracao.Central.HostName);
  params.push_back("Database=" + configuracao.Central.Database);
  params.push_back("User_Name=" + configuracao.Central.User_Name);
  params.push_back("Password=" + configuracao.Central.Password);
  params.push_back("BlobSize=-1");
  params.push_back("LocaleCode=0000");
  params.push_back("Compressed=False");
  params.push_back("Encrypted=False");
  SQLConnection1.ExigirTls(configuracao.Central.Tls, configuracao.Central.TlsCa);
  SQLConnection1.Conectar();

  // 9. Query. The identifier is a 32-bit integer written in decimal: the statement can hold
  // nothing else.
  SQLQuery1.Fechar();
  SQLQuery1.DefinirSQL(
      "SELECT HostName, DataBaseName, UserName, PassWord FROM AppEmpresa WHERE IDEmpresa = " +
      std::to_string(ids.IDEmpresa));
  SQLQuery1.Abrir();
  if (SQLQuery1.Eof()) {
    interacao.Erro("Empresa " + std::to_string(ids.IDEmpresa) +
                   " não encontrada no banco central.");
    return ResultadoParametros::Falhou;
  }

  // 10. The values of the first row; each must come back unchanged from the file.
  ValoresConexao valores;
  const struct {
    const char* coluna;
    std::u16string* valor;
  } colunas[] = {{"HostName", &valores.HostName},
                 {"DataBaseName", &valores.Database},
                 {"UserName", &valores.User_Name},
                 {"PassWord", &valores.Password}};
  for (const auto& c : colunas) {
    *c.valor = Utf8ParaUtf16(SQLQuery1.Campo(c.coluna));
    if (!TextoGravavel(*c.valor)) {
      interacao.Erro(std::string("O valor da coluna ") + c.coluna + " da empresa " +
                     std::to_string(ids.IDEmpresa) +
                     " no banco central tem caracteres que o arquivo de parâmetros não comporta "
                     "(código 0, CR, LF ou acima de U+00FF).");
      return ResultadoParametros::Falhou;
    }
  }
  GravarParametros(ZFCompactador1, ids, valores);

  // 11. Finish: close the query, complete the stream, put the new file in place.
  SQLQuery1.Fechar();
  ZFCompactador1.Close();
  if (ZFCompactador1.FalhaGravacao()) {
    interacao.Erro("Não consigo gravar o arquivo \"" + nome +
                   "\" ! O arquivo anterior foi mantido.");
    return ResultadoParametros::Falhou;
  }
  try {
    // The new file keeps the permissions of the old one.
    fs::permissions(temporario.Caminho(), fs::status(destino).permissions());
    temporario.Confirmar();
  } catch (const fs::filesystem_error&) {
    interacao.Erro(kNaoConsigoCriar);
    return ResultadoParametros::Falhou;
  }

  // 12. Report.
  interacao.Beep();
  interacao.Mensagem(kSucesso);
  return ResultadoParametros::Criado;
}

}  // namespace atualizador
