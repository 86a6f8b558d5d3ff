// The files a download keeps in the updater's folder besides its target, and where they are:
// the part file ("A.parcial"), what resuming it needs ("A.parcial.retomar"), the record of the
// installed file as the last fetch left it ("A.baixado"); their tidying at the start of a run.
// Used by the download (Download.cpp) and its reception (RecepcaoDownload.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Download.h"
#include "PastaSemLigacao.h"

namespace atualizador {

// Where the files of one fetch are, each reached through a folder opened without following
// links: the target in its folder, the updater's own files (part file, notes) in the updater's
// folder, and the installed copy the request is conditioned on.
class LocaisDownload {
 public:
  explicit LocaisDownload(const PedidoDownload& pedido);

  bool Abertos() const { return destino_->Aberta() && apoio_->Aberta(); }
  const PastaSemLigacao& Destino() const { return *destino_; }
  const std::filesystem::path& NomeDestino() const { return nomeDestino_; }
  const PastaSemLigacao& Apoio() const { return *apoio_; }
  const PastaSemLigacao& Instalado() const { return *instalado_; }
  const std::filesystem::path& NomeInstalado() const { return nomeInstalado_; }
  std::filesystem::path Parcial() const { return Com(".parcial"); }
  std::filesystem::path Retomar() const { return Com(".parcial.retomar"); }
  std::filesystem::path Baixado() const { return Com(".baixado"); }

 private:
  std::filesystem::path Com(const char* sufixo) const {
    return std::filesystem::path(base_) += sufixo;
  }

  PastaSemLigacao proprioDestino_, proprioApoio_, proprioInstalado_;
  const PastaSemLigacao* destino_ = nullptr;
  const PastaSemLigacao* apoio_ = nullptr;
  const PastaSemLigacao* instalado_ = nullptr;
  std::filesystem::path nomeDestino_, nomeInstalado_, base_;
};

// A note of the updater's own: nullopt when missing; anything but a plain file of its own within
// the notes' size (a link, a FIFO, a device, something huge) is set aside, with a warning for
// the log, and counts as missing.
std::optional<std::string> LerNota(const PastaSemLigacao& pasta, const std::filesystem::path& nome,
                                   std::vector<std::string>& avisos);

// What resuming a part file needs ("A.parcial.retomar"): where it came from and the validator
// of that answer.
struct NotaRetomada {
  std::string Url;
  std::string Validador;
};
std::optional<NotaRetomada> LerRetomada(const std::optional<std::string>& nota);

// The installed file as the last fetch left it ("A.baixado"): with this size and modification
// time it is still the server's answer whose Last-Modified is recorded.
struct NotaBaixado {
  std::int64_t Tamanho = -1;
  long long Modificacao = 0;  // last_write_time, in the file clock's own count
  std::string UltimaModificacao;
};
std::optional<NotaBaixado> LerBaixado(const std::optional<std::string>& nota);

// A strong ETag is quoted; a weak one (W/"...") never validates a resume, nor does a
// Last-Modified that is not a sound date.
bool ETagForte(const std::string& v);
bool ValidadorDeRetomada(const std::string& v);

}  // namespace atualizador
