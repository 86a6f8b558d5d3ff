/*
 * Walks the plan's groups and names in order, hands each file to the mode's callback and folds the
 * outcomes into one result. PercorrerPlano fills an ArquivoNoPlano with the group, path and open
 * folder; from it PedidoNoPlano builds a request, and BaixarNaVez runs one while settling the
 * executable's kept copy. ContarSemPedir covers files that need no request. Cancellation is polled
 * between files and ends the walk, whatever failed before.
 */
#include "PercursoDoPlano.h"

#include <string_view>
#include <system_error>

#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

bool PastaDesviada(const std::string& local, const PastaSemLigacao* pasta) {
  return pasta != nullptr ? !pasta->AindaEm(CaminhoDeUtf8(local)) : EhLigacao(CaminhoDeUtf8(local));
}

bool Cancelado(const ExecucaoDownloads& execucao) {
  return execucao.cancelar != nullptr && execucao.cancelar->load();
}

FimDoPercurso PercorrerPlano(
    ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano, const std::string& Path,
    PastasDaExecucao& pastas,
    const std::function<DesfechoNoPlano(const ArquivoNoPlano&)>& aoArquivo) {
  // One flag for the whole walk, never set back to true: a group with exigeSucesso is skipped
  // after a failure in any earlier group, while those without it still get their turn.
  bool sucesso = true;
  for (const GrupoDownload& grupo : plano) {
    if (Cancelado(execucao)) return FimDoPercurso::Interrompido;
    if (grupo.exigeSucesso && !sucesso) continue;
    ArquivoNoPlano arquivo;
    arquivo.grupo = &grupo;
    arquivo.local = DiretorioLocal(Path, grupo.subdiretorio);
    // Made and opened once, never through a link. A directory that cannot be made is not
    // reported here: its downloads fail and report.
    std::error_code ec;
    arquivo.pasta = pastas.Pasta(grupo.subdiretorio, true, ec);
    // Checked at the start; one put in place of the directory since then stops its group.
    if (arquivo.pasta == nullptr && EhLigacao(CaminhoDeUtf8(arquivo.local))) {
      execucao.frente.Erro(MensagemLigacao(CaminhoDeUtf8(arquivo.local)));
      sucesso = false;
      // Without paraNaFalha the names are still visited, and PastaDesviada turns each away while
      // the link stands.
      if (grupo.paraNaFalha) continue;
    }
    for (const char* nome : grupo.nomes) {
      if (Cancelado(execucao)) return FimDoPercurso::Interrompido;
      if (arquivo.local != Path && PastaDesviada(arquivo.local, arquivo.pasta)) {
        sucesso = false;
        continue;
      }
      arquivo.nome = nome;
      arquivo.relativo = RelativoNoPlano(grupo, nome);
      // DiretorioLocal returns Path unchanged for "", so a file of the same name in a folder below
      // does not count as the executable.
      arquivo.executavel = std::string_view(nome) == kExecutavel && arquivo.local == Path;
      switch (aoArquivo(arquivo)) {
        // This continues the loop over the names, passing over the paraNaFalha test after the
        // switch.
        case DesfechoNoPlano::Resolvido:
          continue;
        case DesfechoNoPlano::Cancelado:
          return FimDoPercurso::Interrompido;
        case DesfechoNoPlano::Falhou:
          sucesso = false;
          break;
        case DesfechoNoPlano::Baixado:
          break;
      }
      if (grupo.paraNaFalha && !sucesso) break;
    }
  }
  return sucesso ? FimDoPercurso::Sucesso : FimDoPercurso::Falhou;
}

PedidoDownload PedidoNoPlano(const ExecucaoDownloads& execucao, const ArquivoNoPlano& arquivo,
                             const std::string& Path, const PastasDaExecucao& pastas) {
  PedidoDownload pedido = MontarPedido(execucao.configuracao, arquivo.grupo->remoto, arquivo.local,
                                       arquivo.nome, execucao.manifesto);
  pedido.Apoio = ArquivosDoAtualizador(CaminhoDeUtf8(Path), arquivo.relativo);
  pedido.PastaDestino = arquivo.pasta;
  // Points into `pastas`, which must outlive the request.
  pedido.PastaApoio = &pastas.apoio;
  return pedido;
}

void ContarSemPedir(ExecucaoDownloads& execucao, const ArquivoNoPlano& arquivo,
                    SituacaoDownload situacao, std::int64_t bytes, const std::string& linha) {
  const ArquivoEmCurso emCurso{arquivo.nome, ++execucao.numero, execucao.totalPlanejado};
  ResultadoDownload resultado;
  resultado.Situacao = situacao;
  if (execucao.registro != nullptr) execucao.registro->Linha(linha);
  execucao.frente.FimArquivo(emCurso, resultado);
  ConcluirArquivo(execucao, bytes);
}

DesfechoNoPlano BaixarNaVez(ExecucaoDownloads& execucao, PedidoDownload& pedido,
                            const ArquivoNoPlano& arquivo, CopiaDoExecutavel& copia,
                            const std::function<void()>& aoConseguir) {
  std::string aviso;
  std::function<void(bool)> antesDoDialogo;
  if (arquivo.executavel) {
    // A staged executable is not in place yet: the copy goes back until the switch.
    pedido.Instalado = copia.Copia();
    pedido.PastaInstalado = nullptr;
    antesDoDialogo = [&](bool) { aviso = copia.Resolver(); };
  }
  const bool baixado = BaixarEmSegundoPlano(execucao, pedido, antesDoDialogo);
  if (baixado && aoConseguir) aoConseguir();
  if (arquivo.executavel) {
    // Resolver has already run if BaixarEmSegundoPlano called antesDoDialogo. It runs here when
    // that did not happen, or when that call gave no text, so it may be called twice for one file.
    if (aviso.empty()) aviso = copia.Resolver();
    if (!aviso.empty()) execucao.frente.Erro(aviso);
  }
  return baixado ? DesfechoNoPlano::Baixado : DesfechoNoPlano::Falhou;
}

}  // namespace atualizador
