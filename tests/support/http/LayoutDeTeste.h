// A published layout for the update tests: the test HTTP server (started here or taken from the
// caller) holding the files of the update plan, optionally a manifest signed with minisign, an
// install directory under a temporary directory, loopback kept away from any proxy, and
// atualizador-cli run against them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AssinaturasDeTeste.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "ServidorHttpTeste.h"

namespace atualizador::teste {

// Publishes `manifesto` on `servidor` with its signature by `chaves`, where a run looks for them.
void PublicarManifestoAssinado(const ServidorHttpTeste& servidor, const ParDeChaves& chaves,
                               const std::string& manifesto);

// Publishes release `versao` of the files of the plan with the DLLs (without WhatsApp), each
// file's bytes given by `conteudo` from its name, and the manifest that lists them in the order
// of the plan, valid until 2100, signed by `chaves`. Gives the bytes published by file name.
std::map<std::string, std::string> PublicarVersaoAssinada(
    const ServidorHttpTeste& servidor, const ParDeChaves& chaves, int versao,
    const std::function<std::string(const std::string& nome)>& conteudo);

// Keeps loopback away from a proxy of the surrounding environment (no_proxy and NO_PROXY of the
// test process).
void DefinirSemProxy();

class LayoutDeTeste {
 public:
  // The bytes published for a file of the plan, from its remote directory (starting with "/")
  // and its name; nullopt leaves it unpublished (the server answers 404).
  using FuncaoConteudo =
      std::function<std::optional<std::string>(const std::string& remoto, const std::string& nome)>;

  struct Opcoes {
    bool dlls = true;  // the groups of the plan that are published
    bool whatsapp = true;
    FuncaoConteudo conteudo;   // default: ConteudoPadrao
    bool validadores = false;  // of the server started here
    std::string nomeInstalacao = "ZELMOR Vadadi";
  };

  // Starts a server and publishes the plan's files on it.
  explicit LayoutDeTeste(const Opcoes& opcoes);
  LayoutDeTeste() : LayoutDeTeste(Opcoes{}) {}
  // Takes a server that lives longer than this object and publishes nothing on it: an install
  // directory of its own beside a layout published once.
  explicit LayoutDeTeste(ServidorHttpTeste& servidor,
                         const std::string& nomeInstalacao = "ZELMOR Vadadi");
  LayoutDeTeste(const LayoutDeTeste&) = delete;
  LayoutDeTeste& operator=(const LayoutDeTeste&) = delete;

  // "MZ publicado <path as the manifest lists it>".
  static std::string ConteudoPadrao(const std::string& remoto, const std::string& nome);

  ServidorHttpTeste& servidor() const { return *servidor_; }
  // The temporary directory that holds the install directory; removed with it.
  const std::filesystem::path& base() const { return base_.Caminho(); }
  // base()/nomeInstalacao: not created.
  const std::filesystem::path& instalacao() const { return instalacao_; }
  // What was published, by path on the server ("download/dll/x"), each file once.
  const std::map<std::string, std::string>& publicados() const { return publicados_; }

  // Publishes the files of the plan that `conteudo` gives bytes for, each once.
  void PublicarPlano(bool dlls, bool whatsapp, const FuncaoConteudo& conteudo);
  // The manifest of the published files, signed with `chaves`; its text.
  std::string PublicarManifesto(const ParDeChaves& chaves, std::uint64_t versao = 5,
                                std::int64_t expira = 4102444800 /* 2100 */) const;

  // The settings that point a run at this layout: the server's URL and the install directory.
  std::map<std::string, std::string> Configuracoes() const;
  // The same as NAME=value, with no_proxy and NO_PROXY, for a child process.
  std::vector<std::string> Ambiente() const;

 private:
  std::unique_ptr<ServidorHttpTeste> proprio_;
  ServidorHttpTeste* servidor_ = nullptr;
  DiretorioTemporario base_;
  std::filesystem::path instalacao_;
  std::map<std::string, std::string> publicados_;
};

#ifdef ATUALIZADOR_CLI
// Runs atualizador-cli with the layout's Ambiente() and then the variables of `opcoes`.
inline ResultadoCli ExecutarCli(const LayoutDeTeste& layout, const std::vector<std::string>& args,
                                OpcoesCli opcoes = {}) {
  std::vector<std::string> ambiente = layout.Ambiente();
  ambiente.insert(ambiente.end(), opcoes.ambiente.begin(), opcoes.ambiente.end());
  opcoes.ambiente = std::move(ambiente);
  return ExecutarCli(args, opcoes);
}
#endif

}  // namespace atualizador::teste
