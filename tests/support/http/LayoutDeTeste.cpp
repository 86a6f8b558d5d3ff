/*
 * Publishes the files of an update plan on a test HTTP server, signs a manifest of their hashes
 * and sizes, and gives the settings that point a run there. PublicarPlano records in publicados_
 * the bytes it put on the server, and PublicarManifesto lists only what that map holds, so it has
 * to come after. The walks over the plan's groups skip a path already handled, because one
 * published file can serve several groups.
 */
#include "LayoutDeTeste.h"

#include <stdlib.h>

#include "Cripto.h"
#include "Manifesto.h"
#include "PlanoAtualizacao.h"
#include "VerificacaoManifesto.h"

namespace atualizador::teste {

namespace {

// Shared by DefinirSemProxy, for this process, and Ambiente, for a child process, so both exempt
// the same hosts.
const char* const kSemProxy = "127.0.0.1,localhost";

ServidorHttpTeste::Opcoes OpcoesServidor(bool validadores) {
  ServidorHttpTeste::Opcoes o;
  o.validadores = validadores;
  return o;
}

}  // namespace

void PublicarManifestoAssinado(const ServidorHttpTeste& servidor, const ParDeChaves& chaves,
                               const std::string& manifesto) {
  servidor.Publicar(kArquivoManifesto, manifesto);
  // Signs the same string that was published: a signature made over other bytes would not match
  // the manifest.
  servidor.Publicar(kArquivoAssinatura, Assinar(chaves, manifesto));
}

std::map<std::string, std::string> PublicarVersaoAssinada(
    const ServidorHttpTeste& servidor, const ParDeChaves& chaves, int versao,
    const std::function<std::string(const std::string& nome)>& conteudo) {
  std::map<std::string, std::string> publicados;
  Manifesto m;
  m.Versao = static_cast<std::uint64_t>(versao);
  m.Expira = 4102444800;  // 2100
  for (const GrupoDownload& g : PlanoAtualizacao(true, false)) {
    for (const char* nome : g.nomes) {
      const std::string caminho = CaminhoNoManifesto(g.remoto, nome);
      // The manifest being built also serves as the record of what was done: a path met again in a
      // later group is neither published nor listed twice.
      if (m.Procurar(caminho) != nullptr) continue;
      const std::string bytes = conteudo(nome);
      servidor.Publicar(caminho, bytes);
      m.Arquivos.push_back(
          {CalcularSha256(bytes), static_cast<std::int64_t>(bytes.size()), caminho});
      // Keyed by the bare name, the one thing `conteudo` is given, and not by the path on the
      // server.
      publicados[nome] = bytes;
    }
  }
  PublicarManifestoAssinado(servidor, chaves, EscreverManifesto(m));
  return publicados;
}

void DefinirSemProxy() {
  // The last argument, 1, replaces a value already set. Both spellings are needed because programs
  // differ in which one they read.
  setenv("no_proxy", kSemProxy, 1);
  setenv("NO_PROXY", kSemProxy, 1);
}

// The initializers rely on the order of the members: proprio_ comes before servidor_, which takes
// its pointer, and base_ before instalacao_, which is built from its path.
LayoutDeTeste::LayoutDeTeste(const Opcoes& opcoes)
    : proprio_(std::make_unique<ServidorHttpTeste>(OpcoesServidor(opcoes.validadores))),
      servidor_(proprio_.get()),
      instalacao_(base_.Caminho() / opcoes.nomeInstalacao) {
  DefinirSemProxy();
  PublicarPlano(opcoes.dlls, opcoes.whatsapp, opcoes.conteudo ? opcoes.conteudo : ConteudoPadrao);
}

// proprio_ stays null, since the caller owns the server. publicados_ starts empty, so a manifest
// made now would list no files until PublicarPlano is called on this object.
LayoutDeTeste::LayoutDeTeste(ServidorHttpTeste& servidor, const std::string& nomeInstalacao)
    : servidor_(&servidor), instalacao_(base_.Caminho() / nomeInstalacao) {
  DefinirSemProxy();
}

std::string LayoutDeTeste::ConteudoPadrao(const std::string& remoto, const std::string& nome) {
  return "MZ publicado " + CaminhoNoManifesto(remoto, nome);
}

void LayoutDeTeste::PublicarPlano(bool dlls, bool whatsapp, const FuncaoConteudo& conteudo) {
  for (const GrupoDownload& g : PlanoAtualizacao(dlls, whatsapp)) {
    for (const char* nome : g.nomes) {
      const std::string caminho = CaminhoNoManifesto(g.remoto, nome);
      if (publicados_.contains(caminho)) continue;  // one published file, several copies
      const std::optional<std::string> bytes = conteudo(g.remoto, nome);
      // A file without bytes is not recorded either, so PublicarManifesto leaves it out.
      if (!bytes) continue;
      servidor_->Publicar(caminho, *bytes);
      publicados_[caminho] = *bytes;
    }
  }
}

// Hashes and sizes come from the bytes kept in publicados_, not from the server. A file replaced
// directly on the server afterwards therefore no longer matches its line, unless its bytes are the
// same.
std::string LayoutDeTeste::PublicarManifesto(const ParDeChaves& chaves, std::uint64_t versao,
                                             std::int64_t expira) const {
  Manifesto m;
  m.Versao = versao;
  m.Expira = expira;
  // In the order of the plan, as a publisher lists it.
  for (const GrupoDownload& g : GruposDownload()) {
    for (const char* nome : g.nomes) {
      const std::string caminho = CaminhoNoManifesto(g.remoto, nome);
      const auto p = publicados_.find(caminho);
      if (p == publicados_.end() || m.Procurar(caminho) != nullptr) continue;
      m.Arquivos.push_back(
          {CalcularSha256(p->second), static_cast<std::int64_t>(p->second.size()), caminho});
    }
  }
  const std::string texto = EscreverManifesto(m);
  PublicarManifestoAssinado(*servidor_, chaves, texto);
  return texto;
}

std::map<std::string, std::string> LayoutDeTeste::Configuracoes() const {
  return {{"ATUALIZADOR_URL_SERVIDOR", servidor_->Url()},
          {"ATUALIZADOR_DIRETORIO", instalacao_.string()}};
}

std::vector<std::string> LayoutDeTeste::Ambiente() const {
  std::vector<std::string> r = {"ATUALIZADOR_URL_SERVIDOR=" + servidor_->Url(),
                                "ATUALIZADOR_DIRETORIO=" + instalacao_.string()};
  r.push_back(std::string("no_proxy=") + kSemProxy);
  r.push_back(std::string("NO_PROXY=") + kSemProxy);
  return r;
}

}  // namespace atualizador::teste
