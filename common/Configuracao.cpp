#include "Configuracao.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "Plataforma.h"
#include "Texto.h"

#ifndef ATUALIZADOR_PADRAO_URL_SERVIDOR
#define ATUALIZADOR_PADRAO_URL_SERVIDOR ""
#endif
#ifndef ATUALIZADOR_PADRAO_HOSTNAME
#define ATUALIZADOR_PADRAO_HOSTNAME ""
#endif
#ifndef ATUALIZADOR_PADRAO_DATABASE
#define ATUALIZADOR_PADRAO_DATABASE ""
#endif
#ifndef ATUALIZADOR_PADRAO_USER_NAME
#define ATUALIZADOR_PADRAO_USER_NAME ""
#endif

namespace atualizador {
namespace {

enum class Tipo { Texto, Senha, Logico, Segundos, Bytes };

struct Definicao {
  const char* chave;     // key in the deployment file
  const char* variavel;  // environment variable
  Tipo tipo;
  const char* padrao;  // build-time default; nullptr for none
};

const std::vector<Definicao>& Definicoes() {
  static const std::vector<Definicao> d = {
      {"URLServidor", "ATUALIZADOR_URL_SERVIDOR", Tipo::Texto, ATUALIZADOR_PADRAO_URL_SERVIDOR},
      {"HostName", "ATUALIZADOR_CENTRAL_HOSTNAME", Tipo::Texto, ATUALIZADOR_PADRAO_HOSTNAME},
      {"Database", "ATUALIZADOR_CENTRAL_DATABASE", Tipo::Texto, ATUALIZADOR_PADRAO_DATABASE},
      {"User_Name", "ATUALIZADOR_CENTRAL_USER_NAME", Tipo::Texto, ATUALIZADOR_PADRAO_USER_NAME},
      {"Password", "ATUALIZADOR_CENTRAL_PASSWORD", Tipo::Senha, nullptr},
      {"CentralTLS", "ATUALIZADOR_CENTRAL_TLS", Tipo::Logico, "0"},
      {"CentralCA", "ATUALIZADOR_CENTRAL_CA", Tipo::Texto, ""},
      {"CentralChavePublica", "ATUALIZADOR_CENTRAL_CHAVE_PUBLICA", Tipo::Texto, ""},
      {"HttpTempoConexao", "ATUALIZADOR_HTTP_TEMPO_CONEXAO", Tipo::Segundos, "30"},
      {"HttpTempoSemDados", "ATUALIZADOR_HTTP_TEMPO_SEM_DADOS", Tipo::Segundos, "60"},
      {"HttpVelocidadeMinima", "ATUALIZADOR_HTTP_VELOCIDADE_MINIMA", Tipo::Bytes, "4096"},
      {"HttpTamanhoMaximo", "ATUALIZADOR_HTTP_TAMANHO_MAXIMO", Tipo::Bytes, "4294967296"},
      {"HttpProxy", "ATUALIZADOR_HTTP_PROXY", Tipo::Texto, ""},
      {"HttpCA", "ATUALIZADOR_HTTP_CA", Tipo::Texto, ""},
      {"Diretorio", "ATUALIZADOR_DIRETORIO", Tipo::Texto, nullptr},
      {"AtualizacaoCompleta", "ATUALIZADOR_ATUALIZACAO_COMPLETA", Tipo::Logico, "0"},
  };
  return d;
}

std::string Apara(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Reads "Chave=Valor" lines; blank lines and lines starting with '#' are skipped. A file saved
// with a UTF-8 byte order mark reads as one without. Values lose their surrounding blanks,
// except the password, which is taken as it stands up to the line's end. An error names the
// line and at most the key: a line without "=" may be a password typed without it.
std::map<std::string, std::string> LerArquivo(const std::filesystem::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  const std::string nomeArquivo = "Arquivo de configuração \"" + Utf8DeCaminho(arquivo) + "\"";
  if (!in) {
    throw ErroConfiguracao("Não consigo ler o arquivo de configuração \"" + Utf8DeCaminho(arquivo) +
                           "\" !");
  }
  std::map<std::string, std::string> valores;
  std::string linha;
  int numero = 0;
  while (std::getline(in, linha)) {
    ++numero;
    if (numero == 1 && linha.starts_with("\xEF\xBB\xBF")) linha.erase(0, 3);
    // UTF-16 (the "Unicode" of Windows editors): a byte order mark, or the zero bytes of its
    // ASCII characters.
    if ((numero == 1 && (linha.starts_with("\xFF\xFE") || linha.starts_with("\xFE\xFF"))) ||
        linha.find('\0') != std::string::npos) {
      throw ErroConfiguracao(nomeArquivo +
                             " está em UTF-16; salve-o como UTF-8 (ou ANSI) e tente de novo.");
    }
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const std::string limpa = Apara(linha);
    if (limpa.empty() || limpa[0] == '#') continue;
    const auto igual = linha.find('=');
    if (igual == std::string::npos) {
      throw ErroConfiguracao(nomeArquivo + ", linha " + std::to_string(numero) +
                             ": falta o \"=\" entre a chave e o valor.");
    }
    const std::string chave = Apara(linha.substr(0, igual));
    bool conhecida = false;
    for (const auto& d : Definicoes()) conhecida = conhecida || chave == d.chave;
    if (!conhecida) {
      throw ErroConfiguracao(nomeArquivo + ", linha " + std::to_string(numero) +
                             ": chave desconhecida (\"" + chave + "\").");
    }
    const std::string valor = linha.substr(igual + 1);
    valores[chave] = chave == "Password" ? valor : Apara(valor);
  }
  return valores;
}

bool ValorLogico(const Definicao& d, const std::string& v) {
  if (v == "1" || v == "sim" || v == "true" || v == "True") return true;
  if (v == "0" || v == "nao" || v == "não" || v == "false" || v == "False" || v.empty()) {
    return false;
  }
  throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                         "): use 1 ou 0.");
}

long ValorSegundos(const Definicao& d, const std::string& v) {
  char* fim = nullptr;
  const long n = std::strtol(v.c_str(), &fim, 10);
  if (v.empty() || *fim != '\0' || n <= 0 || n > 86400) {
    throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                           "): informe um número de segundos entre 1 e 86400.");
  }
  return n;
}

long long ValorBytes(const Definicao& d, const std::string& v) {
  char* fim = nullptr;
  const long long n = std::strtoll(v.c_str(), &fim, 10);
  if (v.empty() || *fim != '\0' || n <= 0 || n > (1LL << 50)) {
    throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                           "): informe um número inteiro positivo de bytes.");
  }
  return n;
}

}  // namespace

Configuracao Configuracao::Carregar() {
  const auto ambiente = VariaveisDoAmbiente("ATUALIZADOR_");
  std::optional<std::filesystem::path> padrao;
  const auto dir = DiretorioDoExecutavel();
  if (!dir.empty()) padrao = dir / "atualizador.conf";
  return Carregar(ambiente, padrao);
}

Configuracao Configuracao::Carregar(const std::map<std::string, std::string>& ambiente,
                                    const std::optional<std::filesystem::path>& arquivoPadrao) {
  std::map<std::string, std::string> arquivo;
  if (auto it = ambiente.find("ATUALIZADOR_CONFIG"); it != ambiente.end() && !it->second.empty()) {
    arquivo = LerArquivo(CaminhoDeUtf8(it->second));
  } else if (arquivoPadrao) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*arquivoPadrao, ec)) arquivo = LerArquivo(*arquivoPadrao);
  }

  Configuracao c;
  for (const auto& d : Definicoes()) {
    std::optional<std::string> valor;
    if (auto it = ambiente.find(d.variavel); it != ambiente.end()) {
      valor = it->second;
    } else if (auto it2 = arquivo.find(d.chave); it2 != arquivo.end()) {
      valor = it2->second;
    } else if (d.padrao != nullptr) {
      valor = d.padrao;
    }
    const std::string chave = d.chave;
    if (chave == "Password") {
      c.Central.PasswordDefinida = valor.has_value();
      c.Central.Password = valor.value_or("");
      continue;
    }
    const std::string v = valor.value_or("");
    if (chave == "URLServidor") c.URLServidor = v;
    if (chave == "HostName") c.Central.HostName = v;
    if (chave == "Database") c.Central.Database = v;
    if (chave == "User_Name") c.Central.User_Name = v;
    if (chave == "CentralTLS") c.Central.Tls = ValorLogico(d, v);
    if (chave == "CentralCA") c.Central.TlsCa = v;
    if (chave == "CentralChavePublica") c.Central.ChavePublica = v;
    if (chave == "HttpTempoConexao") c.Http.TempoConexao = ValorSegundos(d, v);
    if (chave == "HttpTempoSemDados") c.Http.TempoSemDados = ValorSegundos(d, v);
    if (chave == "HttpVelocidadeMinima") c.Http.VelocidadeMinima = ValorBytes(d, v);
    if (chave == "HttpTamanhoMaximo") c.Http.TamanhoMaximo = ValorBytes(d, v);
    if (chave == "AtualizacaoCompleta") c.AtualizacaoCompleta = ValorLogico(d, v);
    if (chave == "HttpProxy") c.Http.Proxy = v;
    if (chave == "HttpCA") c.Http.Ca = v;
    if (chave == "Diretorio") c.DiretorioInstalacao = valor ? v : DiretorioPadrao();
  }
  return c;
}

namespace {
[[noreturn]] void Falta(const char* chave, const char* variavel) {
  throw ErroConfiguracao(std::string("Configuração ausente: ") + chave +
                         ". Informe-a na variável " + variavel +
                         " ou no arquivo de configuração (atualizador.conf).");
}
}  // namespace

void Configuracao::ExigirServidor() const {
  if (URLServidor.empty()) Falta("URLServidor", "ATUALIZADOR_URL_SERVIDOR");
}

void Configuracao::ExigirCentral() const {
  if (Central.HostName.empty()) Falta("HostName", "ATUALIZADOR_CENTRAL_HOSTNAME");
  if (Central.Database.empty()) Falta("Database", "ATUALIZADOR_CENTRAL_DATABASE");
  if (Central.User_Name.empty()) Falta("User_Name", "ATUALIZADOR_CENTRAL_USER_NAME");
  if (!Central.PasswordDefinida) Falta("Password", "ATUALIZADOR_CENTRAL_PASSWORD");
}

}  // namespace atualizador
