// atualizador-cli verificar: what an administrator checks after a deployment, one line per
// check on standard output, each failure with what to do; nothing on the machine is changed.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Argumentos.h"
#include "ClienteHttp.h"
#include "Comandos.h"
#include "Configuracao.h"
#include "Download.h"
#include "Manifesto.h"
#include "Plataforma.h"
#include "PoliticaHttp.h"
#include "RegistroAtualizacao.h"
#include "Texto.h"
#include "TransacaoInstalacao.h"
#include "VerificacaoManifesto.h"

namespace atualizador::cli {

namespace {

namespace fs = std::filesystem;

// Checks one after another what an update depends on and prints a line for each finding through a
// shared Relatorio, which remembers whether any check failed and so decides the exit code.
// Settings come first, because the later checks use them; only a configuration that cannot be
// loaded ends the command early. The manifest verified at the server is passed on to the disk
// check, which needs its sizes. Without one, that check can only warn.
const char* const kAjudaVerificar =
    "Uso: atualizador-cli verificar [--diretorio DIR]\n"
    "\n"
    "Confere, sem mudar nada, o que a atualização precisa e mostra uma linha por item:\n"
    "cada configuração e de onde veio (política de grupo, instalador, variável, arquivo ou\n"
    "padrão; nunca a senha), o servidor de atualização, o manifesto e a sua assinatura com a\n"
    "chave configurada, o proxy usado, o diretório de instalação (se aceita escrita) e o espaço\n"
    "livre diante do tamanho da versão publicada. Cada falha diz o que fazer.\n"
    "\n"
    "Código de saída: 0 quando tudo confere, 1 quando algo falhou, 2 para uso incorreto.\n";

// Only Falha changes the outcome; a warning is printed but the command can still end with success.
// The marks have equal width, so the items line up in a column.
class Relatorio {
 public:
  void Ok(const std::string& item, const std::string& texto) { Linha("ok     ", item, texto); }
  void Aviso(const std::string& item, const std::string& texto) { Linha("aviso  ", item, texto); }
  void Falha(const std::string& item, const std::string& texto, const std::string& fazer) {
    falhou_ = true;
    Linha("FALHA  ", item, texto + " O que fazer: " + fazer);
  }
  void Info(const std::string& item, const std::string& texto) { Linha("       ", item, texto); }
  bool Falhou() const { return falhou_; }

 private:
  static void Linha(const char* marca, const std::string& item, const std::string& texto) {
    std::string linha = std::string(marca) + item + ": " + texto;
    // Exception texts may hold line breaks; blanks in their place keep the promise of one line for
    // each check.
    for (char& c : linha) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::printf("%s\n", linha.c_str());
  }
  bool falhou_ = false;
};

// Where a setting came from, the policy's machine or user told apart.
std::string Origem(const std::string& chave, const std::string& origem,
                   const std::map<std::string, std::string>& maquina) {
  // Sources other than the policy are shown as they are, with the registry key added for the
  // installer's.
  if (origem != OrigemConfiguracao::kPolitica) {
    if (origem == OrigemConfiguracao::kInstalador) {
      return origem + ", HKLM\\" + kChaveInstalador;
    }
    return origem;
  }
  const auto m = maquina.find(chave);
  // An entry that is present but empty does not count as set by the machine, so the value is then
  // put down to the user's policy.
  const bool daMaquina = m != maquina.end() && !m->second.empty();
  return origem + (daMaquina ? " da máquina, HKLM\\" : " do usuário, HKCU\\") + kChavePolitica;
}

// The status of a GET of `url` (the first bytes of its body are enough), or the failure's text.
struct Alcance {
  // Zero means that no response arrived; erro is filled only in that case.
  int status = 0;
  std::string erro;
};
Alcance Alcancar(const Configuracao& c, const std::string& url) {
  struct Receptor : ReceptorHttp {
    int status = 0;
    bool Resposta(const RespostaHttp& r) override {
      status = r.Status;
      // Returning false stops the transfer, so the status is stored first.
      return false;  // the status is all that is needed
    }
    bool Corpo(const char*, std::size_t) override { return false; }
    bool Continuar(std::int64_t) override { return true; }
  } receptor;
  Alcance a;
  try {
    InicializarHttp();
    PedidoHttp pedido;
    pedido.Url = url;
    BuscarHttp(c.Http, pedido, receptor, RegrasBusca{.TamanhoMaximo = kTamanhoMaximoManifesto});
    a.status = receptor.status;
  } catch (const std::exception& e) {
    // Stopping the transfer on purpose may also end in an exception. A status already received
    // therefore wins over the error: a server that answered 404 was still reached.
    a.status = receptor.status;
    if (a.status == 0) a.erro = e.what();
  }
  return a;
}

// The date in UTC, as year-month-day: 86400 gives 1970-01-02. The result is empty if the time
// cannot be converted.
std::string Data(std::int64_t segundos) {
  const std::time_t t = static_cast<std::time_t>(segundos);
  char texto[32] = {};
  if (const std::tm* tm = std::gmtime(&t)) std::strftime(texto, sizeof texto, "%Y-%m-%d", tm);
  return texto;
}

// The proxy the transfers use.
void VerificarProxy(Relatorio& r, const Configuracao& c,
                    std::map<std::string, std::string>& origens,
                    const std::map<std::string, std::string>& maquina) {
  // A proxy in the configuration is reported ahead of the system's or the environment's. Addresses
  // pass through UrlSemSenha before they are shown, here and below.
  if (!c.Http.Proxy.empty()) {
    r.Ok("proxy", UrlSemSenha(c.Http.Proxy) + " (HttpProxy, " +
                      Origem("HttpProxy", origens["HttpProxy"], maquina) + ")");
  } else {
#ifdef _WIN32
    r.Ok("proxy",
         "nenhum em HttpProxy: vale o proxy do WinHTTP do sistema (netsh winhttp show "
         "proxy), quando houver.");
#else
    const auto ambiente = VariaveisDoAmbiente("");
    std::string proxy;
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy"}) {
      // The first variable in the list with a value is shown. An empty one is passed over: with
      // http_proxy empty and HTTPS_PROXY set, the line names HTTPS_PROXY.
      if (auto it = ambiente.find(v); it != ambiente.end() && !it->second.empty()) {
        proxy = std::string(v) + "=" + UrlSemSenha(it->second);
        break;
      }
    }
    r.Ok("proxy", proxy.empty() ? "nenhum (HttpProxy vazio, sem http_proxy no ambiente)."
                                : "nenhum em HttpProxy: vale " + proxy + ".");
#endif
  }
}

// The server, and the signed manifest with the configured keys: the manifest when verified.
std::optional<Manifesto> VerificarServidor(Relatorio& r, const Configuracao& c) {
  std::optional<Manifesto> manifesto;
  const std::string url = UrlDoManifesto(c.URLServidor, kArquivoManifesto);
  const Alcance a = Alcancar(c, url);
  // Any status counts as reached, even an error such as 404. Whether the manifest is usable is
  // settled by the signature check, which runs only when a key is configured.
  if (a.status == 0) {
    r.Falha("servidor", "não foi possível alcançar " + UrlSemSenha(url) + ": " + a.erro + ".",
            "confira URLServidor, a rede, o proxy (HttpProxy) e se o servidor está no ar.");
  } else {
    r.Ok("servidor",
         UrlSemSenha(url) + " respondeu com o status " + std::to_string(a.status) + ".");
    if (c.ChavePublica.empty()) {
      r.Aviso("assinatura",
              "nenhuma ChavePublica configurada: os arquivos baixados não são "
              "verificados. Configure a chave do publicador (CHAVEPUBLICA).");
    } else {
      // The accepted version is recorded in a folder of this check's own, never the
      // directory's.
      std::error_code ec;
      // The clock reading in the name keeps runs apart, so each starts from a folder without a
      // version recorded by an earlier check.
      const fs::path estado =
          fs::temp_directory_path(ec) /
          ("atualizador-verificar-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
      try {
        const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // Fetches the manifest again, since Alcancar kept only the status. If this throws,
        // manifesto stays empty and the disk check knows no size.
        manifesto = ObterManifestoVerificado(c, estado, agora);
        r.Ok("assinatura", "manifesto versão " + std::to_string(manifesto->Versao) +
                               " verificado com a chave configurada, válido até " +
                               Data(manifesto->Expira) + ", " +
                               std::to_string(manifesto->Arquivos.size()) + " arquivo(s).");
      } catch (const std::exception& e) {
        r.Falha("assinatura", e.what(),
                "confira ChavePublica com a chave pública do publicador (a linha RW... do "
                ".pub) e, no servidor, que manifesto.txt e manifesto.txt.minisig foram "
                "publicados juntos e dentro da validade.");
      }
      // Done after success and failure alike, so the check leaves no state behind; an error while
      // removing is ignored.
      fs::remove_all(estado, ec);
    }
  }
  return manifesto;
}

// The install directory: it takes a new file, or it can be made. The folder whose free space
// counts.
fs::path VerificarDiretorio(Relatorio& r, const std::string& diretorio) {
  const fs::path pasta = CaminhoDeUtf8(diretorio);
  std::error_code ec;
  // The folder to measure is the install directory itself unless it has yet to be made; then its
  // parent stands in, being on the disk where it will be created.
  fs::path medida = pasta;
  if (fs::is_directory(pasta, ec)) {
    const fs::path teste = pasta / (".atualizador-verificar-" + std::to_string(std::time(nullptr)));
    // Creating a file is the test, since permission bits alone do not tell whether this account
    // can write. The x in the mode refuses an existing name, so the probe never overwrites a file.
    if (std::FILE* f = AbrirArquivo(teste, "wbx")) {
      std::fclose(f);
      fs::remove(teste, ec);
      r.Ok("diretório", "\"" + diretorio + "\" aceita escrita.");
    } else {
      r.Falha("diretório", "\"" + diretorio + "\" não aceita escrita por esta conta.",
              "dê à conta que roda a atualização (a tarefa roda como SYSTEM) permissão de "
              "escrita nesse diretório, ou configure Diretorio.");
    }
  } else if (fs::exists(pasta, ec)) {
    r.Falha("diretório", "\"" + diretorio + "\" existe e não é um diretório.",
            "remova o arquivo com esse nome ou configure outro Diretorio.");
  } else if (fs::is_directory(pasta.parent_path(), ec)) {
    medida = pasta.parent_path();
    // Only a warning, because a first installation normally starts without the directory.
    r.Aviso("diretório", "\"" + diretorio + "\" ainda não existe; a atualização o cria.");
  } else {
    r.Falha("diretório", "\"" + diretorio + "\" não existe, nem a pasta acima dele.",
            "crie a pasta acima ou configure Diretorio.");
  }

  return medida;
}

// Free space against the release.
void VerificarEspaco(Relatorio& r, const fs::path& medida,
                     const std::optional<Manifesto>& manifesto) {
  const std::uintmax_t livre = EspacoLivre(medida);
  if (manifesto) {
    std::uintmax_t total = 0;
    for (const ArquivoManifesto& a : manifesto->Arquivos) {
      // Adds the full sizes of the files and leaves the deltas out, so the total is that of the
      // whole release, even where a station would fetch less.
      total += static_cast<std::uintmax_t>(a.Tamanho);
    }
    // Exactly enough counts as enough: 500 bytes free for a release of 500 passes.
    if (livre >= total) {
      r.Ok("espaço", std::to_string(livre) + " bytes livres; a versão publicada ocupa " +
                         std::to_string(total) + " bytes.");
    } else {
      r.Falha("espaço",
              "só " + std::to_string(livre) + " bytes livres; a versão publicada ocupa " +
                  std::to_string(total) + " bytes.",
              "libere espaço no disco do diretório de instalação.");
    }
  } else {
    r.Aviso("espaço", std::to_string(livre) +
                          " bytes livres; sem manifesto verificado, o tamanho da versão não é "
                          "conhecido.");
  }
}

}  // namespace

int Verificar(const std::vector<std::string>& args) {
  const DefinicaoComando definicao{.ajuda = kAjudaVerificar,
                                   .opcoes = {{.nome = "--diretorio", .tipo = TipoOpcao::Valor}},
                                   .posicionais = {}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  const std::optional<std::string> diretorioDado = lidos->Valor("--diretorio");
  Relatorio r;

  // The settings and their sources.
  std::map<std::string, std::string> origens;
  Configuracao c;
  try {
    // Also fills origens with the source of each setting, which the lines below and the proxy
    // check look up by key.
    c = Configuracao::Carregar(&origens);
  } catch (const ErroConfiguracao& e) {
    r.Falha("configuração", e.what(), "corrija o valor indicado e rode \"verificar\" de novo.");
    // Without a configuration there is no server, proxy or default directory to check, so this
    // failure alone ends the run here.
    return kFalha;
  }
  const auto maquina = ValoresDaPoliticaDaMaquina();
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    std::string valor = TextoDaConfiguracao(c, d);
    // Settings of the address type may carry a user and password inside the address, so they are
    // shortened before printing.
    if (d.tipo == TipoConfiguracao::Url) valor = UrlSemSenha(valor);
    r.Info("configuração", std::string(d.chave) + " = \"" + valor + "\" (" +
                               Origem(d.chave, origens[d.chave], maquina) + ")");
  }
  // The directory on the command line replaces the configured one for the write and space checks;
  // the settings listed above still show the configured value.
  const std::string diretorio = diretorioDado.value_or(c.DiretorioInstalacao);
  bool servidorConfigurado = true;
  try {
    // A missing setting is reported as a failure, but the run goes on so that the administrator
    // sees the proxy and disk results in the same pass.
    c.ExigirServidor();
    r.Ok("configuração", "as configurações obrigatórias da atualização estão definidas.");
  } catch (const ErroConfiguracao& e) {
    servidorConfigurado = false;
    r.Falha("configuração", e.what(), "defina-a numa das fontes indicadas.");
  }

  VerificarProxy(r, c, origens, maquina);

  std::optional<Manifesto> manifesto;
  // Skipped when a required setting is missing, as the failure is already reported; manifesto then
  // stays empty.
  if (servidorConfigurado) manifesto = VerificarServidor(r, c);

  const fs::path medida = VerificarDiretorio(r, diretorio);
  VerificarEspaco(r, medida, manifesto);

  std::printf(r.Falhou() ? "Resultado: há falhas.\n" : "Resultado: tudo confere.\n");
  // One failure anywhere is enough for the failure code, so a script can rely on it without
  // reading the lines.
  return r.Falhou() ? kFalha : kSucesso;
}

}  // namespace atualizador::cli
