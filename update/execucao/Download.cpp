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
#include "GanchosDaExecucao.h"
#include "NotasDownload.h"
#include "Plataforma.h"
#include "PoliticaHttp.h"
#include "RecepcaoDownload.h"
#include "Texto.h"
#include "VerificacaoManifesto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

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
std::string Instalar(const PedidoDownload& pedido, const LocaisDownload& locais,
                     ArquivoAberto& arquivo, Recepcao& recepcao,
                     bool (*sincronizar)(ArquivoAberto&)) {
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

// Whether the installed copy is still what the last fetch left (`b`), and, with a manifest, is
// what the manifest lists: only then may the request be conditional.
bool InstaladoComoDeixado(const PedidoDownload& pedido, const LocaisDownload& locais,
                          const NotaBaixado& b) {
  const EntradaPasta e = locais.Instalado().Consultar(locais.NomeInstalado());
  if (e.tipo != EntradaPasta::Tipo::Arquivo || e.tamanho != b.Tamanho ||
      e.modificacao.time_since_epoch().count() != b.Modificacao) {
    return false;
  }
  if (!pedido.Esperado) return true;
  std::error_code ec;
  ArquivoAberto instalado = locais.Instalado().AbrirLeitura(locais.NomeInstalado(), ec);
  return ConfereTamanhoESha256(instalado, pedido.Esperado->Tamanho, pedido.Esperado->Sha256);
}

// Chooses how the file is asked for and opens its part file: a part file of the same URL with a
// validator is continued (a range), else the installed file is asked for only if changed, when it
// is still what the last fetch left, else the whole file into a new part file. Closed when the
// part file cannot be made.
ArquivoAberto PrepararParcial(const PedidoDownload& pedido, const LocaisDownload& locais,
                              bool podeRetomar, PedidoHttp& pedidoHttp,
                              std::vector<std::string>& avisos) {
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

// One fetch's givens, as BaixarArquivo received them.
struct Contexto {
  const ConfiguracaoHttp& http;
  const PedidoDownload& pedido;
  const std::atomic<bool>& cancelar;
  const ProgressoDownload& progresso;
  const GanchosDaExecucao* ganchos;
};

// How the transfer ended: the error's text (empty when none), and whether a part file it left
// may be continued (one refused for its size may not).
struct FimBusca {
  std::string erro;
  bool retomavel = true;
};

FimBusca Buscar(const Contexto& c, const PedidoHttp& pedidoHttp, Recepcao& recepcao) {
  FimBusca fim;
  RegrasBusca regras{c.http.TamanhoMaximo};
  if (c.ganchos != nullptr) regras.transferir = c.ganchos->transferir;
  try {
    BuscarHttp(c.http, pedidoHttp, recepcao, regras);
  } catch (const ErroHttp& e) {
    fim.erro = TextoSemSenhas(e.what(), {c.pedido.Url, c.http.Proxy});
    fim.retomavel = e.Falha() != FalhaHttp::GrandeDemais;
  } catch (const std::exception& e) {
    fim.erro = TextoSemSenhas(e.what(), {c.pedido.Url, c.http.Proxy});
  } catch (...) {
    fim.erro = "erro inesperado";
  }
  return fim;
}

// The outcome of a transfer that did not start over: the file put in place when it arrived
// whole and sound; the part file kept only when it may be continued.
ResultadoDownload Concluir(const Contexto& c, const LocaisDownload& locais, ArquivoAberto& arquivo,
                           Recepcao& recepcao, const FimBusca& fim, bool gravado,
                           bool foiCancelado) {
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
  } else if (!fim.erro.empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = fim.erro;
    manterParcial = recepcao.TemValidador() && fim.retomavel;
  } else if (!gravado) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = "falha ao gravar o arquivo local";
  } else if (recepcao.Inalterado()) {
    r.Situacao = SituacaoDownload::Inalterado;
  } else if (std::string causa = Instalar(c.pedido, locais, arquivo, recepcao,
                                          c.ganchos != nullptr ? c.ganchos->sincronizar : nullptr);
             !causa.empty()) {
    r.Situacao = SituacaoDownload::Falhou;
    r.Causa = std::move(causa);
  } else {
    r.Situacao = recepcao.Base() > 0 ? SituacaoDownload::Retomado : SituacaoDownload::Baixado;
    return r;
  }
  const PastaSemLigacao& apoio = locais.Apoio();
  const std::int64_t guardados = recepcao.Base() + recepcao.Escritos();
  if (!gravado || !manterParcial || guardados == 0 || !apoio.Consultar(locais.Retomar()).Existe()) {
    apoio.RemoverAberto(arquivo, locais.Parcial());
    apoio.Remover(locais.Retomar());
  }
  return r;
}

// `podeRetomar` false: any part file is ignored and the file asked for whole.
ResultadoDownload Baixar(const Contexto& c, bool podeRetomar = true) {
  const PedidoDownload& pedido = c.pedido;
  if (pedido.Verificar && !pedido.Esperado) return Falha("não consta do manifesto assinado");
  const LocaisDownload locais(pedido);
  if (!locais.Abertos()) return Falha("o arquivo local não pôde ser criado");
  std::vector<std::string> avisos;
  PedidoHttp pedidoHttp;
  pedidoHttp.Url = pedido.Url;
  pedidoHttp.Cancelar = &c.cancelar;
  pedidoHttp.ReusarConexao = pedido.ReusarConexao;
  ArquivoAberto arquivo = PrepararParcial(pedido, locais, podeRetomar, pedidoHttp, avisos);
  if (!arquivo) return Falha("o arquivo local não pôde ser criado");

  Recepcao recepcao(pedido, locais, c.cancelar, c.progresso, arquivo, pedidoHttp.InicioFaixa,
                    pedidoHttp.SeFaixa, !pedidoHttp.SeModificadoDesde.empty());
  const FimBusca fim = Buscar(c, pedidoHttp, recepcao);
  const bool gravado = recepcao.Esvaziar();
  const bool foiCancelado = recepcao.Cancelado() || c.cancelar.load(std::memory_order_relaxed);
  if (recepcao.Recomecando() && !foiCancelado) {
    locais.Apoio().RemoverAberto(arquivo, locais.Parcial());
    arquivo.Fechar();
    locais.Apoio().Remover(locais.Retomar());
    ResultadoDownload r = Baixar(c);
    r.Avisos.insert(r.Avisos.begin(), avisos.begin(), avisos.end());
    return r;
  }
  ResultadoDownload r = Concluir(c, locais, arquivo, recepcao, fim, gravado, foiCancelado);
  r.Avisos = std::move(avisos);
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
                                const ProgressoDownload& progresso,
                                const GanchosDaExecucao* ganchos) {
  try {
    return Baixar(Contexto{http, pedido, cancelar, progresso, ganchos});
  } catch (const std::exception& e) {
    return Falha(e.what());
  } catch (...) {
    return Falha("erro inesperado");
  }
}

}  // namespace atualizador
