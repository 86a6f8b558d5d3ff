// The run's log: "atualizador.log" in the updater's folder of the install directory, appended by
// every run, so that the detail the windows do not show (causes, statuses, sizes, times) can be
// read afterwards.
//
// The start and the end of a run (with the files' counts, or the cause) are also written to the
// Windows event log (RegistrarEvento).
//
// It never grows past its limit: when a line takes it over, the older half is dropped at a line
// boundary, reading only the half that stays. Writing it never fails the run: a log that cannot
// be written is skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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
  // Any other line; a timestamp is put in front of it. False when it could not be written.
  bool Linha(const std::string& texto);

 private:
  void Reduzir(ArquivoAberto& log);

  PastaSemLigacao propria_;
  const PastaSemLigacao* pasta_;
  std::int64_t limite_;
  // The files of the run by their result, for the end's event.
  int baixados_ = 0, inalterados_ = 0, falhas_ = 0;
  std::string ultimaFalha_;
};

// A run refused before its log opened (a missing setting, the lock held, a link): one line in the
// log of `diretorio`, the install directory, when its updater's folder is there (never through a
// link), and the event. Returns the Portuguese reason when the log could not be written.
std::optional<std::string> RegistrarRecusa(const std::string& diretorio, const std::string& causa);

// `url` with the password of its user information, if any, replaced by "***".
std::string UrlSemSenha(const std::string& url);

}  // namespace atualizador
