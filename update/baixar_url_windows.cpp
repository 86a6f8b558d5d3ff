// BaixarUrl on top of TransferirHttp, for the Windows build while the download layer still calls
// the older form. Goes away once the download layer uses TransferirHttp itself.
#include <cstdio>

#include "ClienteHttp.h"

namespace atualizador {

namespace {

class ReceptorArquivo : public ReceptorHttp {
 public:
  ReceptorArquivo(std::FILE* destino, const ProgressoHttp& progresso)
      : destino_(destino), progresso_(progresso) {}

  bool Resposta(const RespostaHttp& resposta) override {
    status = resposta.Status;
    total_ = resposta.TamanhoConteudo;
    // The body of an answer that is not a success never reaches the file.
    return status >= 200 && status < 300;
  }
  bool Corpo(const char* dados, std::size_t tamanho) override {
    if (std::fwrite(dados, 1, tamanho, destino_) != tamanho) {
      falhaDeEscrita = true;
      return false;
    }
    recebidos_ += static_cast<std::int64_t>(tamanho);
    Avisar();
    return true;
  }
  bool Continuar(std::int64_t) override {
    Avisar();
    return true;
  }

  int status = 0;
  bool falhaDeEscrita = false;

 private:
  void Avisar() {
    if (progresso_) progresso_(recebidos_, total_);
  }

  std::FILE* destino_;
  const ProgressoHttp& progresso_;
  std::int64_t recebidos_ = 0;
  std::int64_t total_ = -1;
};

}  // namespace

void BaixarUrl(const ConfiguracaoHttp& http, const std::string& url, std::FILE* destino,
               const ProgressoHttp& progresso) {
  ReceptorArquivo receptor(destino, progresso);
  PedidoHttp pedido;
  pedido.Url = url;
  const FimTransferencia fim = TransferirHttp(http, pedido, receptor);
  if (receptor.falhaDeEscrita) throw ErroHttp("falha ao gravar o arquivo local");
  if (receptor.status < 200 || receptor.status >= 300) {
    throw ErroHttp("resposta HTTP " + std::to_string(receptor.status));
  }
  if (fim != FimTransferencia::Completa) throw ErroHttp("transferência interrompida");
  if (std::fflush(destino) != 0) throw ErroHttp("falha ao gravar o arquivo local");
}

}  // namespace atualizador
