// atualizador-cli atualizar: the update run of "Downloads" without windows; and plano, the
// files that a run fetches, for scripts.
#include <atomic>
#include <cstdio>
#include <string>

#include "Atualizacao.h"
#include "Comandos.h"
#include "Configuracao.h"
#include "InteracaoTerminal.h"
#include "PlanoAtualizacao.h"
#include "Plataforma.h"
#include "RegistroAtualizacao.h"

namespace atualizador::cli {

namespace {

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

int Atualizar(const std::vector<std::string>& args) {
  OpcoesAtualizacao opcoes;
  bool diretorioDado = false;
  bool completo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kAjudaAtualizar, stdout);
      return kSucesso;
    } else if (a == "--diretorio" && i + 1 < args.size()) {
      opcoes.Path = args[++i];
      diretorioDado = true;
    } else if (a.rfind("--diretorio=", 0) == 0) {
      opcoes.Path = a.substr(12);
      diretorioDado = true;
    } else if (a == "--dlls") {
      opcoes.AtualizaDlls = true;
    } else if (a == "--whatsapp") {
      opcoes.WhatsApp = true;
    } else if (a == "--sem-icones") {
      opcoes.CriarIcones = false;
    } else if (a == "--completo") {
      completo = true;
    } else {
      std::fprintf(stderr, "Opção inválida: %s\n\n%s", a.c_str(), kAjudaAtualizar);
      return kUso;
    }
  }

  Configuracao configuracao;
  try {
    configuracao = Configuracao::Carregar();
  } catch (const ErroConfiguracao& e) {
    // On record for a task nobody watches: the event log, and the log of the directory given.
    if (diretorioDado) {
      if (const auto falha = RegistrarRecusa(opcoes.Path, e.what())) {
        std::fprintf(stderr, "Aviso: %s.\n", falha->c_str());
      }
    } else {
      RegistrarEvento(TipoEvento::Erro,
                      std::string("atualização recusada antes de começar: ") + e.what());
    }
    throw;
  }
  if (completo) configuracao.AtualizacaoCompleta = true;
  if (!diretorioDado) opcoes.Path = configuracao.DiretorioInstalacao;
  InteracaoTerminal interacao(false);
  // Ctrl-C, a closed terminal or a kill stop the run through its failure path, so the old
  // executable is back before the program ends.
  static std::atomic<bool> cancelar{false};
  InstalarCancelamento(cancelar);
  struct AvisarFim {
    // The executable is back by now: a console being closed may let the process end.
    ~AvisarFim() { SinalizarFimDaExecucao(); }
  } avisarFim;
  const ResultadoAtualizacao r = ExecutarAtualizacao(configuracao, interacao, opcoes, &cancelar);
  if (r == ResultadoAtualizacao::Cancelada) interacao.Mensagem("Atualização cancelada.");
  return r == ResultadoAtualizacao::Sucesso ? kSucesso : kFalha;
}

int Plano(const std::vector<std::string>& args) {
  bool dlls = false;
  bool whatsApp = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kAjudaPlano, stdout);
      return kSucesso;
    } else if (a == "--dlls") {
      dlls = true;
    } else if (a == "--whatsapp") {
      whatsApp = true;
    } else {
      std::fprintf(stderr, "Opção inválida: %s\n\n%s", a.c_str(), kAjudaPlano);
      return kUso;
    }
  }
  std::fputs(DescreverPlano(PlanoAtualizacao(dlls, whatsApp)).c_str(), stdout);
  return kSucesso;
}

}  // namespace atualizador::cli
