/*
 * Runs one command-line program to its end and returns what it printed and how it exited. Input
 * and both outputs pass through files in a fresh temporary directory, so large output cannot block
 * the child as a full pipe would. The parent writes the input before forking, waits for the child,
 * and only then reads the outputs and deletes the directory.
 */
#include "ExecutarCli.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifndef ATUALIZADOR_CLI
#error "ATUALIZADOR_CLI must name the atualizador-cli executable"
#endif

namespace atualizador::teste {

namespace fs = std::filesystem;

namespace {
std::string Ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

ResultadoCli ExecutarCli(const std::vector<std::string>& args, const OpcoesCli& opcoes) {
  const fs::path dir = fs::temp_directory_path() / ("cli-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path entrada = dir / "entrada", saida = dir / "saida", erro = dir / "erro";
  std::ofstream(entrada, std::ios::binary) << opcoes.entrada;

  std::vector<std::string> argv{ATUALIZADOR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer into argv's strings, so argv must not change from here until execv.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> ambiente = opcoes.ambiente;

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(entrada.c_str(), O_RDONLY);
    const int out = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 127 marks a setup or execv failure; _exit skips the buffers and exit handlers
    // inherited from the parent.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // putenv keeps the pointer itself, hence the writable local copy, which lives until execv.
    for (auto& v : ambiente) putenv(v.data());
    if (opcoes.limiteTamanhoArquivo) {
      // A write past the limit then fails with EFBIG instead of killing the process.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit r{static_cast<rlim_t>(*opcoes.limiteTamanhoArquivo),
                     static_cast<rlim_t>(*opcoes.limiteTamanhoArquivo)};
      // The limit survives execv, and covers the redirected output files too.
      setrlimit(RLIMIT_FSIZE, &r);
    }
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  ResultadoCli r;
  int status = 0;
  // A failed fork or a child killed by a signal leaves codigo at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.codigo = WEXITSTATUS(status);
  }
  r.saida = Ler(saida);
  r.erro = Ler(erro);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

}  // namespace atualizador::teste
