/*
 * Makes real minisign keys and signatures by running the installed program and reading back the
 * files it writes. GerarChaves keeps the public key as text but the secret key only as a path, so
 * its directory must still exist when Assinar is called, which also puts its working files there.
 * A missing program or a nonzero exit becomes a std::runtime_error.
 */
#include "AssinaturasDeTeste.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "ArquivosDeTeste.h"
#include "ExecutarPrograma.h"

namespace atualizador::teste {

namespace fs = std::filesystem;

namespace {

void Exigir(const ResultadoCli& r, const char* o_que) {
  if (r.codigo != 0) {
    throw std::runtime_error(std::string("minisign falhou ao ") + o_que + ": " + r.erro + r.saida);
  }
}

}  // namespace

fs::path ProgramaMinisign() {
  const char* path = std::getenv("PATH");
  std::string_view resto = path ? path : "/usr/bin:/bin";
  while (true) {
    const size_t fim = resto.find(':');
    // Without a further ':' fim is npos and substr takes the whole rest, so "/usr/bin:/bin" tries
    // /usr/bin/minisign, then /bin/minisign.
    const fs::path candidato = fs::path(std::string(resto.substr(0, fim))) / "minisign";
    // With an error code, a directory that cannot be examined counts as no match instead of ending
    // the search.
    std::error_code ec;
    if (fs::is_regular_file(candidato, ec)) return candidato;
    if (fim == std::string_view::npos) break;
    resto.remove_prefix(fim + 1);
  }
  throw std::runtime_error("minisign não está instalado (scripts/install-deps)");
}

ParDeChaves GerarChaves(const fs::path& diretorio, const std::string& nome) {
  const fs::path publica = diretorio / (nome + ".pub");
  ParDeChaves r;
  r.Secreta = diretorio / (nome + ".key");
  Exigir(ExecutarPrograma(ProgramaMinisign(),
                          {"-G", "-f", "-W", "-p", publica.string(), "-s", r.Secreta.string()}),
         "gerar as chaves");
  const std::string texto = Ler(publica);
  // The key is the second line: "c\nKEY\n" gives inicio 1 and fim 5, hence substr(2, 3). If the
  // first search fails, inicio + 1 wraps to 0, which is harmless because both results are checked
  // before use.
  const size_t inicio = texto.find('\n');
  const size_t fim = texto.find('\n', inicio + 1);
  if (inicio == std::string::npos || fim == std::string::npos) {
    throw std::runtime_error("minisign.pub inesperado: " + texto);
  }
  r.Publica = texto.substr(inicio + 1, fim - inicio - 1);
  return r;
}

std::string Assinar(const ParDeChaves& chaves, const std::string& conteudo, bool legado,
                    const std::string& comentarioConfiavel) {
  const fs::path diretorio = chaves.Secreta.parent_path();
  // The names are fixed, so calls that share a key directory must not overlap.
  const fs::path arquivo = diretorio / "assinando.txt";
  const fs::path assinatura = diretorio / "assinando.txt.minisig";
  Escrever(arquivo, conteudo);
  std::vector<std::string> args = {"-S",
                                   "-s",
                                   chaves.Secreta.string(),
                                   "-m",
                                   arquivo.string(),
                                   "-x",
                                   assinatura.string(),
                                   "-t",
                                   comentarioConfiavel};
  if (legado) args.push_back("-l");
  Exigir(ExecutarPrograma(ProgramaMinisign(), args), "assinar");
  std::string r = Ler(assinatura);
  fs::remove(arquivo);
  fs::remove(assinatura);
  return r;
}

}  // namespace atualizador::teste
