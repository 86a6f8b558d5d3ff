// The run's log: "atualizador.log" in the updater's folder of the install directory, appended by
// every run, so that the detail the windows do not show (causes, statuses, sizes, times) can be
// read afterwards.
//
// It never grows past its limit: when a line takes it over, the older half is dropped at a line
// boundary, reading only the half that stays. Writing it never fails the run: a log that cannot
// be written is skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Configuracao.h"
#include "Download.h"
#include "PastaSemLigacao.h"

namespace atualizador {

class RegistroAtualizacao {
 public:
  static constexpr const char* kNome = "atualizador.log";
  static constexpr std::int64_t kLimitePadrao = 1 << 20;

  // The log in the folder `diretorio`, which is opened now without following a link; nothing is
  // written yet.
  explicit RegistroAtualizacao(const std::filesystem::path& diretorio,
                               std::int64_t limite = kLimitePadrao);
  // The log in a folder the caller holds open, which must outlive the log.
  explicit RegistroAtualizacao(const PastaSemLigacao& pasta, std::int64_t limite = kLimitePadrao);

  std::filesystem::path Caminho() const { return pasta_->Caminho() / kNome; }

  // The start of a run and the settings it uses (never a password, nor the credentials of a
  // URL); `opcoes` says what the run installs, as the caller words it.
  void Inicio(const Configuracao& configuracao, const std::string& opcoes);
  // One file: its URL, the server's status, the bytes received, the time taken and the result.
  void Arquivo(const std::string& url, const ResultadoDownload& resultado,
               std::chrono::milliseconds tempo);
  // The end of the run, e.g. "sucesso" or "falha no download".
  void Fim(const std::string& resultado);
  // Any other line; a timestamp is put in front of it.
  void Linha(const std::string& texto);

 private:
  void Reduzir(ArquivoAberto& log);

  PastaSemLigacao propria_;
  const PastaSemLigacao* pasta_;
  std::int64_t limite_;
};

// `url` with the password of its user information, if any, replaced by "***".
std::string UrlSemSenha(const std::string& url);

}  // namespace atualizador
