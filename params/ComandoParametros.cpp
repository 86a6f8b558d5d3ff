#include "ComandoParametros.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "ArquivoParametros.h"
#include "ArquivoTemporario.h"
#include "CompactadorTexto.h"
#include "ConexaoMySQL.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

const char* const kParametroInvalido = "Parâmetro Inválido !";
const char* const kNaoConsigoCriar = "Não consigo criar o arquivo !";
const char* const kSucesso = "OK!  Arquivo de Parâmetros criado com Sucesso!";

// The file that the new contents replace. A symbolic link keeps pointing at the file it names,
// which is the one replaced.
fs::path Destino(const fs::path& caminho, std::error_code& ec) {
  return fs::is_symlink(caminho, ec) ? fs::canonical(caminho, ec) : caminho;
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
  Estado(const Configuracao& c, Dialogos& d) : configuracao(c), dialogos(d) {
    // The connection holds the one copy of the password that the command keeps.
    ApagarSegredo(configuracao.Central.Password);
  }

  Configuracao configuracao;
  Dialogos& dialogos;
  TZFCompactador ZFCompactador1;
  ConexaoMySQL SQLConnection1{configuracao.Central};  // before SQLQuery1, which refers to it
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
  std::optional<Identificadores> LerArquivoAntigo(const fs::path& caminho);
  bool CriarArquivoNovo(ArquivoTemporario& temporario);
  std::optional<ValoresConexao> LerEmpresa(std::int32_t idEmpresa);
  bool PorNoLugar(ArquivoTemporario& temporario, const std::string& nome);
};

// Reports "Parâmetro Inválido !" when the old file cannot be opened. A bad identifier leaves as
// ErroConversao, with the component still open for the caller to close.
std::optional<Identificadores> ComandoParametros::Estado::LerArquivoAntigo(
    const fs::path& caminho) {
  try {
    ZFCompactador1.SetFileName(caminho);
    ZFCompactador1.Open();
  } catch (...) {
    dialogos.Erro(kParametroInvalido);
    return std::nullopt;
  }
  const Identificadores ids = LerIdentificadores(ZFCompactador1);
  ZFCompactador1.Close();
  return ids;
}

// The new contents go into a temporary file beside the old one, which is replaced only once
// they are complete: a failure from here on leaves the old file as it was. Reports "Não consigo
// criar o arquivo !" when the temporary file cannot be made, before any connection is tried.
bool ComandoParametros::Estado::CriarArquivoNovo(ArquivoTemporario& temporario) {
  std::error_code ec;
  if (!temporario.Criar(ec)) {
    dialogos.Erro(kNaoConsigoCriar);
    return false;
  }
  // Written through the handle the file was created with, never reopened by name.
  ZFCompactador1.SetFileName(temporario.Caminho());
  if (!ZFCompactador1.CreateFile(temporario.Arquivo())) {
    dialogos.Erro(kNaoConsigoCriar);
    return false;
  }
  return true;
}

// The connection values of the company's first row, each checked to come back unchanged from
// the file. Reports a company without a row and a value the file cannot carry; a failure of the
// central database leaves as ErroBancoDados.
std::optional<ValoresConexao> ComandoParametros::Estado::LerEmpresa(std::int32_t idEmpresa) {
  SQLConnection1.Conectar();
  SQLQuery1.Fechar();
  // The identifier is a 32-bit integer written in decimal: the statement can hold nothing else.
  SQLQuery1.DefinirSQL(
      "SELECT HostName, DataBaseName, UserName, PassWord FROM AppEmpresa WHERE IDEmpresa = " +
      std::to_string(idEmpresa));
  SQLQuery1.Abrir();
  if (SQLQuery1.Eof()) {
    dialogos.Erro("Empresa " + std::to_string(idEmpresa) + " não encontrada no banco central.");
    return std::nullopt;
  }
  ValoresConexao valores;
  const struct {
    const char* coluna;
    std::u16string* valor;
  } colunas[] = {{"HostName", &valores.HostName},
                 {"DataBaseName", &valores.Database},
                 {"UserName", &valores.User_Name},
                 {"PassWord", &valores.Password}};
  for (const auto& c : colunas) {
    std::string texto = SQLQuery1.Campo(c.coluna);
    *c.valor = Utf8ParaUtf16(texto);
    ApagarSegredo(texto);
    if (!TextoGravavel(*c.valor)) {
      ApagarSegredo(valores.Password);
      dialogos.Erro(std::string("O valor da coluna ") + c.coluna + " da empresa " +
                    std::to_string(idEmpresa) +
                    " no banco central tem caracteres que o arquivo de parâmetros não comporta "
                    "(código 0, CR, LF ou acima de U+00FF).");
      return std::nullopt;
    }
  }
  SQLQuery1.Fechar();
  return valores;
}

// Completes the stream and puts the new file in place of the old one.
bool ComandoParametros::Estado::PorNoLugar(ArquivoTemporario& temporario, const std::string& nome) {
  ZFCompactador1.Close();
  if (ZFCompactador1.FalhaGravacao()) {
    dialogos.Erro("Não consigo gravar o arquivo \"" + nome +
                  "\" ! O arquivo anterior foi mantido.");
    return false;
  }
  try {
    temporario.Confirmar();
  } catch (const fs::filesystem_error&) {
    dialogos.Erro(kNaoConsigoCriar);
    return false;
  }
  return true;
}

ComandoParametros::ComandoParametros(const Configuracao& configuracao, Dialogos& dialogos)
    : estado_(std::make_unique<Estado>(configuracao, dialogos)) {}

ComandoParametros::~ComandoParametros() = default;

ResultadoParametros ComandoParametros::Executar(const std::optional<std::string>& argumento,
                                                const std::string& textoDiretorio) {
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

  const std::string nome = NomeArquivoParametros(argumento, textoDiretorio, SeparadorDiretorio());
  if (!dialogos.Confirmar("Confirma a atualização do arquivo \"" + nome + "\" ?")) {
    return ResultadoParametros::Cancelado;
  }
  const fs::path caminho = CaminhoDeUtf8(nome);
  const std::optional<Identificadores> ids = LerArquivoAntigo(caminho);
  if (!ids) return ResultadoParametros::Falhou;

  // A file this user may not write is refused as the rename would replace it without a word.
  std::error_code ec;
  const fs::path destino = Destino(caminho, ec);
  if (ec || !PodeSubstituirArquivo(destino)) {
    dialogos.Erro(kNaoConsigoCriar);
    return ResultadoParametros::Falhou;
  }
  ArquivoTemporario temporario(destino);
  // Declared after the temporary file, so that on every way out the component is closed
  // before the temporary file (unless it was put in place) is removed.
  struct Fechamento {
    Estado& e;
    ~Fechamento() { e.Limpar(); }
  } fechamento{*this};
  if (!CriarArquivoNovo(temporario)) return ResultadoParametros::Falhou;

  std::optional<ValoresConexao> valores = LerEmpresa(ids->IDEmpresa);
  if (!valores) return ResultadoParametros::Falhou;
  GravarParametros(ZFCompactador1, *ids, *valores);
  ApagarSegredo(valores->Password);
  if (!PorNoLugar(temporario, nome)) return ResultadoParametros::Falhou;

  dialogos.Beep();
  dialogos.Mensagem(kSucesso);
  return ResultadoParametros::Criado;
}

}  // namespace atualizador
