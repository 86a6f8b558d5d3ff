#include "ExecutarPrograma.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace atualizador::teste {

namespace {

// An anonymous in-memory file. Standard input and the outputs are regular files, as when the
// program runs with its streams redirected to files, so the program sees no pipe and no
// terminal; the child can neither block on a full pipe nor be stopped by SIGPIPE.
class ArquivoEmMemoria {
 public:
  explicit ArquivoEmMemoria(const char* nome) : fd_(memfd_create(nome, MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  }
  ~ArquivoEmMemoria() { close(fd_); }
  ArquivoEmMemoria(const ArquivoEmMemoria&) = delete;
  ArquivoEmMemoria& operator=(const ArquivoEmMemoria&) = delete;

  int fd() const { return fd_; }

  void Escrever(const std::string& texto) {
    std::size_t feito = 0;
    while (feito < texto.size()) {
      const ssize_t n = write(fd_, texto.data() + feito, texto.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
      feito += static_cast<std::size_t>(n);
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) throw std::runtime_error("lseek falhou");
  }

  std::string Ler() const {
    std::string texto;
    char buf[65536];
    for (off_t pos = 0;;) {
      const ssize_t n = pread(fd_, buf, sizeof buf, pos);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(std::string("pread: ") + std::strerror(errno));
      if (n == 0) return texto;
      texto.append(buf, static_cast<std::size_t>(n));
      pos += n;
    }
  }

 private:
  int fd_;
};

bool MesmoNome(const std::string& a, const std::string& b) {
  const auto fim = a.find('=');
  return fim != std::string::npos && b.compare(0, fim + 1, a, 0, fim + 1) == 0;
}

// The environment of the test process without ATUALIZADOR_* (so that settings of the machine
// running the tests do not leak in), then `extra`, each replacing a variable of the same name.
std::vector<std::string> Ambiente(const std::vector<std::string>& extra) {
  std::vector<std::string> r;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("ATUALIZADOR_", 0) == 0) continue;
    bool substituida = false;
    for (const auto& x : extra) substituida = substituida || MesmoNome(x, v);
    if (!substituida) r.push_back(v);
  }
  r.insert(r.end(), extra.begin(), extra.end());
  return r;
}

std::vector<char*> Ponteiros(std::vector<std::string>& textos) {
  std::vector<char*> r;
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

}  // namespace

ResultadoCli ExecutarPrograma(const std::filesystem::path& programa,
                              const std::vector<std::string>& args, const OpcoesCli& opcoes) {
  ArquivoEmMemoria entrada("entrada"), saida("saida"), erro("erro");
  entrada.Escrever(opcoes.entrada);

  // Everything the child needs is made before fork: the test process may have threads, and
  // between fork and exec only async-signal-safe calls are allowed.
  std::vector<std::string> textosArgv{programa.string()};
  textosArgv.insert(textosArgv.end(), args.begin(), args.end());
  std::vector<std::string> textosAmbiente = Ambiente(opcoes.ambiente);
  const std::vector<char*> argv = Ponteiros(textosArgv);
  const std::vector<char*> envp = Ponteiros(textosAmbiente);
  std::optional<rlimit> limite;
  if (opcoes.limiteTamanhoArquivo) {
    const auto l = static_cast<rlim_t>(*opcoes.limiteTamanhoArquivo);
    limite = rlimit{l, l};
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (dup2(entrada.fd(), 0) < 0 || dup2(saida.fd(), 1) < 0 || dup2(erro.fd(), 2) < 0) _exit(127);
    if (limite) {
      // A write past the limit then fails with EFBIG instead of killing the process.
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &*limite) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  int estado = 0;
  pid_t r;
  if (opcoes.sinal != 0 && opcoes.quandoSinalizar) {
    // Polls the condition while the program runs; the signal goes once, when it holds.
    bool enviado = false;
    while ((r = waitpid(pid, &estado, WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
      if (!enviado && opcoes.quandoSinalizar()) {
        kill(pid, opcoes.sinal);
        enviado = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    while ((r = waitpid(pid, &estado, 0)) < 0 && errno == EINTR) {
    }
  }
  if (r != pid) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  ResultadoCli resultado;
  if (WIFEXITED(estado)) resultado.codigo = WEXITSTATUS(estado);
  if (WIFSIGNALED(estado)) resultado.sinal = WTERMSIG(estado);
  resultado.saida = saida.Ler();
  resultado.erro = erro.Ler();
  return resultado;
}

}  // namespace atualizador::teste
