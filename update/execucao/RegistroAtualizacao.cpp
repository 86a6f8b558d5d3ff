#include "RegistroAtualizacao.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <system_error>
#include <vector>

#include "ClienteHttp.h"
#include "Plataforma.h"
#include "Texto.h"
#include "Versao.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

std::string Agora() {
  const std::time_t t = std::time(nullptr);
  char texto[32] = {};
  // The log is written on one thread; localtime's shared buffer is not contended.
  if (const std::tm* tm = std::localtime(&t)) {
    std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", tm);
  }
  return texto;
}

std::string Situacao(const ResultadoDownload& r) {
  switch (r.Situacao) {
    case SituacaoDownload::Baixado:
      return "baixado";
    case SituacaoDownload::Retomado:
      return "retomado";
    case SituacaoDownload::Inalterado:
      return "inalterado";
    case SituacaoDownload::Cancelado:
      return "cancelado";
    case SituacaoDownload::Falhou:
      break;
  }
  return "falhou: " + r.Causa;
}

}  // namespace

std::string UrlSemSenha(const std::string& url) {
  return UrlComSenhaMascarada(url);
}

RegistroAtualizacao::RegistroAtualizacao(const fs::path& diretorio, std::int64_t limite)
    : pasta_(&propria_), limite_(limite) {
  std::error_code ec;
  propria_ = PastaSemLigacao::Abrir(diretorio, ec);
}

RegistroAtualizacao::RegistroAtualizacao(const PastaSemLigacao& pasta, std::int64_t limite)
    : pasta_(&pasta), limite_(limite) {}

void RegistroAtualizacao::Inicio(const Configuracao& c, const std::string& opcoes) {
  const std::string inicio =
      "início da atualização (" + opcoes + "), atualizador " + VersaoCompleta();
  Linha(inicio);
  RegistrarEvento(TipoEvento::Informacao, inicio + "; log: " + Utf8DeCaminho(Caminho()));
  // The settings of the table marked for the log, in its order; a URL without its password.
  std::string configuracao = "configuração:";
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    if (!d.noRegistro) continue;
    const std::string valor = TextoDaConfiguracao(c, d);
    configuracao += std::string(" ") + d.chave + "=" +
                    (d.tipo == TipoConfiguracao::Url ? UrlSemSenha(valor) : valor);
  }
  Linha(configuracao);
}

void RegistroAtualizacao::Arquivo(const std::string& url, const ResultadoDownload& r,
                                  std::chrono::milliseconds tempo) {
  char segundos[32];
  std::snprintf(segundos, sizeof segundos, "%.3f", static_cast<double>(tempo.count()) / 1000.0);
  for (const std::string& aviso : r.Avisos) Linha("arquivo " + UrlSemSenha(url) + ": " + aviso);
  Linha("arquivo " + UrlSemSenha(url) + " status=" + std::to_string(r.Status) +
        " bytes=" + std::to_string(r.Bytes) + " tempo=" + segundos + "s " + Situacao(r));
  switch (r.Situacao) {
    case SituacaoDownload::Baixado:
    case SituacaoDownload::Retomado:
      ++baixados_;
      break;
    case SituacaoDownload::Inalterado:
      ++inalterados_;
      break;
    case SituacaoDownload::Cancelado:
    case SituacaoDownload::Falhou:
      ++falhas_;
      ultimaFalha_ = UrlSemSenha(url) + ": " + Situacao(r);
      break;
  }
}

void RegistroAtualizacao::Fim(const std::string& resultado) {
  const std::string fim = "fim da atualização: " + resultado;
  Linha(fim);
  std::string evento = fim + " (" + std::to_string(baixados_) + " arquivo(s) baixado(s), " +
                       std::to_string(inalterados_) + " inalterado(s), " + std::to_string(falhas_) +
                       " com falha)";
  if (!ultimaFalha_.empty()) evento += "; última falha: " + ultimaFalha_;
  evento += "; detalhes no log " + Utf8DeCaminho(Caminho());
  RegistrarEvento(resultado == "sucesso" ? TipoEvento::Informacao : TipoEvento::Erro, evento);
}

std::optional<std::string> RegistrarRecusa(const std::string& diretorio, const std::string& causa) {
  const std::string texto = "atualização recusada antes de começar (diretório \"" + diretorio +
                            "\"), atualizador " + VersaoCompleta() + ": " + causa;
  RegistrarEvento(TipoEvento::Erro, texto);
  std::error_code ec;
  fs::path instalacao = CaminhoDeUtf8(diretorio);
  while (instalacao.has_relative_path() && !instalacao.has_filename()) {
    instalacao = instalacao.parent_path();
  }
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(instalacao, ec);
  PastaSemLigacao apoio;
  if (pasta) apoio = pasta.Subpasta(kPastaAtualizador, false, ec);
  if (!apoio) {
    return "o log não foi escrito: a pasta \"" + Utf8DeCaminho(instalacao / kPastaAtualizador) +
           "\" não existe, não pode ser aberta ou é uma ligação";
  }
  RegistroAtualizacao registro(apoio);
  if (!registro.Linha(texto)) {
    return "o log \"" + Utf8DeCaminho(registro.Caminho()) + "\" não pôde ser escrito";
  }
  return std::nullopt;
}

bool RegistroAtualizacao::Linha(const std::string& texto) {
  try {
    std::string linha = Agora() + " " + texto;
    for (auto& c : linha) {
      if (c == '\n' || c == '\r') c = ' ';  // one entry, one line
    }
    linha += '\n';
    if (!pasta_->Aberta()) return false;
    // Appended to a plain file of its own, or a new one: never through a link, and what is
    // trimmed is the file written, read through its own handle.
    std::error_code ec;
    ArquivoAberto log = pasta_->AbrirEscrita(kNome, true, ec);
    if (!log) {
      // A link, a FIFO or a file with another name elsewhere is no log of ours: it goes.
      if (ec != std::errc::no_such_file_or_directory) pasta_->Remover(kNome);
      log = pasta_->Criar(kNome, ec, 0644);
    }
    if (!log || !log.Escrever(linha)) return false;
    if (log.Tamanho() > limite_) Reduzir(log);
    return true;
  } catch (...) {
  }
  return false;
}

// Keeps the newer half, from the first line that starts in it; replaced whole so that an
// interruption leaves the old log or the reduced one. The older half is never read: the file is
// read from its middle on.
void RegistroAtualizacao::Reduzir(ArquivoAberto& log) {
  const std::int64_t tamanho = log.Tamanho();
  if (tamanho <= 0) return;
  std::string metade;
  std::vector<char> bloco(64 * 1024);
  bool noCorte = false;  // past the first line end of the newer half
  for (std::int64_t posicao = tamanho / 2;;) {
    const std::int64_t lidos = log.LerEm(posicao, bloco.data(), bloco.size());
    if (lidos < 0) return;
    if (lidos == 0) break;
    posicao += lidos;
    const char* inicio = bloco.data();
    const char* fim = inicio + lidos;
    if (!noCorte) {
      const char* quebra = std::find(inicio, fim, '\n');
      if (quebra == fim) continue;
      noCorte = true;
      inicio = quebra + 1;
    }
    metade.append(inicio, fim);
  }
  std::error_code ec;
  pasta_->GravarTexto(kNome, metade, ec, 0644);
}

}  // namespace atualizador
