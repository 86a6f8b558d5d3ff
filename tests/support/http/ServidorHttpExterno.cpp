/*
 * Drives an HTTP server that it does not start, through a directory named by an environment
 * variable. Files to serve go under "raiz", behaviours into controle.json, and the requests come
 * back from "log".
 */
#include "ServidorHttpExterno.h"

#include <cstdlib>
#include <fstream>

#include "Texto.h"

namespace atualizador::teste {

namespace fs = std::filesystem;

namespace {

std::string Ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v != nullptr ? v : "";
}

}  // namespace

ServidorHttpExterno::ServidorHttpExterno()
    : url_(Ambiente("ATUALIZADOR_TESTE_HTTP_URL")),
      dir_(CaminhoDeUtf8(Ambiente("ATUALIZADOR_TESTE_HTTP_DIR"))) {}

bool ServidorHttpExterno::Existe() const {
  return !url_.empty() && fs::is_directory(dir_);
}

int ServidorHttpExterno::porta() const {
  // Reads the digits after the last colon: a URL ending in ":8080" gives 8080.
  return std::atoi(url_.c_str() + url_.rfind(':') + 1);
}

void ServidorHttpExterno::Publicar(const std::string& relativo, const std::string& conteudo) const {
  const fs::path p = dir_ / "raiz" / CaminhoDeUtf8(relativo);
  // The stream below creates the file but not its directories.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << conteudo;
}

void ServidorHttpExterno::Comportamentos(const std::string& json) const {
  // Written under another name and closed before the rename, so that controle.json does not appear
  // half written.
  const fs::path temporario = dir_ / "controle.json.novo";
  std::ofstream(temporario, std::ios::binary | std::ios::trunc) << json;
  fs::rename(temporario, dir_ / "controle.json");
}

std::vector<RequisicaoHttp> ServidorHttpExterno::Requisicoes() const {
  return LerRegistroHttp(dir_ / "log");
}

void ServidorHttpExterno::LimparLog() const {
  // The server appends; truncating in place keeps its handle valid.
  std::ofstream(dir_ / "log", std::ios::binary | std::ios::trunc);
}

}  // namespace atualizador::teste
