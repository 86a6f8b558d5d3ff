/*
 * Gives the tests a running HTTP proxy, found through environment variables on Windows and spawned
 * as a Python child elsewhere. The spawning constructor polls for a port file in a temporary
 * directory; a port above zero sets endereco_, while an early exit or the time limit ends in an
 * exception. The destructor stops the child before it removes the directory that the child works
 * in.
 */
#include "ProxyDeTeste.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <cstdlib>

#include "Texto.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "DiretorioTemporario.h"

extern char** environ;
#endif

namespace atualizador::teste {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {
std::string Ambiente(const std::string& nome) {
  // An unset variable becomes an empty string, which leaves endereco_ empty and makes Existe()
  // false.
  const char* v = std::getenv(nome.c_str());
  return v != nullptr ? v : "";
}
}  // namespace

ProxyDeTeste::ProxyDeTeste(Autenticacao autenticacao) {
  // Basic, for example, reads ATUALIZADOR_TESTE_PROXY_SENHA_ENDERECO and
  // ATUALIZADOR_TESTE_PROXY_SENHA_DIR; Nenhuma uses the prefix as it is.
  std::string prefixo = "ATUALIZADOR_TESTE_PROXY_";
  if (autenticacao == Autenticacao::Basic) prefixo += "SENHA_";
  if (autenticacao == Autenticacao::Ntlm) prefixo += "NTLM_";
  endereco_ = Ambiente(prefixo + "ENDERECO");
  dir_ = CaminhoDeUtf8(Ambiente(prefixo + "DIR"));
}

ProxyDeTeste::~ProxyDeTeste() = default;

#else

ProxyDeTeste::ProxyDeTeste(Autenticacao autenticacao) {
  dir_ = CriarDiretorioTemporario();
  const fs::path arquivoPorta = dir_ / "porta";
  std::vector<std::string> argumentos = {
      "python3", ATUALIZADOR_PROXY_TESTE_PY, "--arquivo-porta", arquivoPorta.string(),
      "--dir",   (dir_ / "proxy").string(),  "--sair-com-o-pai"};
  if (autenticacao == Autenticacao::Basic) {
    argumentos.insert(argumentos.end(), {"--usuario", kUsuarioProxy, "--senha", kSenhaProxy});
  }
  if (autenticacao == Autenticacao::Ntlm) argumentos.push_back("--squid-ntlm");
  std::vector<char*> argv;
  // These pointers lead into the strings of `argumentos`, which must stay unchanged until the
  // spawn. The list has to end with a null pointer.
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("não consegui iniciar python3");
  }
  // proxy_teste.py writes the port once the proxy is ready, or ends saying why not (on standard
  // error, which is the test's) within its own limit; this one is only a backstop.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (std::chrono::steady_clock::now() < limite) {
    int porta = 0;
    // A file that is missing or still empty fails the extraction, and the loop simply tries again.
    if (std::ifstream(arquivoPorta) >> porta && porta > 0) {
      endereco_ = "127.0.0.2:" + std::to_string(porta);
      return;
    }
    int estado = 0;
    // WNOHANG makes the call return at once while the child runs. Once the child is reaped, its
    // number may be reused, so pid_ goes back to -1 and no signal is sent to it.
    if (waitpid(pid_, &estado, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached with a live child only when the time limit passed. The destructor does not run after a
  // constructor throws, so the child is stopped and reaped here.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int estado = 0;
    while (waitpid(pid_, &estado, 0) < 0) {
    }
    pid_ = -1;
  }
  throw std::runtime_error("o proxy de teste não ficou pronto (proxy_teste.py diz por quê acima)");
}

ProxyDeTeste::~ProxyDeTeste() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int estado = 0;
    // Waits again when a signal interrupts the call, so that the child has ended before its
    // directory is removed.
    while (waitpid(pid_, &estado, 0) < 0) {
    }
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

#endif

std::string ProxyDeTeste::Url(const std::string& usuario, const std::string& senha) const {
  // Name and password go into the URL as given, without percent-encoding.
  if (usuario.empty()) return "http://" + endereco_;
  return "http://" + usuario + ":" + senha + "@" + endereco_;
}

std::string ProxyDeTeste::Log() const {
#ifdef _WIN32
  std::ifstream in(dir_ / "proxy.log", std::ios::binary);
#else
  // The child was given the "proxy" subdirectory as its --dir; on Windows dir_ is already that
  // directory.
  std::ifstream in(dir_ / "proxy" / "proxy.log", std::ios::binary);
#endif
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace atualizador::teste
