// Desktop shortcuts where the application runs under Wine: a freedesktop launcher (.desktop) in
// the user's XDG desktop directory that starts the Windows executable through wine.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "ArquivoTemporario.h"
#include "Atalhos.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

std::string Ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v != nullptr ? v : "";
}

std::string SemSeparadorFinal(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/..." or an
// absolute path in double quotes; empty when the file or the line is missing.
std::string DesktopDeUserDirs(const std::string& home) {
  std::string config = Ambiente("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::string linha;
  while (std::getline(in, linha)) {
    const std::string chave = "XDG_DESKTOP_DIR=";
    const auto inicio = linha.find_first_not_of(" \t");
    if (inicio == std::string::npos || linha.compare(inicio, chave.size(), chave) != 0) continue;
    std::string valor = linha.substr(inicio + chave.size());
    while (!valor.empty() &&
           (valor.back() == ' ' || valor.back() == '\t' || valor.back() == '\r')) {
      valor.pop_back();
    }
    if (valor.size() < 2 || valor.front() != '"' || valor.back() != '"') continue;
    valor = valor.substr(1, valor.size() - 2);
    std::string r;
    for (size_t i = 0; i < valor.size(); ++i) {  // the file escapes with backslashes
      if (valor[i] == '\\' && i + 1 < valor.size()) ++i;
      r += valor[i];
    }
    if (r.rfind("$HOME", 0) == 0) {
      if (home.empty()) continue;
      r = home + r.substr(5);
    }
    if (r.empty() || r.front() != '/') continue;
    return r;
  }
  return {};
}

// A value of type string in a desktop entry: backslash and control characters escaped.
std::string ValorDesktop(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      r += "\\\\";
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\t') {
      r += "\\t";
    } else if (c == ' ' && i == 0) {
      r += "\\s";
    } else {
      r += c;
    }
  }
  return r;
}

// One argument of the Exec key, always quoted: inside double quotes ", `, $ and \ take a
// backslash, and % is doubled (field codes). The line then passes through ValorDesktop, which
// doubles every backslash once more, as the format asks.
std::string ArgumentoExec(const std::string& s) {
  std::string r = "\"";
  for (const char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      r += '\\';
      r += c;
    } else if (c == '%') {
      r += "%%";
    } else {
      r += c;
    }
  }
  return r + "\"";
}

// The Wine prefix of a target under ".../drive_c/...": the part before "/drive_c".
std::string PrefixoWine(const std::string& alvo) {
  const std::string marca = "/drive_c/";
  const auto pos = alvo.rfind(marca);
  if (pos == std::string::npos || pos == 0) return {};
  return alvo.substr(0, pos);
}

std::string NomeDoLancador(const std::string& atalho) {
  const std::string lnk = ".lnk";
  if (atalho.size() > lnk.size() &&
      atalho.compare(atalho.size() - lnk.size(), lnk.size(), lnk) == 0) {
    return atalho.substr(0, atalho.size() - lnk.size());
  }
  return atalho;
}

}  // namespace

struct ReferenciasAtalho::Estado {};

ReferenciasAtalho::ReferenciasAtalho() : estado(std::make_unique<Estado>()) {}
ReferenciasAtalho::~ReferenciasAtalho() = default;

std::string PastaDesktop() {
  if (std::string d = Ambiente("XDG_DESKTOP_DIR"); !d.empty()) return SemSeparadorFinal(d);
  const std::string home = Ambiente("HOME");
  if (std::string d = DesktopDeUserDirs(home); !d.empty()) return SemSeparadorFinal(d);
  if (home.empty()) return {};
  return SemSeparadorFinal(home) + "/Desktop";
}

void CriarAtalho(ReferenciasAtalho&, const std::string& diretorio, const std::string& executavel,
                 const std::string& atalho) {
  const std::string desktop = PastaDesktop();
  // Without a desktop folder there is nowhere sensible to write: the root is not one.
  if (desktop.empty()) return;
  const std::string nome = NomeDoLancador(atalho);
  const std::string alvo = diretorio + SeparadorDiretorio() + executavel;

  std::string exec;
  if (const std::string prefixo = PrefixoWine(alvo); !prefixo.empty()) {
    exec = "env " + ArgumentoExec("WINEPREFIX=" + prefixo) + " ";
  }
  exec += "wine " + ArgumentoExec(alvo);

  const std::string conteudo =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" +
      ValorDesktop(nome) + "\nComment=" + ValorDesktop(executavel) +
      "\nExec=" + ValorDesktop(exec) + "\nPath=" + ValorDesktop(diretorio) + "\nTerminal=false\n";
  try {
    ArquivoTemporario temporario(CaminhoDeUtf8(desktop + "/" + nome + ".desktop"));
    std::error_code ec;
    // Not reported, like a shell link that cannot be saved. Everything goes through the handle
    // the file was created with: a link put at its name meanwhile gets nothing.
    if (!temporario.Criar(ec) || !temporario.Arquivo().Escrever(conteudo) ||
        ::fchmod(static_cast<int>(temporario.Arquivo().Alca()), 0755) != 0) {
      return;
    }
    temporario.Confirmar();
  } catch (const std::exception&) {
    // Not reported: the next shortcut is made as usual.
  }
}

}  // namespace atualizador
