// The files of an update run, in the order they are fetched: one table of groups, each with its
// remote directory, where its files go, the option that turns it on and how a failure stops it.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace atualizador {

enum class OpcaoGrupo { Sempre, Dlls, WhatsApp };

struct GrupoDownload {
  const char* remoto;        // remote directory: starts with "/", no "/" at its end
  const char* subdiretorio;  // below the install directory, "/"-separated; "" for itself
  std::span<const char* const> nomes;
  OpcaoGrupo opcao;
  // Starts only while every earlier download of the run succeeded.
  bool exigeSucesso;
  // A failed download ends the group (the rest of its names are not fetched).
  bool paraNaFalha;
};

extern const char* const kExecutavel;          // the application, in the install directory
extern const char* const kExecutavelWhatsApp;  // the WhatsApp module's, in WhatsApp
extern const char* const kCaptura;             // the capture tool, in the install directory

// Every group, in the order of the run.
std::span<const GrupoDownload> GruposDownload();

// The groups that the options turn on.
std::vector<GrupoDownload> PlanoAtualizacao(bool atualizaDlls, bool whatsApp);

// A file of the plan by its path below the install directory ("WhatsApp/libmysql.dll"), which
// tells apart the copies of one published file in different folders.
std::string RelativoNoPlano(const GrupoDownload& grupo, const char* nome);

// How many downloads a run with these groups makes when every one succeeds.

int DownloadsPlanejados(std::span<const GrupoDownload> plano);

// One line per planned download, for scripts: "remote|name|subdirectory".
std::string DescreverPlano(std::span<const GrupoDownload> plano);

}  // namespace atualizador
