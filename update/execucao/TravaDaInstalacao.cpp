/*
 * Decides whether a command may write a file in a directory that an update run could be using. The
 * file's path is reduced to its folder, the folder's lock is tried, and an interrupted switch is
 * settled under that lock before the go-ahead. The outcome comes back as a lock state, which the
 * outer function turns into either no value or a message to show.
 */
#include "TravaDaInstalacao.h"

#include <system_error>

#include "PastaDoAtualizador.h"
#include "Texto.h"
#include "TransacaoInstalacao.h"

namespace atualizador {

namespace fs = std::filesystem;

std::string MensagemTrocaPendente(const PastaSemLigacao& apoio, const std::string& causa) {
  // `causa` lands in mid-sentence and the full stop is added here, so it must come without one.
  return "Uma troca de arquivos interrompida não pôde ser concluída nem desfeita: " + causa +
         ".\rO diário \"" + Utf8DeCaminho(apoio.Caminho() / kDiarioTroca) +
         "\" fica para a próxima execução; nenhum arquivo foi baixado nem trocado. Libere o que "
         "prende esse arquivo e execute a atualização de novo.";
}

std::string MensagemEmAndamento(const std::string& diretorio) {
  return "Outra atualização está em andamento no diretório \"" + diretorio +
         "\"!\rAguarde o fim dela e tente de novo.";
}

TravaDeArquivo::Situacao TravarDiretorio(const std::filesystem::path& diretorio,
                                         TravaDeArquivo& trava, std::string* pendencia) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(diretorio, ec);
  if (!pasta) return TravaDeArquivo::Situacao::Obtida;  // writing there fails and says so
  switch (pasta.Consultar(kPastaAtualizador).tipo) {
    case EntradaPasta::Tipo::Pasta:
      break;
    case EntradaPasta::Tipo::Ligacao:
      return TravaDeArquivo::Situacao::Falhou;
    default:
      return TravaDeArquivo::Situacao::Obtida;
  }
  // Another user's folder is set aside: nothing in it is read, and there is no lock to take.
  std::string aviso;
  const PastaSemLigacao apoio = AbrirPastaDoAtualizador(pasta, false, ec, aviso);
  if (!apoio) {
    // `aviso` tells the two cases apart: text means the folder was set aside, none means it could
    // not be opened.
    return aviso.empty() ? TravaDeArquivo::Situacao::Falhou : TravaDeArquivo::Situacao::Obtida;
  }
  const auto situacao = trava.Travar(apoio, kArquivoTrava);
  if (situacao != TravaDeArquivo::Situacao::Obtida) return situacao;
  // With the lock, a switch an update run left half-way is finished or undone first. One that
  // cannot be stays, and the command does not write meanwhile.
  const ResultadoRecuperacao r = RecuperarTroca(pasta, apoio);
  if (r.pendente) {
    trava.Soltar();
    // `pendencia` is filled only on this path, so the caller can tell an unsettled switch from
    // other failures by its being non-empty.
    if (pendencia != nullptr) *pendencia = MensagemTrocaPendente(apoio, r.causa);
    return TravaDeArquivo::Situacao::Falhou;
  }
  return situacao;
}

std::optional<std::string> ReservarPastaDoArquivo(
    const std::string& arquivo, TravaDeArquivo& trava,
    const std::optional<std::string>& execucaoPropria) {
  fs::path pasta = CaminhoDeUtf8(arquivo).parent_path();
  // A bare name such as "dados.txt" has an empty parent, which here means the current directory.
  if (pasta.empty()) pasta = ".";
  std::string pendencia;
  switch (TravarDiretorio(pasta, trava, &pendencia)) {
    case TravaDeArquivo::Situacao::Obtida:
      return std::nullopt;
    case TravaDeArquivo::Situacao::Ocupada: {
      std::error_code ec;
      // Compares the folders on disk, so different spellings of one path match; an error gives
      // false and the command is refused.
      if (execucaoPropria && fs::equivalent(pasta, CaminhoDeUtf8(*execucaoPropria), ec)) {
        return std::nullopt;
      }
      return MensagemEmAndamento(Utf8DeCaminho(pasta));
    }
    case TravaDeArquivo::Situacao::Falhou:
      if (!pendencia.empty()) return pendencia;
      break;
  }
  return "Não foi possível reservar o diretório \"" + Utf8DeCaminho(pasta) + "\" para gravar.";
}

}  // namespace atualizador
