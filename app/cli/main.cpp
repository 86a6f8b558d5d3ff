#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <windows.h>
#endif

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ClienteHttp.h"
#include "Comandos.h"
#include "Plataforma.h"
#ifdef _WIN32
#include "Texto.h"
#endif

namespace {

const char* const kAjuda =
    "Uso: atualizador-cli COMANDO [OPÇÕES]\n"
    "\n"
    "Comandos:\n"
    "  atualizar    baixa o sistema ZELMOR Vadadi do servidor de atualização\n"
    "  parametros   recria o arquivo de parâmetros a partir do banco central\n"
    "  ler          mostra as linhas de um arquivo compactado\n"
    "  gravar       grava as linhas da entrada padrão num arquivo compactado\n"
    "  plano        lista os arquivos que a atualização busca, sem baixar nada\n"
    "\n"
    "Use \"atualizador-cli COMANDO --help\" para as opções de cada comando.\n";

#ifdef _WIN32
// The update run writes the desktop shortcuts through the shell's COM objects, which need an
// apartment on this thread.
class ApartamentoCom {
 public:
  ApartamentoCom() : iniciado_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ApartamentoCom() {
    if (iniciado_) CoUninitialize();
  }
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;

 private:
  bool iniciado_;
};
#endif

int Executar(const std::string& comando, const std::vector<std::string>& args) {
  using namespace atualizador::cli;
  if (comando == "--help" || comando == "-h" || comando == "ajuda") {
    std::fputs(kAjuda, stdout);
    return kSucesso;
  }
  try {
    if (comando == "ler") return Ler(args);
    if (comando == "gravar") return Gravar(args);
    if (comando == "parametros") return Parametros(args);
    if (comando == "atualizar") {
#ifdef _WIN32
      const ApartamentoCom apartamento;
#endif
      return Atualizar(args);
    }
    if (comando == "plano") return Plano(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    return kFalha;
  }
  std::fprintf(stderr, "Comando desconhecido: %s\n\n%s", comando.c_str(), kAjuda);
  return kUso;
}

}  // namespace

#ifdef _WIN32
// Windows hands main's argv over in the ANSI code page; the wide arguments are the whole truth.
// Texts go in and out as UTF-8 bytes, unchanged (no CR added before LF), as on Linux.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> argumentos;
  for (int i = 0; i < argc; ++i) {
    const std::wstring w(argv[i]);
    argumentos.push_back(atualizador::Utf16ParaUtf8(std::u16string(w.begin(), w.end())));
  }
#else
int main(int argc, char** argv) {
  const std::vector<std::string> argumentos(argv, argv + argc);
#endif
  atualizador::ProtegerMemoriaDoProcesso();  // it may hold the central password
  // Before any worker thread exists; a failure here shows up again at the first download.
  try {
    atualizador::InicializarHttp();
  } catch (const std::exception&) {
  }
  if (argumentos.size() < 2) {
    std::fputs(kAjuda, stderr);
    return atualizador::cli::kUso;
  }
  return Executar(argumentos[1],
                  std::vector<std::string>(argumentos.begin() + 2, argumentos.end()));
}
