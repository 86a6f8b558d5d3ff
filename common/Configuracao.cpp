#include "Configuracao.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <type_traits>
#include <utility>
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
#ifndef ATUALIZADOR_PADRAO_CHAVE_PUBLICA
#define ATUALIZADOR_PADRAO_CHAVE_PUBLICA ""
#endif

namespace atualizador {
namespace {

using Tipo = TipoConfiguracao;
using Grupo = GrupoConfiguracao;

// The field reached from Configuracao through `membros`, e.g. <&Configuracao::Http,
// &ConfiguracaoHttp::Ca>.
template <auto... membros>
constexpr DestinoConfiguracao Campo() {
  using T = std::remove_cvref_t<decltype((std::declval<Configuracao&>().*....*membros))>;
  return CampoConfiguracao<T>{[](Configuracao& c) -> T& { return (c.*....*membros); },
                              [](const Configuracao& c) -> const T& { return (c.*....*membros); }};
}

// The central password: an empty one counts when it was given.
constexpr DestinoConfiguracao kSenhaCentral =
    SegredoConfiguracao{[](Configuracao& c, const std::optional<std::string>& valor) {
                          c.Central.PasswordDefinida = valor.has_value();
                          c.Central.Password = valor.value_or("");
                        },
                        [](const Configuracao& c) { return c.Central.PasswordDefinida; }};

// Whether the URL's authority carries a password: "scheme://user:password@host...".
bool UrlComSenha(std::string_view url) {
  const auto esquema = url.find("://");
  if (esquema == std::string_view::npos) return false;
  std::string_view autoridade = url.substr(esquema + 3);
  autoridade = autoridade.substr(0, autoridade.find_first_of("/?#"));
  const auto arroba = autoridade.rfind('@');
  return arroba != std::string_view::npos &&
         autoridade.substr(0, arroba).find(':') != std::string_view::npos;
}

constexpr bool kObrigatoria = true, kOpcional = false;
constexpr bool kSecreta = true, kVisivel = false;
constexpr bool kNoRegistro = true, kForaDoRegistro = false;

constexpr auto kDefinicoes = std::to_array<DefinicaoConfiguracao>({
    {"URLServidor", "ATUALIZADOR_URL_SERVIDOR", Tipo::Url, ATUALIZADOR_PADRAO_URL_SERVIDOR,
     Campo<&Configuracao::URLServidor>(), Grupo::Servidor, kObrigatoria, kVisivel, kNoRegistro,
     "endereço do servidor de atualização, terminado em /"},
    {"HostName", "ATUALIZADOR_CENTRAL_HOSTNAME", Tipo::Texto, ATUALIZADOR_PADRAO_HOSTNAME,
     Campo<&Configuracao::Central, &ConexaoCentral::HostName>(), Grupo::Central, kObrigatoria,
     kVisivel, kForaDoRegistro, "servidor do banco central (host ou host:porta)"},
    {"Database", "ATUALIZADOR_CENTRAL_DATABASE", Tipo::Texto, ATUALIZADOR_PADRAO_DATABASE,
     Campo<&Configuracao::Central, &ConexaoCentral::Database>(), Grupo::Central, kObrigatoria,
     kVisivel, kForaDoRegistro, "nome do banco central"},
    {"User_Name", "ATUALIZADOR_CENTRAL_USER_NAME", Tipo::Texto, ATUALIZADOR_PADRAO_USER_NAME,
     Campo<&Configuracao::Central, &ConexaoCentral::User_Name>(), Grupo::Central, kObrigatoria,
     kVisivel, kForaDoRegistro, "usuário do banco central"},
    {"Password", "ATUALIZADOR_CENTRAL_PASSWORD", Tipo::Texto, nullptr, kSenhaCentral,
     Grupo::Central, kObrigatoria, kSecreta, kForaDoRegistro, "senha do banco central"},
    {"CentralTLS", "ATUALIZADOR_CENTRAL_TLS", Tipo::Logico, "0",
     Campo<&Configuracao::Central, &ConexaoCentral::Tls>(), Grupo::Central, kOpcional, kVisivel,
     kForaDoRegistro, "TLS com verificação do certificado do banco central (1 ou 0)"},
    {"CentralCA", "ATUALIZADOR_CENTRAL_CA", Tipo::Texto, "",
     Campo<&Configuracao::Central, &ConexaoCentral::TlsCa>(), Grupo::Central, kOpcional, kVisivel,
     kForaDoRegistro, "arquivo da CA que verifica o certificado do banco central"},
    {"CentralChavePublica", "ATUALIZADOR_CENTRAL_CHAVE_PUBLICA", Tipo::Texto, "",
     Campo<&Configuracao::Central, &ConexaoCentral::ChavePublica>(), Grupo::Central, kOpcional,
     kVisivel, kForaDoRegistro,
     "chave pública RSA (PEM) do banco central, para caching_sha2_password sem TLS"},
    {"HttpTempoConexao", "ATUALIZADOR_HTTP_TEMPO_CONEXAO", Tipo::Segundos, "30",
     Campo<&Configuracao::Http, &ConfiguracaoHttp::TempoConexao>(), Grupo::Servidor, kOpcional,
     kVisivel, kNoRegistro, "segundos para conectar ao servidor de atualização"},
    {"HttpTempoSemDados", "ATUALIZADOR_HTTP_TEMPO_SEM_DADOS", Tipo::Segundos, "60",
     Campo<&Configuracao::Http, &ConfiguracaoHttp::TempoSemDados>(), Grupo::Servidor, kOpcional,
     kVisivel, kNoRegistro, "segundos sem dados antes de abandonar um download"},
    {"HttpVelocidadeMinima", "ATUALIZADOR_HTTP_VELOCIDADE_MINIMA", Tipo::Bytes, "4096",
     Campo<&Configuracao::Http, &ConfiguracaoHttp::VelocidadeMinima>(), Grupo::Servidor, kOpcional,
     kVisivel, kNoRegistro, "velocidade mínima de um download, em bytes por segundo"},
    {"HttpTamanhoMaximo", "ATUALIZADOR_HTTP_TAMANHO_MAXIMO", Tipo::Bytes, "4294967296",
     Campo<&Configuracao::Http, &ConfiguracaoHttp::TamanhoMaximo>(), Grupo::Servidor, kOpcional,
     kVisivel, kNoRegistro, "maior arquivo que um download pode trazer, em bytes"},
    {"HttpProxy", "ATUALIZADOR_HTTP_PROXY", Tipo::Url, "",
     Campo<&Configuracao::Http, &ConfiguracaoHttp::Proxy>(), Grupo::Servidor, kOpcional, kVisivel,
     kNoRegistro, "proxy HTTP (http://host:porta)"},
    {"HttpCA", "ATUALIZADOR_HTTP_CA", Tipo::Texto, "",
     Campo<&Configuracao::Http, &ConfiguracaoHttp::Ca>(), Grupo::Servidor, kOpcional, kVisivel,
     kNoRegistro, "arquivo da CA de um servidor de atualização https://"},
    {"Diretorio", "ATUALIZADOR_DIRETORIO", Tipo::Diretorio, nullptr,
     Campo<&Configuracao::DiretorioInstalacao>(), Grupo::Instalacao, kOpcional, kVisivel,
     kForaDoRegistro, "diretório de instalação"},
    {"AtualizacaoCompleta", "ATUALIZADOR_ATUALIZACAO_COMPLETA", Tipo::Logico, "0",
     Campo<&Configuracao::AtualizacaoCompleta>(), Grupo::Servidor, kOpcional, kVisivel, kNoRegistro,
     "baixa todos os arquivos por inteiro, sem retomar nem comparar (1 ou 0)"},
    {"DeltaMemoriaMaxima", "ATUALIZADOR_DELTA_MEMORIA_MAXIMA", Tipo::Bytes, "536870912",
     Campo<&Configuracao::DeltaMemoriaMaxima>(), Grupo::Servidor, kOpcional, kVisivel, kNoRegistro,
     "memória para aplicar o delta de um arquivo, em bytes"},
    {"ChavePublica", "ATUALIZADOR_CHAVE_PUBLICA", Tipo::Texto, ATUALIZADOR_PADRAO_CHAVE_PUBLICA,
     Campo<&Configuracao::ChavePublica>(), Grupo::Servidor, kOpcional, kVisivel, kForaDoRegistro,
     "chaves públicas minisign do publicador, separadas por espaços"},
    {"DownloadsSimultaneos", "ATUALIZADOR_DOWNLOADS_SIMULTANEOS", Tipo::Quantidade, "6",
     Campo<&Configuracao::DownloadsSimultaneos>(), Grupo::Servidor, kOpcional, kVisivel,
     kNoRegistro, "arquivos baixados ao mesmo tempo numa execução com manifesto assinado"},
});

// A row's type matches its field; only a secret is kept by a SegredoConfiguracao, and a secret
// is never logged; a required setting can be seen to be missing.
constexpr bool Coerente(const DefinicaoConfiguracao& d) {
  const auto& destino = d.destino;
  const bool segredo = std::holds_alternative<SegredoConfiguracao>(destino);
  const bool texto = std::holds_alternative<CampoConfiguracao<std::string>>(destino);
  bool tipoDoCampo = false;
  switch (d.tipo) {
    case Tipo::Texto:
      tipoDoCampo = texto || segredo;
      break;
    case Tipo::Url:
    case Tipo::Diretorio:
      tipoDoCampo = texto;
      break;
    case Tipo::Logico:
      tipoDoCampo = std::holds_alternative<CampoConfiguracao<bool>>(destino);
      break;
    case Tipo::Segundos:
    case Tipo::Quantidade:
      tipoDoCampo = std::holds_alternative<CampoConfiguracao<long>>(destino);
      break;
    case Tipo::Bytes:
      tipoDoCampo = std::holds_alternative<CampoConfiguracao<long long>>(destino);
      break;
  }
  return tipoDoCampo && (!segredo || d.secreta) && !(d.secreta && d.noRegistro) &&
         (!d.obrigatoria || texto || segredo) && d.descricao[0] != '\0';
}
static_assert(std::ranges::all_of(kDefinicoes, Coerente));

// No key nor variable given twice.
constexpr bool Unicas() {
  for (size_t i = 0; i < kDefinicoes.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (std::string_view(kDefinicoes[i].chave) == kDefinicoes[j].chave ||
          std::string_view(kDefinicoes[i].variavel) == kDefinicoes[j].variavel) {
        return false;
      }
    }
  }
  return true;
}
static_assert(Unicas());

std::string Apara(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Reads "Chave=Valor" lines; blank lines and lines starting with '#' are skipped. A file saved
// with a UTF-8 byte order mark reads as one without. Values lose their surrounding blanks,
// except a secret's (the password), which is taken as it stands up to the line's end. An error
// names the line and at most the key: a line without "=" may be a password typed without it.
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
    const auto d = std::ranges::find(kDefinicoes, std::string_view(chave),
                                     [](const DefinicaoConfiguracao& d) { return d.chave; });
    if (d == kDefinicoes.end()) {
      throw ErroConfiguracao(nomeArquivo + ", linha " + std::to_string(numero) +
                             ": chave desconhecida (\"" + chave + "\").");
    }
    const std::string valor = linha.substr(igual + 1);
    valores[chave] = d->secreta ? valor : Apara(valor);
  }
  return valores;
}

bool ValorLogico(const DefinicaoConfiguracao& d, const std::string& v) {
  if (v == "1" || v == "sim" || v == "true" || v == "True") return true;
  if (v == "0" || v == "nao" || v == "não" || v == "false" || v == "False" || v.empty()) {
    return false;
  }
  throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                         "): use 1 ou 0.");
}

long ValorSegundos(const DefinicaoConfiguracao& d, const std::string& v) {
  char* fim = nullptr;
  const long n = std::strtol(v.c_str(), &fim, 10);
  if (v.empty() || *fim != '\0' || n <= 0 || n > 86400) {
    throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                           "): informe um número de segundos entre 1 e 86400.");
  }
  return n;
}

long ValorQuantidade(const DefinicaoConfiguracao& d, const std::string& v) {
  char* fim = nullptr;
  const long n = std::strtol(v.c_str(), &fim, 10);
  if (v.empty() || *fim != '\0' || n <= 0 || n > kMaximoDownloadsSimultaneos) {
    throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                           "): informe um número entre 1 e " +
                           std::to_string(kMaximoDownloadsSimultaneos) + ".");
  }
  return n;
}

long long ValorBytes(const DefinicaoConfiguracao& d, const std::string& v) {
  char* fim = nullptr;
  const long long n = std::strtoll(v.c_str(), &fim, 10);
  if (v.empty() || *fim != '\0' || n <= 0 || n > (1LL << 50)) {
    throw ErroConfiguracao(std::string("Valor inválido para ") + d.chave + " (" + d.variavel +
                           "): informe um número inteiro positivo de bytes.");
  }
  return n;
}

template <typename T>
T& Em(const DefinicaoConfiguracao& d, Configuracao& c) {
  return std::get<CampoConfiguracao<T>>(d.destino).em(c);
}

// `valor`: the setting's text, or nothing when given nowhere and without a default.
void Aplicar(const DefinicaoConfiguracao& d, const std::optional<std::string>& valor,
             Configuracao& c) {
  if (const auto* segredo = std::get_if<SegredoConfiguracao>(&d.destino)) {
    segredo->definir(c, valor);
    return;
  }
  const std::string v = valor.value_or("");
  switch (d.tipo) {
    case Tipo::Texto:
    case Tipo::Url:
      Em<std::string>(d, c) = v;
      break;
    case Tipo::Diretorio:
      Em<std::string>(d, c) = valor ? v : DiretorioPadrao();
      break;
    case Tipo::Logico:
      Em<bool>(d, c) = ValorLogico(d, v);
      break;
    case Tipo::Segundos:
      Em<long>(d, c) = ValorSegundos(d, v);
      break;
    case Tipo::Quantidade:
      Em<long>(d, c) = ValorQuantidade(d, v);
      break;
    case Tipo::Bytes:
      Em<long long>(d, c) = ValorBytes(d, v);
      break;
  }
}

// Where a missing setting may be given: every source, in the order they are read.
std::string OndeInformar(const DefinicaoConfiguracao& d) {
  std::string onde = "Informe-a ";
  if (const char* propriedade = PropriedadeDoInstalador(d)) {
    onde += std::string("pela política de grupo (valor ") + d.chave + " em HKLM\\" +
            kChavePolitica + "), pela propriedade " + propriedade + " do instalador MSI, ";
  }
  return onde + "na variável " + d.variavel + " ou no arquivo de configuração (atualizador.conf).";
}

// Throws ErroConfiguracao naming the first required setting of `grupo` that `c` lacks.
void Exigir(const Configuracao& c, GrupoConfiguracao grupo) {
  for (const auto& d : kDefinicoes) {
    if (d.grupo != grupo || !d.obrigatoria) continue;
    const auto* segredo = std::get_if<SegredoConfiguracao>(&d.destino);
    const bool dada = segredo ? segredo->definida(c)
                              : !std::get<CampoConfiguracao<std::string>>(d.destino).de(c).empty();
    if (!dada) {
      throw ErroConfiguracao(std::string("Configuração ausente: ") + d.chave + ". " +
                             OndeInformar(d));
    }
  }
}

}  // namespace

std::span<const DefinicaoConfiguracao> Configuracoes() {
  return kDefinicoes;
}

std::string TextoDaConfiguracao(const Configuracao& c, const DefinicaoConfiguracao& d) {
  if (d.secreta) return "***";
  return std::visit(
      [&c](const auto& destino) -> std::string {
        using D = std::remove_cvref_t<decltype(destino)>;
        if constexpr (std::is_same_v<D, CampoConfiguracao<std::string>>) {
          return destino.de(c);
        } else if constexpr (std::is_same_v<D, CampoConfiguracao<bool>>) {
          return destino.de(c) ? "1" : "0";
        } else if constexpr (std::is_same_v<D, SegredoConfiguracao>) {
          return "***";
        } else {
          return std::to_string(destino.de(c));
        }
      },
      d.destino);
}

const char* PropriedadeDoInstalador(const DefinicaoConfiguracao& d) {
  if (d.secreta) return nullptr;
  // Upper-case copies of the keys, made once; Database's is CENTRALDATABASE.
  static const auto propriedades = [] {
    std::map<std::string_view, std::string> r;
    for (const auto& e : kDefinicoes) {
      std::string p = std::string_view(e.chave) == "Database" ? "CENTRALDATABASE" : e.chave;
      for (char& ch : p) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      r[e.chave] = p;
    }
    return r;
  }();
  return propriedades.at(d.chave).c_str();
}

std::string VariaveisDaConfiguracao(GrupoConfiguracao grupo) {
  std::vector<std::string_view> obrigatorias, opcionais;
  for (const auto& d : kDefinicoes) {
    if (d.grupo == grupo) (d.obrigatoria ? obrigatorias : opcionais).push_back(d.variavel);
  }
  if (obrigatorias.empty() && opcionais.empty()) return "";
  // After the first, each variable without the prefix that all of them share, up to its last
  // "_": "ATUALIZADOR_CENTRAL_HOSTNAME, _DATABASE".
  std::string_view prefixo = obrigatorias.empty() ? opcionais[0] : obrigatorias[0];
  for (const auto& d : kDefinicoes) {
    if (d.grupo != grupo) continue;
    prefixo = prefixo.substr(
        0, std::ranges::mismatch(prefixo, std::string_view(d.variavel)).in1 - prefixo.begin());
  }
  const auto sublinhado = prefixo.rfind('_');
  prefixo = prefixo.substr(0, sublinhado == std::string_view::npos ? 0 : sublinhado);
  auto nome = [&prefixo](std::string_view v, bool primeira) {
    return std::string(primeira ? v : v.substr(prefixo.size()));
  };
  std::string texto;
  for (size_t i = 0; i < obrigatorias.size(); ++i) {
    texto += (i > 0 ? ", " : "") + nome(obrigatorias[i], i == 0);
  }
  if (!opcionais.empty()) {
    const bool entreParenteses = !texto.empty();
    if (entreParenteses) texto += " (e ";
    for (size_t i = 0; i < opcionais.size(); ++i) {
      texto += (i > 0 ? ", " : "") + nome(opcionais[i], !entreParenteses && i == 0);
    }
    if (entreParenteses) texto += ")";
  }
  return texto;
}

Configuracao Configuracao::Carregar(std::map<std::string, std::string>* origens) {
  const auto ambiente = VariaveisDoAmbiente("ATUALIZADOR_");
  std::optional<std::filesystem::path> padrao;
  const auto dir = DiretorioDoExecutavel();
  if (!dir.empty()) padrao = dir / "atualizador.conf";
  return Carregar(ambiente, padrao, ValoresDaPolitica(), ValoresDoInstalador(), origens);
}

Configuracao Configuracao::Carregar(const std::map<std::string, std::string>& ambiente,
                                    const std::optional<std::filesystem::path>& arquivoPadrao,
                                    const std::map<std::string, std::string>& politica,
                                    const std::map<std::string, std::string>& instalador,
                                    std::map<std::string, std::string>* origens) {
  // A secret in the policy keys is readable by every user of the machine: refused, with where
  // it belongs.
  for (const auto& d : kDefinicoes) {
    if (!d.secreta) continue;
    if (auto it = politica.find(d.chave); it != politica.end() && !it->second.empty()) {
      throw ErroConfiguracao(std::string("A política de grupo traz ") + d.chave +
                             ", que todo usuário do computador pode ler: apague esse valor de " +
                             kChavePolitica + " e informe-o na variável " + d.variavel +
                             " ou no arquivo de configuração (atualizador.conf).");
    }
    // So is the installer's key.
    if (auto it = instalador.find(d.chave); it != instalador.end() && !it->second.empty()) {
      throw ErroConfiguracao(std::string("A chave do instalador traz ") + d.chave +
                             ", que todo usuário do computador pode ler: apague esse valor de " +
                             "HKLM\\" + kChaveInstalador + " e informe-o na variável " +
                             d.variavel + " ou no arquivo de configuração (atualizador.conf).");
    }
  }

  // So is a URL that carries a password (http://user:password@host/).
  for (const auto& d : kDefinicoes) {
    if (d.tipo != Tipo::Url) continue;
    if (auto it = politica.find(d.chave); it != politica.end() && UrlComSenha(it->second)) {
      throw ErroConfiguracao(std::string("A política de grupo traz em ") + d.chave +
                             " um endereço com senha, que todo usuário do computador pode ler: "
                             "tire a senha desse valor de " +
                             kChavePolitica + " e informe o endereço com ela na variável " +
                             d.variavel + " ou no arquivo de configuração (atualizador.conf).");
    }
    // The installer's key is as readable (the MSI's property writes it).
    if (auto it = instalador.find(d.chave); it != instalador.end() && UrlComSenha(it->second)) {
      throw ErroConfiguracao(std::string("A chave do instalador traz em ") + d.chave +
                             " um endereço com senha, que todo usuário do computador pode ler: "
                             "instale sem a senha (propriedade " +
                             (PropriedadeDoInstalador(d) ? PropriedadeDoInstalador(d) : d.chave) +
                             ") ou tire-a desse valor de HKLM\\" + kChaveInstalador +
                             ", e informe o endereço com ela na variável " + d.variavel +
                             " ou no arquivo de configuração (atualizador.conf).");
    }
  }

  std::map<std::string, std::string> arquivo;
  std::string nomeArquivo;
  if (auto it = ambiente.find("ATUALIZADOR_CONFIG"); it != ambiente.end() && !it->second.empty()) {
    arquivo = LerArquivo(CaminhoDeUtf8(it->second));
    nomeArquivo = it->second;
  } else if (arquivoPadrao) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*arquivoPadrao, ec)) {
      arquivo = LerArquivo(*arquivoPadrao);
      nomeArquivo = Utf8DeCaminho(*arquivoPadrao);
    }
  }

  Configuracao c;
  for (const auto& d : kDefinicoes) {
    std::optional<std::string> valor;
    std::string origem = OrigemConfiguracao::kNenhuma;
    if (auto p = politica.find(d.chave); p != politica.end() && !p->second.empty()) {
      valor = p->second;
      origem = OrigemConfiguracao::kPolitica;
    } else if (auto i = instalador.find(d.chave); i != instalador.end() && !i->second.empty()) {
      valor = i->second;
      origem = OrigemConfiguracao::kInstalador;
    } else if (auto it = ambiente.find(d.variavel); it != ambiente.end()) {
      valor = it->second;
      origem = std::string("variável ") + d.variavel;
    } else if (auto it2 = arquivo.find(d.chave); it2 != arquivo.end()) {
      valor = it2->second;
      origem = "arquivo " + nomeArquivo;
    } else if (d.padrao != nullptr || d.tipo == Tipo::Diretorio) {
      valor = d.padrao != nullptr ? std::optional<std::string>(d.padrao) : std::nullopt;
      origem = OrigemConfiguracao::kPadrao;  // a directory's is the platform's
    }
    Aplicar(d, valor, c);
    if (origens != nullptr) (*origens)[d.chave] = origem;
  }
  return c;
}

void Configuracao::ExigirServidor() const {
  Exigir(*this, GrupoConfiguracao::Servidor);
}

void Configuracao::ExigirCentral() const {
  Exigir(*this, GrupoConfiguracao::Central);
}

}  // namespace atualizador
