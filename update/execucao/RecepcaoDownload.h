// The answer of a download's transfer, judged and stored while it arrives: the HTTP rules
// (redirects, size limit, pace, short body) are PoliticaHttp's; what makes a good answer for
// this file (its status, its range, its size and SHA-256 against the manifest) is judged here,
// and its body is written to the part file through a large buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ClienteHttp.h"
#include "Cripto.h"
#include "Download.h"
#include "NotasDownload.h"
#include "Texto.h"

namespace atualizador {

// Whether the target is a Windows executable or library (".exe", ".dll", any case).
bool Executavel(const std::filesystem::path& destino);
// Whether the open file starts with "MZ".
bool ComecaComMz(ArquivoAberto& arquivo);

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
  Recepcao(const PedidoDownload& pedido, const LocaisDownload& locais,
           const std::atomic<bool>& cancelar, const ProgressoDownload& progresso,
           ArquivoAberto& arquivo, std::int64_t inicio, std::string validador, bool condicional)
      : pedido_(pedido),
        locais_(locais),
        cancelar_(cancelar),
        progresso_(progresso),
        arquivo_(arquivo),
        inicio_(inicio),
        validadorParcial_(std::move(validador)),
        condicional_(condicional) {}

  bool Resposta(const RespostaHttp& r) override;

  bool Corpo(const char* dados, std::size_t tamanho) override;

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
  void GuardarValidador(const RespostaHttp& r);

  const PedidoDownload& pedido_;
  const LocaisDownload& locais_;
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

}  // namespace atualizador
