/*
 * Turns a server's request log, one JSON object a line, into RequisicaoHttp values.
 * LerRegistroHttp gives each nonempty line to a new LeitorJson, whose position i_ only moves
 * forward while Requisicao takes keys and values in whatever order they come. Punctuation that
 * does not fit throws with the whole line in the message.
 */
#include "RegistroHttpTeste.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace atualizador::teste {

namespace {

// A reader for the log's JSON lines: objects, arrays, strings, integers.
class LeitorJson {
 public:
  // Keeps a reference, not a copy: the string must outlive the reader, as the loop variable in
  // LerRegistroHttp does.
  explicit LeitorJson(const std::string& s) : s_(s) {}

  RequisicaoHttp Requisicao() {
    RequisicaoHttp r;
    Esperar('{');
    while (!Tentar('}')) {
      const std::string chave = Texto();
      Esperar(':');
      if (chave == "conexao") {
        r.conexao = Inteiro();
      } else if (chave == "linha") {
        r.linha = Texto();
      } else if (chave == "caminho") {
        r.caminho = Texto();
      } else if (chave == "cabecalhos") {
        Esperar('[');
        while (!Tentar(']')) {
          Esperar('[');
          std::string k = Texto();
          Esperar(',');
          std::string v = Texto();
          Esperar(']');
          r.cabecalhos.emplace_back(std::move(k), std::move(v));
          Tentar(',');
        }
      } else {
        // Skips the value of an unknown key, which has to be a string: a number or an array there
        // throws.
        Texto();
      }
      // The result is ignored, so the comma is optional and one before the closing brace is
      // accepted.
      Tentar(',');
    }
    return r;
  }

 private:
  void Espacos() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Consumes `c` only when it comes next after white space. On a mismatch just the white space is
  // gone, so the caller can try something else.
  bool Tentar(char c) {
    Espacos();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void Esperar(char c) {
    if (!Tentar(c)) throw std::runtime_error("log JSON inesperado: " + s_);
  }
  int Inteiro() {
    Espacos();
    size_t usado = 0;
    // stoi stops at the first character that is not part of the number: from "12, " it gives 12
    // and i_ advances by 2.
    const int n = std::stoi(s_.substr(i_), &usado);
    i_ += usado;
    return n;
  }
  std::string Texto() {
    Esperar('"');
    std::string r;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        c = s_[i_++];
        // An escape not handled here, such as a quote or a backslash, stands for the character
        // itself.
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
        if (c == 'r') c = '\r';
        if (c == 'u') {  // ASCII-only log: \u00XX
          const int v = std::stoi(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (v < 0x80) {
            c = static_cast<char>(v);
          } else {
            r += '?';
            continue;
          }
        }
      }
      r += c;
    }
    Esperar('"');
    return r;
  }

  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

std::string RequisicaoHttp::Cabecalho(const std::string& nome) const {
  auto minusculas = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // When a header is repeated, the first one logged wins.
  for (const auto& [k, v] : cabecalhos) {
    if (minusculas(k) == minusculas(nome)) return v;
  }
  return {};
}

std::vector<RequisicaoHttp> LerRegistroHttp(const std::filesystem::path& log) {
  std::vector<RequisicaoHttp> r;
  std::ifstream in(log, std::ios::binary);
  std::string linha;
  while (std::getline(in, linha)) {
    if (linha.empty()) continue;
    r.push_back(LeitorJson(linha).Requisicao());
  }
  return r;
}

}  // namespace atualizador::teste
