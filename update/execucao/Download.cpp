#include "Download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "CabecalhosHttp.h"
#include "ClienteHttp.h"
#include "Cripto.h"
#include "Plataforma.h"
#include "PoliticaHttp.h"
#include "Texto.h"
#include "VerificacaoManifesto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

// A part file older than this is not resumed: what it came from has likely changed anyway.
constexpr auto kIdadeMaximaParcial = std::chrono::hours(24 * 3);
// Writeback of a long body is started every so many bytes.
constexpr std::int64_t kPassoGravacao = 8 << 20;

bool TerminaCom(const std::string& s, const std::string& fim) {
  return s.size() >= fim.size() && s.compare(s.size() - fim.size(), fim.size(), fim) == 0;
}

std::string Minusculas(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::atomic<bool (*)(ArquivoAberto&)> gSincronizar{nullptr};

// Where the files of one fetch are, each reached through a folder opened without following
// links: the target in its folder, the updater's own files (part file, notes) in the updater's
// folder, and the installed copy the request is conditioned on.
class Locais {
 public:
  explicit Locais(const PedidoDownload& pedido) {
    std::error_code ec;
    if (pedido.PastaDestino != nullptr) {
      destino_ = pedido.PastaDestino;
    } else {
      proprioDestino_ = PastaSemLigacao::Abrir(pedido.Destino.parent_path(), ec);
      destino_ = &proprioDestino_;
    }
    nomeDestino_ = pedido.Destino.filename();
    const fs::path apoio = pedido.Apoio.empty()
                               ? ArquivosDoAtualizador(pedido.Destino.parent_path(),
                                                       Utf8DeCaminho(pedido.Destino.filename()))
                               : pedido.Apoio;
    base_ = apoio.filename();
    if (pedido.PastaApoio != nullptr) {
      apoio_ = pedido.PastaApoio;
    } else {
      // The updater's folder is made when still missing, never through a link.
      const fs::path pasta = apoio.parent_path();
      const PastaSemLigacao acima = PastaSemLigacao::Abrir(pasta.parent_path(), ec);
      if (acima) proprioApoio_ = acima.Subpasta(pasta.filename(), true, ec);
      apoio_ = &proprioApoio_;
    }
    if (pedido.Instalado.empty()) {
      instalado_ = destino_;
      nomeInstalado_ = nomeDestino_;
    } else {
      nomeInstalado_ = pedido.Instalado.filename();
      if (pedido.PastaInstalado != nullptr) {
        instalado_ = pedido.PastaInstalado;
      } else if (pedido.Instalado.parent_path() == apoio_->Caminho()) {
        instalado_ = apoio_;
      } else if (pedido.Instalado.parent_path() == destino_->Caminho()) {
        instalado_ = destino_;
      } else {
        proprioInstalado_ = PastaSemLigacao::Abrir(pedido.Instalado.parent_path(), ec);
        instalado_ = &proprioInstalado_;
      }
    }
  }

  bool Abertos() const { return destino_->Aberta() && apoio_->Aberta(); }
  const PastaSemLigacao& Destino() const { return *destino_; }
  const fs::path& NomeDestino() const { return nomeDestino_; }
  const PastaSemLigacao& Apoio() const { return *apoio_; }
  const PastaSemLigacao& Instalado() const { return *instalado_; }
  const fs::path& NomeInstalado() const { return nomeInstalado_; }
  fs::path Parcial() const { return Com(".parcial"); }
  fs::path Retomar() const { return Com(".parcial.retomar"); }
  fs::path Baixado() const { return Com(".baixado"); }

 private:
  fs::path Com(const char* sufixo) const { return fs::path(base_) += sufixo; }

  PastaSemLigacao proprioDestino_, proprioApoio_, proprioInstalado_;
  const PastaSemLigacao* destino_ = nullptr;
  const PastaSemLigacao* apoio_ = nullptr;
  const PastaSemLigacao* instalado_ = nullptr;
  fs::path nomeDestino_, nomeInstalado_, base_;
};

// A note of the updater's own: nullopt when missing; anything but a plain file of its own within
// the notes' size (a link, a FIFO, a device, something huge) is set aside, with a warning for
// the log, and counts as missing.
std::optional<std::string> LerNota(const PastaSemLigacao& pasta, const fs::path& nome,
                                   std::vector<std::string>& avisos) {
  std::error_code ec;
  auto texto = pasta.LerTexto(nome, kTamanhoMaximoNota, ec);
  if (!texto && ec) {
    pasta.Remover(nome);
    avisos.push_back("nota \"" + Utf8DeCaminho(nome) +
                     "\" posta de lado: " + MotivoPostoDeLado(ec));
  }
  return texto;
}

// What resuming a part file needs: where it came from and the validator of that answer.
struct Retomada {
  std::string Url;
  std::string Validador;
};

bool ValidadorDeRetomada(const std::string& v);

std::optional<Retomada> LerRetomada(const std::optional<std::string>& nota) {
  if (!nota) return std::nullopt;
  std::istringstream in(*nota);
  Retomada r;
  if (!std::getline(in, r.Url) || !std::getline(in, r.Validador)) return std::nullopt;
  if (r.Url.empty() || !ValidadorDeRetomada(r.Validador)) return std::nullopt;
  return r;
}

// The installed file as the last fetch left it: with this size and modification time it is
// still the server's answer whose Last-Modified is recorded.
struct Baixado {
  std::int64_t Tamanho = -1;
  long long Modificacao = 0;  // last_write_time, in the file clock's own count
  std::string UltimaModificacao;
};

std::optional<Baixado> LerBaixado(const std::optional<std::string>& nota) {
  if (!nota) return std::nullopt;
  std::istringstream in(*nota);
  Baixado b;
  std::string linha;
  if (!(in >> b.Tamanho >> b.Modificacao) || !std::getline(in, linha) ||
      !std::getline(in, b.UltimaModificacao) || b.UltimaModificacao.empty()) {
    return std::nullopt;
  }
  return b;
}

// A strong ETag is quoted; a weak one (W/"...") never validates a resume, nor does a
// Last-Modified that is not a sound date.
bool ETagForte(const std::string& v) {
  return v.size() >= 2 && v.front() == '"' && v.back() == '"';
}
bool ValidadorDeRetomada(const std::string& v) {
  return ETagForte(v) || LerDataHttp(v).has_value();
}

bool Executavel(const fs::path& destino) {
  const std::string nome = Minusculas(destino.filename().string());
  return TerminaCom(nome, ".exe") || TerminaCom(nome, ".dll");
}

// Whether the open file is, byte for byte, what the manifest lists.
bool ConfereComManifesto(ArquivoAberto& arquivo, const ArquivoManifesto& esperado) {
  if (arquivo.Tamanho() != esperado.Tamanho) return false;
  std::int64_t tamanho = -1;
  const auto digesto = CalcularSha256DoArquivo(arquivo, &tamanho);
  return digesto && *digesto == esperado.Sha256 && tamanho == esperado.Tamanho;
}

// Feeds the first `tamanho` bytes of an open file to `sha`. False when they cannot all be read.
bool AdicionarInicio(Sha256& sha, ArquivoAberto& arquivo, std::int64_t tamanho) {
  std::vector<char> bloco(1 << 20);
  std::int64_t lido = 0;
  while (lido < tamanho) {
    const std::int64_t n =
        arquivo.LerEm(lido, bloco.data(),
                      static_cast<std::size_t>(std::min<std::int64_t>(
                          tamanho - lido, static_cast<std::int64_t>(bloco.size()))));
    if (n <= 0) return false;
    sha.Adicionar(bloco.data(), static_cast<std::size_t>(n));
    lido += n;
  }
  return true;
}

bool ComecaComMz(ArquivoAberto& arquivo) {
  char assinatura[2] = {};
  return arquivo.LerEm(0, assinatura, 2) == 2 && assinatura[0] == 'M' && assinatura[1] == 'Z';
}

// The part file's writes, gathered in a large buffer: the body arrives in small pieces.
class Escrita {
 public:
  explicit Escrita(ArquivoAberto& arquivo) : arquivo_(arquivo) { buffer_.reserve(kBuffer); }
  bool Escrever(const char* dados, std::size_t tamanho) {
    if (buffer_.size() + tamanho > kBuffer && !Esvaziar()) return false;
    if (tamanho >= kBuffer) return arquivo_.Escrever(dados, tamanho);
    buffer_.insert(buffer_.end(), dados, dados + tamanho);
    return true;
  }
  bool Esvaziar() {
    const bool ok = buffer_.empty() || arquivo_.Escrever(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  ArquivoAberto& Arquivo() { return arquivo_; }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;
  ArquivoAberto& arquivo_;
  std::vector<char> buffer_;
};

// How the transfer's answer is judged and stored while it arrives: the HTTP rules (redirects,
// size limit, pace, short body) are PoliticaHttp's, what makes a good answer for this file is
// judged here.
class Recepcao : public ReceptorHttp {
 public:
  Recepcao(const PedidoDownload& pedido, const Locais& locais, const std::atomic<bool>& cancelar,
           const ProgressoDownload& progresso, ArquivoAberto& arquivo, std::int64_t inicio,
           std::string validador, bool condicional)
      : pedido_(pedido),
        locais_(locais),
        cancelar_(cancelar),
        progresso_(progresso),
        arquivo_(arquivo),
        inicio_(inicio),
        validadorParcial_(std::move(validador)),
        condicional_(condicional) {}

  bool Resposta(const RespostaHttp& r) override {
    status_ = r.Status;
    resposta_ = r;
    if (r.Status == 304 && condicional_) {
      inalterado_ = true;
      return true;
    }
    if ((r.Status == 200 || r.Status == 206) && Executavel(pedido_.Destino) &&
        r.TamanhoConteudo < 0 && !Fragmentada(r)) {
      return Falhar("o servidor não informou o tamanho do arquivo");
    }
    if (r.Status == 206 && inicio_ >= 0) {
      // "bytes A-B/T": only the range we asked for continues the part file, and only when it
      // carries the very validator the part file was received with (a server that ignores
      // If-Range sends the rest of whatever it has now).
      const auto faixa = LerFaixaConteudo(r.FaixaConteudo);
      if (!faixa || faixa->inicio != inicio_ || !MesmoValidador(r, false)) return Recomecar();
      base_ = inicio_;
      total_ = faixa->total;
    } else if (r.Status == 416 && inicio_ >= 0) {
      // "bytes */T": nothing is left to send when the part file already holds all T bytes.
      const auto total = LerFaixaInsatisfeita(r.FaixaConteudo);
      if (!total || *total != inicio_ || !MesmoValidador(r, true)) return Recomecar();
      base_ = inicio_;
      total_ = *total;
      descartarCorpo_ = true;  // the explanation of the 416, not a byte of the file
    } else if (r.Status == 200) {
      if (inicio_ >= 0) {
        // The server's copy changed since the part file was made (or it ignores ranges):
        // start over. The file is open for appending, so the next write lands at 0: emptied
        // through its own handle, never by name.
        if (!arquivo_.Esvaziar() || !arquivo_.Arquivo().Truncar(0)) {
          return Falhar("falha ao gravar o arquivo local");
        }
      }
      base_ = 0;
      total_ = r.TamanhoConteudo;
      GuardarValidador(r);
    } else {
      return Falhar("resposta HTTP " + std::to_string(r.Status));
    }
    if (pedido_.Esperado && total_ >= 0 && total_ != pedido_.Esperado->Tamanho) {
      return FalharManifesto();
    }
    // A continued part file's bytes count in the digest: read once, before the rest arrives.
    if (pedido_.Esperado && base_ > 0 && !AdicionarInicio(sha_, arquivo_.Arquivo(), base_)) {
      return Falhar("falha ao ler o arquivo parcial");
    }
    return true;
  }

  bool Corpo(const char* dados, std::size_t tamanho) override {
    if (descartarCorpo_) return true;
    const auto n = static_cast<std::int64_t>(tamanho);
    if (pedido_.Esperado) {
      // Never more than the listed size, and the digest as the bytes arrive.
      if (base_ + escritos_ + n > pedido_.Esperado->Tamanho) return FalharManifesto();
      sha_.Adicionar(dados, tamanho);
    }
    if (!arquivo_.Escrever(dados, tamanho)) return Falhar("falha ao gravar o arquivo local");
    escritos_ += n;
    if (escritos_ - enviadosAoDisco_ >= kPassoGravacao) {
      if (!arquivo_.Esvaziar()) return Falhar("falha ao gravar o arquivo local");
      IniciarGravacaoNoDisco(arquivo_.Arquivo().Alca(), base_ + enviadosAoDisco_,
                             escritos_ - enviadosAoDisco_);
      enviadosAoDisco_ = escritos_;
    }
    return true;
  }

  bool Continuar(std::int64_t) override {
    if (cancelar_.load(std::memory_order_relaxed)) {
      cancelado_ = true;
      return false;
    }
    if (progresso_) progresso_(base_ + escritos_, total_);
    return true;
  }

  // Writes what the buffer still holds: false when the disk refused it.
  bool Esvaziar() { return arquivo_.Esvaziar(); }
  int Status() const { return status_; }
  const RespostaHttp& Resposta() const { return resposta_; }
  std::int64_t Escritos() const { return escritos_; }
  std::int64_t Base() const { return base_; }
  std::int64_t Total() const { return total_; }
  bool Inalterado() const { return inalterado_; }
  bool Cancelado() const { return cancelado_; }
  const std::string& Causa() const { return causa_; }
  bool TemValidador() const { return validador_; }
  // The answer did not continue the part file: it is discarded and the file asked for whole.
  bool Recomecando() const { return recomecar_; }
  // The SHA-256 of the whole body (the part file's earlier bytes included), when the manifest
  // asks for one.
  DigestoSha256 Digesto() { return sha_.Final(); }

 private:
  static bool Fragmentada(const RespostaHttp& r) {
    return Minusculas(r.CodificacaoTransferencia).find("chunked") != std::string::npos;
  }

  // Whether the answer to a resume carries the validator of the part file: the strong ETag, or
  // the Last-Modified where that was the validator. `ausenteServe`: an answer that names no
  // validator of that kind is taken at its word (a 416 seldom carries one).
  bool MesmoValidador(const RespostaHttp& r, bool ausenteServe) const {
    const std::string& dela = ETagForte(validadorParcial_) ? r.ETag : r.UltimaModificacao;
    if (dela.empty()) return ausenteServe;
    return dela == validadorParcial_;
  }

  bool Recomecar() {
    recomecar_ = true;
    return false;
  }

  // The first failure is the one reported.
  bool Falhar(std::string causa) {
    if (causa_.empty()) causa_ = std::move(causa);
    return false;
  }
  bool FalharManifesto() {
    return Falhar("tamanho diferente do listado no manifesto assinado (" +
                  std::to_string(pedido_.Esperado->Tamanho) + " bytes)");
  }

  // What a later run needs to resume this body if the transfer breaks: a strong validator
  // (If-Range never matches a weak ETag) and the URL, without user name and password.
  void GuardarValidador(const RespostaHttp& r) {
    std::string validador = r.ETag;
    if (!ETagForte(validador)) validador = r.UltimaModificacao;
    const fs::path retomar = locais_.Retomar();
    std::error_code ec;
    validador_ = ValidadorDeRetomada(validador) && validador.find('\n') == std::string::npos &&
                 locais_.Apoio().GravarTexto(
                     retomar, UrlSemCredenciais(pedido_.Url) + "\n" + validador + "\n", ec, 0644);
    if (!validador_) locais_.Apoio().Remover(retomar);
  }

  const PedidoDownload& pedido_;
  const Locais& locais_;
  const std::atomic<bool>& cancelar_;
  const ProgressoDownload& progresso_;
  Escrita arquivo_;
  const std::int64_t inicio_;           // the part file's size when resuming; -1 otherwise
  const std::string validadorParcial_;  // the part file's validator when resuming
  const bool condicional_;              // If-Modified-Since was sent
  RespostaHttp resposta_;
  int status_ = 0;
  std::int64_t base_ = 0;      // bytes of the part file before this answer's body
  std::int64_t escritos_ = 0;  // this answer's body bytes written
  std::int64_t enviadosAoDisco_ = 0;
  std::int64_t total_ = -1;
  bool inalterado_ = false;
  bool cancelado_ = false;
  bool validador_ = false;
  bool recomecar_ = false;
  bool descartarCorpo_ = false;
  std::string causa_;
  Sha256 sha_;
};

ResultadoDownload Falha(std::string causa, int status = 0, std::int64_t bytes = 0) {
  ResultadoDownload r;
  r.Situacao = SituacaoDownload::Falhou;
  r.Causa = std::move(causa);
  r.Status = status;
  r.Bytes = bytes;
  return r;
}

// Puts the complete part file in place of the target, through its own handle and the folders'.
// Empty on success, else the cause.
std::string Instalar(const PedidoDownload& pedido, const Locais& locais, ArquivoAberto& arquivo,
                     Recepcao& recepcao) {
  const std::int64_t tamanho = recepcao.Base() + recepcao.Escritos();
  if (recepcao.Total() >= 0 && tamanho != recepcao.Total()) return "conexão interrompida";
  if (pedido.Esperado) {
    if (tamanho != pedido.Esperado->Tamanho) {
      return "tamanho diferente do listado no manifesto assinado (" +
             std::to_string(pedido.Esperado->Tamanho) + " bytes)";
    }
    if (recepcao.Digesto() != pedido.Esperado->Sha256) {
      return "conteúdo diferente do manifesto assinado (SHA-256)";
    }
  }
  if (Executavel(pedido.Destino) && !ComecaComMz(arquivo)) return "não é um executável";
  // A file whose data did not reach the disk is not put in place of the old one.
  const auto sincronizar = gSincronizar.load();
  if (!(sincronizar != nullptr ? sincronizar(arquivo) : arquivo.Sincronizar())) {
    return "não foi possível gravar o arquivo no disco";
  }
  // What the disk holds, not what was counted, is what takes the old file's place.
  if (arquivo.Tamanho() != tamanho) return "o arquivo gravado no disco não tem o tamanho recebido";
  const auto data = LerDataHttp(recepcao.Resposta().UltimaModificacao);
  if (data) arquivo.DefinirModificacao(*data);
  // The record of the old file goes first: a crash before the new record is written costs
  // only a full fetch next time.
  const fs::path baixado = locais.Baixado();
  locais.Apoio().Remover(baixado);
  std::error_code ec;
  if (!locais.Apoio().RenomearAberto(arquivo, locais.Parcial(), locais.Destino(),
                                     locais.NomeDestino(), ec)) {
    return "não foi possível substituir o arquivo instalado";
  }
  if (pedido.Gravado != nullptr) {
    if (const auto identidade = arquivo.Identidade()) *pedido.Gravado = *identidade;
  }
  locais.Apoio().Remover(locais.Retomar());
  if (data) {
    if (const auto modificacao = arquivo.Modificacao()) {
      locais.Apoio().GravarTexto(baixado,
                                 std::to_string(tamanho) + " " +
                                     std::to_string(modificacao->time_since_epoch().count()) +
                                     "\n" + recepcao.Resposta().UltimaModificacao + "\n",
                                 ec, 0644);
    }
  }
  return {};
}

// An error text of the HTTP client with the credentials of the URL and of the proxy masked.
std::string SemCredenciais(std::string texto, const ConfiguracaoHttp& http,
                           const std::string& url) {
  for (const std::string* u : {&url, &http.Proxy}) {
    CredenciaisUrl c;
    if (!LocalizarCredenciais(*u, c) || c.arroba == c.inicio) continue;
    const std::string credenciais = u->substr(c.inicio, c.arroba - c.inicio);
    for (auto i = texto.find(credenciais); i != std::string::npos;
         i = texto.find(credenciais, i + 3)) {
      texto.replace(i, credenciais.size(), "***");
    }
  }
  return texto;
}

// Whether the installed copy is still what the last fetch left (`b`), and, with a manifest, is
// what the manifest lists: only then may the request be conditional.
bool InstaladoComoDeixado(const PedidoDownload& pedido, const Locais& locais, const Baixado& b) {
  const EntradaPasta e = locais.Instalado().Consultar(locais.NomeInstalado());
  if (e.tipo != EntradaPasta::Tipo::Arquivo || e.tamanho != b.Tamanho ||
      e.modificacao.time_since_epoch().count() != b.Modificacao) {
    return false;
  }
  if (!pedido.Esperado) return true;
  std::error_code ec;
  ArquivoAberto instalado = locais.Instalado().AbrirLeitura(locais.NomeInstalado(), ec);
  return instalado && ConfereComManifesto(instalado, *pedido.Esperado);
}

// Chooses how the file is asked for and opens its part file: a part file of the same URL with a
// validator is continued (a range), else the installed file is asked for only if changed, when it
// is still what the last fetch left, else the whole file into a new part file. Closed when the
// part file cannot be made.
ArquivoAberto PrepararParcial(const PedidoDownload& pedido, const Locais& locais, bool podeRetomar,
                              PedidoHttp& pedidoHttp, std::vector<std::string>& avisos) {
  const PastaSemLigacao& apoio = locais.Apoio();
  const fs::path parcial = locais.Parcial();
  const fs::path retomar = locais.Retomar();
  // A part file of the same URL with a validator continues where it stopped; the server sends
  // the rest only while its copy is still the one the part came from.
  if (!pedido.Completo && podeRetomar) {
    const auto r = LerRetomada(LerNota(apoio, retomar, avisos));
    const EntradaPasta e = apoio.Consultar(parcial);
    if (r && e.tipo == EntradaPasta::Tipo::Arquivo && e.tamanho > 0 &&
        r->Url == UrlSemCredenciais(pedido.Url)) {
      pedidoHttp.InicioFaixa = e.tamanho;
      pedidoHttp.SeFaixa = r->Validador;
    }
  }
  // Otherwise the installed file is asked for only if changed, when it is still what the last
  // fetch left.
  if (!pedido.Completo && pedidoHttp.InicioFaixa < 0) {
    const auto b = LerBaixado(LerNota(apoio, locais.Baixado(), avisos));
    // With a manifest, a 304 keeps only bytes that match it: anything else is fetched whole.
    if (b && InstaladoComoDeixado(pedido, locais, *b)) {
      pedidoHttp.SeModificadoDesde = b->UltimaModificacao;
    }
  }
  if (pedidoHttp.InicioFaixa < 0) apoio.Remover(retomar);

  // A new part file is made afresh, exclusively; an old one is continued only when it is a plain
  // file of its own (never through a link planted in its place).
  std::error_code ec;
  ArquivoAberto arquivo;
  if (pedidoHttp.InicioFaixa >= 0) {
    arquivo = apoio.AbrirEscrita(parcial, true, ec);
    // Grown or shrunk since it was looked at: what is read is what is continued.
    if (arquivo && arquivo.Tamanho() != pedidoHttp.InicioFaixa) arquivo.Fechar();
    if (!arquivo) {
      // Not a plain file of its own (a link put in its place): the whole file is fetched into
      // a new one.
      pedidoHttp.InicioFaixa = -1;
      pedidoHttp.SeFaixa.clear();
      apoio.Remover(retomar);
    }
  }
  if (!arquivo) {
    apoio.Remover(parcial);
    arquivo = apoio.Criar(parcial, ec, 0666);
  }
  return arquivo;
}

// `podeRetomar` false: any part file is ignored and the file asked for whole.
ResultadoDownload Baixar(const ConfiguracaoHttp& http, const PedidoDownload& pedido,
                         const std::atomic<bool>& cancelar, const ProgressoDownload& progresso,
                         bool podeRetomar = true) {
  if (pedido.Verificar && !pedido.Esperado) return Falha("não consta do manifesto assinado");
  const Locais locais(pedido);
  if (!locais.Abertos()) return Falha("o arquivo local não pôde ser criado");
  const PastaSemLigacao& apoio = locais.Apoio();
  const fs::path parcial = locais.Parcial();
  const fs::path retomar = locais.Retomar();
  std::vector<std::string> avisos;
  PedidoHttp pedidoHttp;
  pedidoHttp.Url = pedido.Url;
  pedidoHttp.Cancelar = &cancelar;
  pedidoHttp.ReusarConexao = pedido.ReusarConexao;
  ArquivoAberto arquivo = PrepararParcial(pedido, locais, podeRetomar, pedidoHttp, avisos);
  if (!arquivo) return Falha("o arquivo local não pôde ser criado");

  Recepcao recepcao(pedido, locais, cancelar, progresso, arquivo, pedidoHttp.InicioFaixa,
                    pedidoHttp.SeFaixa, !pedidoHttp.SeModificadoDesde.empty());
  std::string erro;
  // A part file cut short may be continued; one refused for its size may not.
  bool erroRetomavel = true;
  try {
    BuscarHttp(http, pedidoHttp, recepcao, RegrasBusca{http.TamanhoMaximo});
  } catch (const ErroHttp& e) {
    erro = SemCredenciais(e.what(), http, pedido.Url);
    erroRetomavel = e.Falha() != FalhaHttp::GrandeDemais;
  } catch (const std::exception& e) {
    erro = SemCredenciais(e.what(), http, pedido.Url);
  } catch (...) {
    erro = "erro inesperado";
  }
  const bool gravado = recepcao.Esvaziar();
  const bool foiCancelado = recepcao.Cancelado() || cancelar.load(std::memory_order_relaxed);
  if (recepcao.Recomecando() && !foiCancelado) {
    apoio.RemoverAberto(arquivo, parcial);
    arquivo.Fechar();
    apoio.Remover(retomar);
    ResultadoDownload r = Baixar(http, pedido, cancelar, progresso);
    r.Avisos.insert(r.Avisos.begin(), avisos.begin(), avisos.end());
    return r;
  }

  ResultadoDownload r;
  r.Status = recepcao.Status();
  r.Bytes = recepcao.Escritos();
  r.Avisos = std::move(avisos);
  bool manterParcial = false;
  if (foiCancelado) {
    r.Situacao = SituacaoDownload::Cancelado;
    r.Causa = "cancelado";
    manterParcial = recepcao.TemValidador();
  } else if (!recepcao.Causa().empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = recepcao.Causa();
  } else if (!erro.empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = erro;
    manterParcial = recepcao.TemValidador() && erroRetomavel;
  } else if (!gravado) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = "falha ao gravar o arquivo local";
  } else if (recepcao.Inalterado()) {
    r.Situacao = SituacaoDownload::Inalterado;
  } else if (std::string causa = Instalar(pedido, locais, arquivo, recepcao); !causa.empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = std::move(causa);
  } else {
    r.Situacao = recepcao.Base() > 0 ? SituacaoDownload::Retomado : SituacaoDownload::Baixado;
    return r;
  }
  const std::int64_t guardados = recepcao.Base() + recepcao.Escritos();
  if (!gravado || !manterParcial || guardados == 0 || !apoio.Consultar(retomar).Existe()) {
    apoio.RemoverAberto(arquivo, parcial);
    apoio.Remover(retomar);
  }
  return r;
}

}  // namespace

PedidoDownload MontarPedido(const Configuracao& configuracao, const std::string& Diretorio,
                            const std::string& Path, const std::string& Arquivo,
                            const Manifesto* manifesto) {
  PedidoDownload pedido;
  pedido.Url = configuracao.URLServidor + Diretorio + "/" + Arquivo;
  pedido.Destino = CaminhoDeUtf8(Path + SeparadorDiretorio() + Arquivo);
  pedido.Arquivo = Arquivo;
  pedido.Completo = configuracao.AtualizacaoCompleta;
  if (manifesto != nullptr) {
    pedido.Verificar = true;
    const auto* e = manifesto->Procurar(CaminhoNoManifesto(Diretorio, Arquivo));
    if (e != nullptr) pedido.Esperado = *e;
  }
  return pedido;
}

ResultadoDownload BaixarArquivo(const ConfiguracaoHttp& http, const PedidoDownload& pedido,
                                const std::atomic<bool>& cancelar,
                                const ProgressoDownload& progresso) {
  try {
    return Baixar(http, pedido, cancelar, progresso);
  } catch (const std::exception& e) {
    return Falha(e.what());
  } catch (...) {
    return Falha("erro inesperado");
  }
}

fs::path ArquivosDoAtualizador(const fs::path& instalacao, const std::string& relativo) {
  std::string nome;
  for (const char c : relativo) {
    if (c == '%') {
      nome += "%25";
    } else if (c == '/') {
      nome += "%2F";
    } else if (c == '\\') {
      nome += "%5C";
    } else {
      nome += c;
    }
  }
  return instalacao / kPastaAtualizador / CaminhoDeUtf8(nome);
}

void DefinirSincronizacaoDoDownload(bool (*sincronizar)(ArquivoAberto&)) {
  gSincronizar.store(sincronizar);
}

std::vector<std::string> LimparParciais(const PastaSemLigacao& pasta) {
  // Names first: removing entries while a folder is read may skip others.
  const std::vector<fs::path> nomes = pasta.Listar();
  const auto agora = fs::file_time_type::clock::now();
  std::vector<std::string> avisos;
  for (const fs::path& caminho : nomes) {
    const std::string nome = Utf8DeCaminho(caminho);
    if (TerminaCom(nome, ".parcial")) {
      const fs::path retomar = fs::path(caminho) += ".retomar";
      const EntradaPasta e = pasta.Consultar(caminho);
      if (e.tipo != EntradaPasta::Tipo::Arquivo || agora - e.modificacao > kIdadeMaximaParcial ||
          !LerRetomada(LerNota(pasta, retomar, avisos))) {
        pasta.Remover(caminho);
        pasta.Remover(retomar);
      }
    } else if (TerminaCom(nome, ".parcial.retomar")) {
      if (!pasta.Consultar(CaminhoDeUtf8(nome.substr(0, nome.size() - 8))).Existe()) {
        pasta.Remover(caminho);
      }
    }
  }
  return avisos;
}

void LimparParciais(const fs::path& diretorio) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(diretorio, ec);
  if (pasta) LimparParciais(pasta);
}

std::string MotivoPostoDeLado(const std::error_code& ec) {
  if (ec == std::errc::file_too_large) return "grande demais";
  if (ec == std::errc::not_supported) return "não é um arquivo comum";
  return "ilegível";
}

bool ArquivoDoDownload(const fs::path& nome) {
  const std::string n = nome.filename().string();
  return !n.empty() && n[0] == '.' &&
         (TerminaCom(n, ".parcial") || TerminaCom(n, ".parcial.retomar") ||
          TerminaCom(n, ".baixado"));
}

}  // namespace atualizador
