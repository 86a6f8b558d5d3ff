// atualizador-cli atualizar: the update run of "Downloads" without windows; and plano, the
// files that a run fetches, for scripts.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "Argumentos.h"
#include "Atualizacao.h"
#include "Comandos.h"
#include "Configuracao.h"
#include "InteracaoTerminal.h"
#include "PlanoAtualizacao.h"
#include "Plataforma.h"
#include "RegistroAtualizacao.h"

namespace atualizador::cli {

namespace {

// Runs the update from the terminal, or just lists the files a run would fetch. In a run, the
// arguments become options, the loaded configuration fills in what the command line left out, and
// ExecutarAtualizacao does the work while watching a cancel flag that is handed over just before.
// The directory given is stored before the configuration is loaded, so that a refused
// configuration can still be logged there. The listing uses neither the configuration nor the
// flag.
const char* const kAjudaAtualizar =
    "Uso: atualizador-cli atualizar [--diretorio DIR] [--dlls] [--whatsapp] [--sem-icones]\n"
    "                             [--completo]\n"
    "\n"
    "Baixa o executável do sistema ZELMOR Vadadi do servidor de atualização (URLServidor)\n"
    "para o diretório de instalação e, conforme as opções:\n"
    "  --diretorio DIR  diretório de instalação (padrão: a configuração Diretorio)\n"
    "  --dlls           também os arquivos de driver do banco e o amcap.exe\n"
    "  --whatsapp       também o módulo WhatsApp, no subdiretório WhatsApp\n"
    "  --sem-icones     não cria os atalhos na área de trabalho\n"
    "  --completo       baixa todos os arquivos por inteiro, mesmo os que não mudaram\n"
    "\n"
    "Os arquivos do próprio atualizador (registro atualizador.log, anotações dos downloads,\n"
    "cópia do executável anterior) ficam na pasta .atualizador do diretório de instalação.\n"
    "Só uma atualização por vez em cada diretório: uma segunda sai com código 1.\n"
    "\n"
    "O progresso e as mensagens saem na saída de erro. Código de saída: 0 quando todos os\n"
    "downloads deram certo, 1 em caso de falha, 2 para uso incorreto.\n";

const char* const kAjudaPlano =
    "Uso: atualizador-cli plano [--dlls] [--whatsapp]\n"
    "\n"
    "Mostra, sem baixar nada, os arquivos que \"atualizar\" busca com as mesmas opções, na\n"
    "ordem da atualização, um por linha: diretório remoto|nome|subdiretório local (vazio para o\n"
    "próprio diretório de instalação).\n";

}  // namespace

// The list is built on the first call and later calls return the same object, so the reference
// stays valid while the program runs. The names must match the strings that Atualizar asks for
// with Valor and Tem.
const std::vector<Opcao>& OpcoesDeAtualizar() {
  static const std::vector<Opcao> opcoes = {
      {.nome = "--diretorio", .tipo = TipoOpcao::Valor},
      {.nome = "--dlls"},
      {.nome = "--whatsapp"},
      {.nome = "--sem-icones"},
      {.nome = "--completo"},
  };
  return opcoes;
}

int Atualizar(const std::vector<std::string>& args, const GanchosDaExecucao& ganchos) {
  const DefinicaoComando definicao{
      .ajuda = kAjudaAtualizar, .opcoes = OpcoesDeAtualizar(), .posicionais = {}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  // No result means there is nothing to run: the command ends with whatever code LerArgumentos
  // left in codigo.
  if (!lidos) return codigo;
  OpcoesAtualizacao opcoes;
  const std::optional<std::string> diretorio = lidos->Valor("--diretorio");
  const bool diretorioDado = diretorio.has_value();
  if (diretorio) opcoes.Path = *diretorio;
  opcoes.AtualizaDlls = lidos->Tem("--dlls");
  opcoes.WhatsApp = lidos->Tem("--whatsapp");
  // The option only switches the icons off; without it the default of OpcoesAtualizacao stands.
  if (lidos->Tem("--sem-icones")) opcoes.CriarIcones = false;
  const bool completo = lidos->Tem("--completo");

  Configuracao configuracao;
  try {
    configuracao = Configuracao::Carregar();
  } catch (const ErroConfiguracao& e) {
    // On record for a task nobody watches: the event log, and the log of the directory given.
    if (diretorioDado) {
      // A refusal that cannot be logged gives only a warning; the configuration error is still
      // rethrown below.
      if (const auto falha = RegistrarRecusa(opcoes.Path, e.what())) {
        std::fprintf(stderr, "Aviso: %s.\n", falha->c_str());
      }
    } else {
      RegistrarEvento(TipoEvento::Erro,
                      std::string("atualização recusada antes de começar: ") + e.what());
    }
    throw;
  }
  // The option can only turn the full download on: a configuration that already asks for it keeps
  // it when --completo is absent.
  if (completo) configuracao.AtualizacaoCompleta = true;
  if (!diretorioDado) opcoes.Path = configuracao.DiretorioInstalacao;
  InteracaoTerminal interacao(false);
  // Ctrl-C, a closed terminal or a kill stop the run through its failure path, so the old
  // executable is back before the program ends.
  static std::atomic<bool> cancelar{false};
  // Installed before the run starts, so that a cancel during its first steps is already seen. The
  // flag is static and so outlives this call, for whatever still refers to it.
  InstalarCancelamento(cancelar);
  // A destructor does the signalling so that it happens on a normal return and on an exception
  // alike, and in both cases after ExecutarAtualizacao has finished.
  struct AvisarFim {
    // The executable is back by now: a console being closed may let the process end.
    ~AvisarFim() { SinalizarFimDaExecucao(); }
  } avisarFim;
  const ResultadoAtualizacao r =
      ExecutarAtualizacao(configuracao, interacao, opcoes, &cancelar, ganchos);
  if (r == ResultadoAtualizacao::Cancelada) interacao.Mensagem("Atualização cancelada.");
  // A cancelled run gives the same exit code as a failed one; only the message above tells them
  // apart.
  return r == ResultadoAtualizacao::Sucesso ? kSucesso : kFalha;
}

int Plano(const std::vector<std::string>& args) {
  const DefinicaoComando definicao{.ajuda = kAjudaPlano,
                                   .opcoes = {{.nome = "--dlls"}, {.nome = "--whatsapp"}},
                                   .posicionais = {}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  const bool dlls = lidos->Tem("--dlls");
  const bool whatsApp = lidos->Tem("--whatsapp");
  // Only the two options that change the list of files are taken here. The text goes out with
  // fputs, so a percent sign in a name is not read as a format.
  std::fputs(DescreverPlano(PlanoAtualizacao(dlls, whatsApp)).c_str(), stdout);
  return kSucesso;
}

}  // namespace atualizador::cli
