#include "RegistroAtualizacao.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "ArquivoTemporario.h"
#include "ClienteHttp.h"
#include "Plataforma.h"
#include "Texto.h"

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
    for (auto& c : linha) {
      if (c == '\n' || c == '\r') c = ' ';  // one entry, one line
    }
    linha += '\n';
    {
      // Appended to a plain file of its own, or a new one: never through a link.
      std::FILE* f = AbrirArquivoSemLigacao(caminho_, true);
      if (f == nullptr) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(caminho_, ec))) fs::remove(caminho_, ec);
        f = AbrirArquivoSemLigacao(caminho_, false);
      }
      if (f == nullptr) return;
      const bool escrito = std::fwrite(linha.data(), 1, linha.size(), f) == linha.size();
      if (std::fclose(f) != 0 || !escrito) return;
    }
    std::error_code ec;
    const auto tamanho = fs::file_size(caminho_, ec);
    if (!ec && static_cast<std::int64_t>(tamanho) > limite_) Reduzir();
  } catch (...) {
  }
}

// Keeps the newer half, from the first line that starts in it; replaced whole so that an
// interruption leaves the old log or the reduced one. The older half is never read: the file is
// read from its middle on, a block at a time.
void RegistroAtualizacao::Reduzir() {
  std::ifstream in(caminho_, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff tamanho = in.tellg();
  if (!in || tamanho <= 0) return;
  in.seekg(tamanho / 2);
  std::vector<char> bloco(64 * 1024);
  ArquivoTemporario temporario(caminho_);
  std::ofstream out(temporario.Caminho(), std::ios::binary | std::ios::trunc);
  bool noCorte = false;  // past the first line end of the newer half
  while (in) {
    in.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    const std::streamsize lidos = in.gcount();
    if (lidos <= 0) break;
    const char* inicio = bloco.data();
    const char* fim = inicio + lidos;
    if (!noCorte) {
      const char* quebra = std::find(inicio, fim, '\n');
      if (quebra == fim) continue;
      noCorte = true;
      inicio = quebra + 1;
    }
    out.write(inicio, fim - inicio);
  }
  if (in.bad()) return;
  out.close();
  if (!out) return;
  temporario.Confirmar();
}

}  // namespace atualizador
