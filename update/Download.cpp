#include "Download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "ArquivoTemporario.h"
#include "ClienteHttp.h"
#include "Cripto.h"
#include "Plataforma.h"
#include "RitmoMinimo.h"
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

std::atomic<bool (*)(const fs::path&)> gSincronizar{nullptr};

fs::path Apoio(const PedidoDownload& pedido, const char* sufixo) {
  fs::path r = pedido.Apoio.empty()
                   ? ArquivosDoAtualizador(pedido.Destino.parent_path(),
                                           Utf8DeCaminho(pedido.Destino.filename()))
                   : pedido.Apoio;
  return r += sufixo;
}
fs::path CaminhoParcial(const PedidoDownload& pedido) {
  return Apoio(pedido, ".parcial");
}
fs::path CaminhoRetomar(const PedidoDownload& pedido) {
  return Apoio(pedido, ".parcial.retomar");
}
fs::path CaminhoBaixado(const PedidoDownload& pedido) {
  return Apoio(pedido, ".baixado");
}

void Remover(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A new part file is made afresh, exclusively; an old one is continued only when it is a plain
// file of its own (never through a link planted in its place).
std::FILE* Abrir(const fs::path& caminho, bool acrescentar) {
  if (!acrescentar) Remover(caminho);
  return AbrirArquivoSemLigacao(caminho, acrescentar);
}

struct FecharArquivo {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What resuming a part file needs: where it came from and the validator of that answer.
struct Retomada {
  std::string Url;
  std::string Validador;
};

bool ValidadorDeRetomada(const std::string& v);

std::optional<Retomada> LerRetomada(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  Retomada r;
  if (!std::getline(in, r.Url) || !std::getline(in, r.Validador)) return std::nullopt;
  if (r.Url.empty() || !ValidadorDeRetomada(r.Validador)) return std::nullopt;
  return r;
}

// A note is written anew, never through a link put in its place.
bool GravarTexto(const fs::path& arquivo, const std::string& texto) {
  Remover(arquivo);
  std::unique_ptr<std::FILE, FecharArquivo> f(AbrirArquivoSemLigacao(arquivo, false));
  return f && std::fwrite(texto.data(), 1, texto.size(), f.get()) == texto.size() &&
         std::fclose(f.release()) == 0;
}

// The installed file as the last fetch left it: with this size and modification time it is
// still the server's answer whose Last-Modified is recorded.
struct Baixado {
  std::int64_t Tamanho = -1;
  long long Modificacao = 0;  // last_write_time, in the file clock's own count
  std::string UltimaModificacao;
};

std::optional<Baixado> LerBaixado(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  Baixado b;
  std::string linha;
  if (!(in >> b.Tamanho >> b.Modificacao) || !std::getline(in, linha) ||
      !std::getline(in, b.UltimaModificacao) || b.UltimaModificacao.empty()) {
    return std::nullopt;
  }
  return b;
}

// Years a Last-Modified may name: anything else is a server's clock or a forgery, and would not
// fit the file clock's count (years 1970 to 2200 do on every platform).
constexpr int kPrimeiroAno = 1970;
constexpr int kUltimoAno = 2200;

// An HTTP date in the form servers send ("Sun, 06 Nov 1994 08:49:37 GMT"), as a file time.
// Empty for another form or an absurd date: such a Last-Modified validates nothing.
std::optional<fs::file_time_type> DataHttp(const std::string& texto) {
  static const char* const kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char semana[4] = {}, mes[4] = {}, zona[4] = {};
  int dia = 0, ano = 0, h = 0, m = 0, s = 0;
  if (std::sscanf(texto.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", semana, &dia, mes, &ano, &h, &m, &s,
                  zona) != 8 ||
      std::string(zona) != "GMT") {
    return std::nullopt;
  }
  if (ano < kPrimeiroAno || ano > kUltimoAno || dia < 1 || dia > 31 || h < 0 || m < 0 || s < 0) {
    return std::nullopt;
  }
  int numeroMes = 0;
  for (int i = 0; i < 12; ++i) {
    if (std::string(mes) == kMeses[i]) numeroMes = i + 1;
  }
  const std::chrono::year_month_day data{std::chrono::year(ano), std::chrono::month(numeroMes),
                                         std::chrono::day(dia)};
  if (numeroMes == 0 || !data.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  const auto sistema = std::chrono::sys_days(data) + std::chrono::hours(h) +
                       std::chrono::minutes(m) + std::chrono::seconds(s);
  return fs::file_time_type::clock::from_sys(sistema);
}

// A strong ETag is quoted; a weak one (W/"...") never validates a resume, nor does a
// Last-Modified that is not a sound date.
bool ETagForte(const std::string& v) {
  return v.size() >= 2 && v.front() == '"' && v.back() == '"';
}
bool ValidadorDeRetomada(const std::string& v) {
  return ETagForte(v) || DataHttp(v).has_value();
}

bool Executavel(const fs::path& destino) {
  const std::string nome = Minusculas(destino.filename().string());
  return TerminaCom(nome, ".exe") || TerminaCom(nome, ".dll");
}

// Whether a file is, byte for byte, what the manifest lists.
bool ConfereComManifesto(const fs::path& arquivo, const ArquivoManifesto& esperado) {
  std::error_code ec;
  if (!fs::is_regular_file(arquivo, ec) ||
      static_cast<std::int64_t>(fs::file_size(arquivo, ec)) != esperado.Tamanho || ec) {
    return false;
  }
  try {
    std::int64_t tamanho = -1;
    return CalcularSha256DeArquivo(arquivo, &tamanho) == esperado.Sha256 &&
           tamanho == esperado.Tamanho;
  } catch (const std::exception&) {
    return false;
  }
}

// Feeds the first `tamanho` bytes of a file to `sha`. False when they cannot all be read.
bool AdicionarInicio(Sha256& sha, const fs::path& arquivo, std::int64_t tamanho) {
  std::ifstream in(arquivo, std::ios::binary);
  std::vector<char> bloco(1 << 20);
  while (tamanho > 0 && in) {
    in.read(bloco.data(), static_cast<std::streamsize>(std::min<std::int64_t>(
                              tamanho, static_cast<std::int64_t>(bloco.size()))));
    const std::streamsize lidos = in.gcount();
    if (lidos <= 0) break;
    sha.Adicionar(bloco.data(), static_cast<std::size_t>(lidos));
    tamanho -= lidos;
  }
  return tamanho == 0;
}

bool ComecaComMz(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  char assinatura[2] = {};
  return in.read(assinatura, 2) && assinatura[0] == 'M' && assinatura[1] == 'Z';
}

// How the transfer's answer is judged and stored while it arrives.
class Recepcao : public ReceptorHttp {
 public:
  Recepcao(const ConfiguracaoHttp& http, const PedidoDownload& pedido,
           const std::atomic<bool>& cancelar, const ProgressoDownload& progresso,
           std::FILE* arquivo, std::int64_t inicio, std::string validador, bool condicional)
      : http_(http),
        pedido_(pedido),
        cancelar_(cancelar),
        progresso_(progresso),
        arquivo_(arquivo),
        inicio_(inicio),
        validadorParcial_(std::move(validador)),
        condicional_(condicional),
        ritmo_(http) {}

  bool Resposta(const RespostaHttp& r) override {
    status_ = r.Status;
    resposta_ = r;
    if (r.Status == 304 && condicional_) {
      inalterado_ = true;
      return true;
    }
    if ((r.Status == 200 || r.Status == 206) && Executavel(pedido_.Destino) &&
        r.TamanhoConteudo < 0 && !Fragmentada(r)) {
      return Falhar("o servidor não informou o tamanho do arquivo", false);
    }
    if (r.Status == 206 && inicio_ >= 0) {
      // "bytes A-B/T": only the range we asked for continues the part file, and only when it
      // carries the very validator the part file was received with (a server that ignores
      // If-Range sends the rest of whatever it has now).
      long long a = -1, b = -1;
      char total[32] = {};
      if (std::sscanf(r.FaixaConteudo.c_str(), "bytes %lld-%lld/%31s", &a, &b, total) != 3 ||
          a != inicio_ || !MesmoValidador(r, false)) {
        return Recomecar();
      }
      base_ = inicio_;
      total_ = std::string(total) == "*" ? -1 : std::atoll(total);
    } else if (r.Status == 416 && inicio_ >= 0) {
      // "bytes */T": nothing is left to send when the part file already holds all T bytes.
      long long total = -1;
      char fim = 0;
      if (std::sscanf(r.FaixaConteudo.c_str(), "bytes */%lld%c", &total, &fim) != 1 ||
          total != inicio_ || !MesmoValidador(r, true)) {
        return Recomecar();
      }
      base_ = inicio_;
      total_ = total;
      descartarCorpo_ = true;  // the explanation of the 416, not a byte of the file
    } else if (r.Status == 200) {
      if (inicio_ >= 0) {
        // The server's copy changed since the part file was made (or it ignores ranges):
        // start over. The file is open for appending, so the next write lands at 0.
        std::error_code ec;
        if (std::fflush(arquivo_) != 0) return Falhar("falha ao gravar o arquivo local", false);
        fs::resize_file(CaminhoParcial(pedido_), 0, ec);
        if (ec) return Falhar("falha ao gravar o arquivo local", false);
      }
      base_ = 0;
      total_ = r.TamanhoConteudo;
      GuardarValidador(r);
    } else {
      return Falhar("resposta HTTP " + std::to_string(r.Status), false);
    }
    if (total_ > http_.TamanhoMaximo) return FalharTamanho();
    if (pedido_.Esperado && total_ >= 0 && total_ != pedido_.Esperado->Tamanho) {
      return FalharManifesto();
    }
    // A continued part file's bytes count in the digest: read once, before the rest arrives.
    if (pedido_.Esperado && base_ > 0 && !AdicionarInicio(sha_, CaminhoParcial(pedido_), base_)) {
      return Falhar("falha ao ler o arquivo parcial", false);
    }
    return true;
  }

  bool Corpo(const char* dados, std::size_t tamanho) override {
    if (descartarCorpo_) return true;
    const auto n = static_cast<std::int64_t>(tamanho);
    if (base_ + escritos_ + n > http_.TamanhoMaximo) return FalharTamanho();
    if (pedido_.Esperado) {
      // Never more than the listed size, and the digest as the bytes arrive.
      if (base_ + escritos_ + n > pedido_.Esperado->Tamanho) return FalharManifesto();
      sha_.Adicionar(dados, tamanho);
    }
    if (std::fwrite(dados, 1, tamanho, arquivo_) != tamanho) {
      return Falhar("falha ao gravar o arquivo local", false);
    }
    escritos_ += n;
    if (escritos_ - enviadosAoDisco_ >= kPassoGravacao) {
      IniciarGravacaoNoDisco(arquivo_, base_ + enviadosAoDisco_, escritos_ - enviadosAoDisco_);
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
    // A server that sends a few bytes now and then cannot hold the run.
    if (!ritmo_.Suficiente(escritos_)) return Falhar(ritmo_.Causa(), true);
    return true;
  }

  std::FILE* Arquivo() const { return arquivo_; }
  int Status() const { return status_; }
  const RespostaHttp& Resposta() const { return resposta_; }
  std::int64_t Escritos() const { return escritos_; }
  std::int64_t Base() const { return base_; }
  std::int64_t Total() const { return total_; }
  bool Inalterado() const { return inalterado_; }
  bool Cancelado() const { return cancelado_; }
  const std::string& Causa() const { return causa_; }
  // A part file that the next run may continue: the transfer broke off, not the answer.
  bool Retomavel() const { return retomavel_ && validador_; }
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
  bool Falhar(std::string causa, bool retomavel) {
    if (causa_.empty()) {
      causa_ = std::move(causa);
      retomavel_ = retomavel;
    }
    return false;
  }
  bool FalharManifesto() {
    return Falhar("tamanho diferente do listado no manifesto assinado (" +
                      std::to_string(pedido_.Esperado->Tamanho) + " bytes)",
                  false);
  }
  bool FalharTamanho() {
    return Falhar("arquivo maior que o limite de " + std::to_string(http_.TamanhoMaximo) + " bytes",
                  false);
  }

  // What a later run needs to resume this body if the transfer breaks: a strong validator
  // (If-Range never matches a weak ETag) and the URL, without user name and password.
  void GuardarValidador(const RespostaHttp& r) {
    std::string validador = r.ETag;
    if (!ETagForte(validador)) validador = r.UltimaModificacao;
    const fs::path retomar = CaminhoRetomar(pedido_);
    validador_ = ValidadorDeRetomada(validador) && validador.find('\n') == std::string::npos &&
                 GravarTexto(retomar, UrlSemCredenciais(pedido_.Url) + "\n" + validador + "\n");
    if (!validador_) Remover(retomar);
  }

  const ConfiguracaoHttp& http_;
  const PedidoDownload& pedido_;
  const std::atomic<bool>& cancelar_;
  const ProgressoDownload& progresso_;
  std::FILE* const arquivo_;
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
  bool retomavel_ = false;
  bool validador_ = false;
  bool recomecar_ = false;
  bool descartarCorpo_ = false;
  std::string causa_;
  RitmoMinimo ritmo_;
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

// Puts the complete part file in place of the target. Empty on success, else the cause.
std::string Instalar(const PedidoDownload& pedido, Recepcao& recepcao) {
  const fs::path parcial = CaminhoParcial(pedido);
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
  if (Executavel(pedido.Destino) && !ComecaComMz(parcial)) return "não é um executável";
  // A file whose data did not reach the disk is not put in place of the old one.
  const auto sincronizar = gSincronizar.load();
  if (!(sincronizar != nullptr ? sincronizar : SincronizarArquivo)(parcial)) {
    return "não foi possível gravar o arquivo no disco";
  }
  // What the disk holds, not what was counted, is what takes the old file's place.
  std::error_code ec;
  if (static_cast<std::int64_t>(fs::file_size(parcial, ec)) != tamanho || ec) {
    return "o arquivo gravado no disco não tem o tamanho recebido";
  }
  const auto data = DataHttp(recepcao.Resposta().UltimaModificacao);
  if (data) fs::last_write_time(parcial, *data, ec);
  // The record of the old file goes first: a crash before the new record is written costs
  // only a full fetch next time.
  const fs::path baixado = CaminhoBaixado(pedido);
  Remover(baixado);
  fs::rename(parcial, pedido.Destino, ec);
  if (ec) return "não foi possível substituir o arquivo instalado";
  Remover(CaminhoRetomar(pedido));
  if (data && !ec) {
    const auto modificacao = fs::last_write_time(pedido.Destino, ec);
    if (!ec) {
      GravarTexto(baixado, std::to_string(tamanho) + " " +
                               std::to_string(modificacao.time_since_epoch().count()) + "\n" +
                               recepcao.Resposta().UltimaModificacao + "\n");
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

// `podeRetomar` false: any part file is ignored and the file asked for whole.
ResultadoDownload Baixar(const ConfiguracaoHttp& http, const PedidoDownload& pedido,
                         const std::atomic<bool>& cancelar, const ProgressoDownload& progresso,
                         bool podeRetomar = true) {
  const fs::path parcial = CaminhoParcial(pedido);
  const fs::path retomar = CaminhoRetomar(pedido);
  if (pedido.Verificar && !pedido.Esperado) return Falha("não consta do manifesto assinado");
  PedidoHttp pedidoHttp;
  pedidoHttp.Url = pedido.Url;
  pedidoHttp.SomenteHttps = Minusculas(pedido.Url.substr(0, 8)) == "https://";
  pedidoHttp.Cancelar = &cancelar;

  // A part file of the same URL with a validator continues where it stopped; the server sends
  // the rest only while its copy is still the one the part came from.
  std::error_code ec;
  if (!pedido.Completo && podeRetomar) {
    const auto r = LerRetomada(retomar);
    const auto tamanho = fs::file_size(parcial, ec);
    if (r && !ec && tamanho > 0 && r->Url == UrlSemCredenciais(pedido.Url)) {
      pedidoHttp.InicioFaixa = static_cast<std::int64_t>(tamanho);
      pedidoHttp.SeFaixa = r->Validador;
    }
  }
  // Otherwise the installed file is asked for only if changed, when it is still what the last
  // fetch left.
  if (!pedido.Completo && pedidoHttp.InicioFaixa < 0) {
    const auto b = LerBaixado(CaminhoBaixado(pedido));
    const fs::path& instalado = pedido.Instalado.empty() ? pedido.Destino : pedido.Instalado;
    if (b && fs::is_regular_file(instalado, ec) &&
        static_cast<std::int64_t>(fs::file_size(instalado, ec)) == b->Tamanho && !ec &&
        fs::last_write_time(instalado, ec).time_since_epoch().count() == b->Modificacao && !ec &&
        (!pedido.Esperado || ConfereComManifesto(instalado, *pedido.Esperado))) {
      // With a manifest, a 304 keeps only bytes that match it: anything else is fetched whole.
      pedidoHttp.SeModificadoDesde = b->UltimaModificacao;
    }
  }
  if (pedidoHttp.InicioFaixa < 0) Remover(retomar);
  fs::create_directory(parcial.parent_path(), ec);  // the updater's folder, when still missing

  std::unique_ptr<std::FILE, FecharArquivo> arquivo(Abrir(parcial, pedidoHttp.InicioFaixa >= 0));
  if (!arquivo && pedidoHttp.InicioFaixa >= 0) {
    // A part file that is not a plain file of its own (a link put in its place) is not continued:
    // the whole file is fetched into a new one.
    pedidoHttp.InicioFaixa = -1;
    pedidoHttp.SeFaixa.clear();
    Remover(retomar);
    arquivo.reset(Abrir(parcial, false));
  }
  if (!arquivo) return Falha("o arquivo local não pôde ser criado");
  std::setvbuf(arquivo.get(), nullptr, _IOFBF, 1 << 20);

  Recepcao recepcao(http, pedido, cancelar, progresso, arquivo.release(), pedidoHttp.InicioFaixa,
                    pedidoHttp.SeFaixa, !pedidoHttp.SeModificadoDesde.empty());
  std::string erro;
  try {
    TransferirHttp(http, pedidoHttp, recepcao);
  } catch (const std::exception& e) {
    erro = SemCredenciais(e.what(), http, pedido.Url);
  } catch (...) {
    erro = "erro inesperado";
  }
  const bool fechado = std::fclose(recepcao.Arquivo()) == 0;
  const bool foiCancelado = recepcao.Cancelado() || cancelar.load(std::memory_order_relaxed);
  if (recepcao.Recomecando() && !foiCancelado) {
    Remover(parcial);
    Remover(retomar);
    return Baixar(http, pedido, cancelar, progresso, false);
  }

  ResultadoDownload r;
  r.Status = recepcao.Status();
  r.Bytes = recepcao.Escritos();
  bool manterParcial = false;
  if (foiCancelado) {
    r.Situacao = SituacaoDownload::Cancelado;
    r.Causa = "cancelado";
    manterParcial = recepcao.TemValidador();
  } else if (!recepcao.Causa().empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = recepcao.Causa();
    manterParcial = recepcao.Retomavel();
  } else if (!erro.empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = erro;
    manterParcial = recepcao.TemValidador();
  } else if (!fechado) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = "falha ao gravar o arquivo local";
  } else if (recepcao.Inalterado()) {
    r.Situacao = SituacaoDownload::Inalterado;
  } else if (std::string causa = Instalar(pedido, recepcao); !causa.empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = std::move(causa);
  } else {
    r.Situacao = recepcao.Base() > 0 ? SituacaoDownload::Retomado : SituacaoDownload::Baixado;
    return r;
  }
  const std::int64_t guardados = recepcao.Base() + recepcao.Escritos();
  if (!manterParcial || guardados == 0 || !fs::exists(retomar, ec)) {
    Remover(parcial);
    Remover(retomar);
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

void DefinirSincronizacaoDoDownload(bool (*sincronizar)(const fs::path&)) {
  gSincronizar.store(sincronizar);
}

void LimparParciais(const fs::path& diretorio) {
  // Names first: removing entries while a directory is read may skip others.
  std::vector<fs::path> nomes;
  std::error_code ec;
  fs::directory_iterator it(diretorio, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) nomes.push_back(it->path());
  const auto agora = fs::file_time_type::clock::now();
  for (const fs::path& caminho : nomes) {
    const std::string nome = caminho.filename().string();
    if (TerminaCom(nome, ".parcial")) {
      const fs::path retomar = fs::path(caminho) += ".retomar";
      const auto idade = agora - fs::last_write_time(caminho, ec);
      if (ec || idade > kIdadeMaximaParcial || !LerRetomada(retomar)) {
        Remover(caminho);
        Remover(retomar);
      }
    } else if (TerminaCom(nome, ".parcial.retomar")) {
      if (!fs::exists(caminho.parent_path() / nome.substr(0, nome.size() - 8), ec)) {
        Remover(caminho);
      }
    }
  }
}

bool ArquivoDoDownload(const fs::path& nome) {
  const std::string n = nome.filename().string();
  return !n.empty() && n[0] == '.' &&
         (TerminaCom(n, ".parcial") || TerminaCom(n, ".parcial.retomar") ||
          TerminaCom(n, ".baixado"));
}

}  // namespace atualizador
