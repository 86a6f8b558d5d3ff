/*
 * Builds the entries of the run's log and appends them one by one, each under the local time. The
 * methods for the start, a file and the end of a run only word their text and hand it to Linha,
 * which opens the file, writes and closes it again, and drops any exception raised meanwhile.
 * After each append Linha measures the file and, once it is over the limit, has Reduzir cut it, so
 * the log can exceed the limit by one entry for a moment.
 */
#include "RegistroAtualizacao.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "ArquivoTemporario.h"
#include "ClienteHttp.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

std::string Agora() {
  const std::time_t t = std::time(nullptr);
  // Zero-filled, so a failed localtime gives an empty stamp and the entry is still written.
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
    // Leaves the switch for the return below it, the only result worded with its cause.
    case SituacaoDownload::Falhou:
      break;
  }
  return "falhou: " + r.Causa;
}

}  // namespace

std::string UrlSemSenha(const std::string& url) {
  return UrlComSenhaMascarada(url);
}

RegistroAtualizacao::RegistroAtualizacao(fs::path diretorio, std::int64_t limite)
    : caminho_(std::move(diretorio) / kNome), limite_(limite) {}

void RegistroAtualizacao::Inicio(const Configuracao& c, const std::string& opcoes) {
  Linha("início da atualização (" + opcoes + ")");
  Linha("configuração: URLServidor=" + UrlSemSenha(c.URLServidor) +
        " HttpTempoConexao=" + std::to_string(c.Http.TempoConexao) +
        " HttpTempoSemDados=" + std::to_string(c.Http.TempoSemDados) +
        " HttpVelocidadeMinima=" + std::to_string(c.Http.VelocidadeMinima) + " HttpTamanhoMaximo=" +
        std::to_string(c.Http.TamanhoMaximo) + " HttpProxy=" + UrlSemSenha(c.Http.Proxy) +
        " HttpCA=" + c.Http.Ca + " AtualizacaoCompleta=" + (c.AtualizacaoCompleta ? "1" : "0"));
}

void RegistroAtualizacao::Arquivo(const std::string& url, const ResultadoDownload& r,
                                  std::chrono::milliseconds tempo) {
  char segundos[32];
  // Milliseconds as seconds with three decimals: 1234 becomes "1.234".
  std::snprintf(segundos, sizeof segundos, "%.3f", static_cast<double>(tempo.count()) / 1000.0);
  Linha("arquivo " + UrlSemSenha(url) + " status=" + std::to_string(r.Status) +
        " bytes=" + std::to_string(r.Bytes) + " tempo=" + segundos + "s " + Situacao(r));
}

void RegistroAtualizacao::Fim(const std::string& resultado) {
  Linha("fim da atualização: " + resultado);
}

void RegistroAtualizacao::Linha(const std::string& texto) {
  try {
    std::string linha = Agora() + " " + texto;
    // Reduzir cuts at '\n', so a line break inside a cause would let it keep half an entry.
    for (auto& c : linha) {
      if (c == '\n' || c == '\r') c = ' ';  // one entry, one line
    }
    {
      // The inner block closes the stream before the size is taken; otherwise the line could still
      // be in its buffer and go uncounted.
      std::ofstream out(caminho_, std::ios::binary | std::ios::app);
      if (!out) return;
      out << linha << '\n';
    }
    std::error_code ec;
    const auto tamanho = fs::file_size(caminho_, ec);
    if (!ec && static_cast<std::int64_t>(tamanho) > limite_) Reduzir();
  } catch (...) {
  }
}

// Keeps the newer half, from the first line that starts in it; replaced whole so that an
// interruption leaves the old log or the reduced one.
void RegistroAtualizacao::Reduzir() {
  std::string conteudo;
  {
    std::ifstream in(caminho_, std::ios::binary);
    conteudo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // With "aaa\nbbb\nccc\n" (12 bytes) the search starts at 6, finds the break at 7 and keeps
  // "ccc\n" from 8. With no break in the second half, nothing is kept.
  auto corte = conteudo.find('\n', conteudo.size() / 2);
  corte = corte == std::string::npos ? conteudo.size() : corte + 1;
  ArquivoTemporario temporario(caminho_);
  {
    std::ofstream out(temporario.Caminho(), std::ios::binary | std::ios::trunc);
    out.write(conteudo.data() + corte, static_cast<std::streamsize>(conteudo.size() - corte));
    // Closed by hand so that a failure of the last flush shows in the stream's state; returning
    // then skips Confirmar.
    out.close();
    if (!out) return;
  }
  temporario.Confirmar();
}

}  // namespace atualizador
