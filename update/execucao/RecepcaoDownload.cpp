#include "RecepcaoDownload.h"

#include <algorithm>
#include <system_error>

#include "CabecalhosHttp.h"
#include "Plataforma.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

// Writeback of a long body is started every so many bytes.
constexpr std::int64_t kPassoGravacao = 8 << 20;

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

}  // namespace

bool Executavel(const std::filesystem::path& destino) {
  const std::string nome = Minusculas(destino.filename().string());
  return nome.ends_with(".exe") || nome.ends_with(".dll");
}

bool ComecaComMz(ArquivoAberto& arquivo) {
  char assinatura[2] = {};
  return arquivo.LerEm(0, assinatura, 2) == 2 && assinatura[0] == 'M' && assinatura[1] == 'Z';
}

bool Recepcao::Resposta(const RespostaHttp& r) {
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

bool Recepcao::Corpo(const char* dados, std::size_t tamanho) {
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

void Recepcao::GuardarValidador(const RespostaHttp& r) {
  std::string validador = r.ETag;
  if (!ETagForte(validador)) validador = r.UltimaModificacao;
  const fs::path retomar = locais_.Retomar();
  std::error_code ec;
  validador_ = ValidadorDeRetomada(validador) && validador.find('\n') == std::string::npos &&
               locais_.Apoio().GravarTexto(
                   retomar, UrlSemCredenciais(pedido_.Url) + "\n" + validador + "\n", ec, 0644);
  if (!validador_) locais_.Apoio().Remover(retomar);
}

}  // namespace atualizador
