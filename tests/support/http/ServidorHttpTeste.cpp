#include "ServidorHttpTeste.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace atualizador::teste {

namespace fs = std::filesystem;

namespace {

pid_t Iniciar(const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int Esperar(pid_t pid) {
  int estado = 0;
  while (waitpid(pid, &estado, 0) < 0) {
  }
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

}  // namespace

fs::path ServidorHttpTeste::Script() {
  return ATUALIZADOR_SERVIDOR_HTTP_PY;
}

ServidorHttpTeste::ServidorHttpTeste() : ServidorHttpTeste(Opcoes{}) {}

ServidorHttpTeste::ServidorHttpTeste(const Opcoes& opcoes) {
  dir_ = CriarDiretorioTemporario();
  raiz_ = dir_ / "raiz";
  fs::create_directories(raiz_);
  tls_ = !opcoes.cert.empty();
  const fs::path arquivoPorta = dir_ / "porta";
  std::vector<std::string> argumentos = {"python3",         Script().string(),
                                         "--raiz",          raiz_.string(),
                                         "--arquivo-porta", arquivoPorta.string(),
                                         "--log",           (dir_ / "log.jsonl").string(),
                                         "--controle",      (dir_ / "controle.json").string(),
                                         "--sair-com-o-pai"};
  if (opcoes.validadores) argumentos.push_back("--validadores");
  if (tls_) {
    argumentos.insert(argumentos.end(),
                      {"--cert", opcoes.cert.string(), "--key", opcoes.key.string()});
  }
  pid_ = Iniciar(argumentos);
  if (pid_ < 0) throw std::runtime_error("não consegui iniciar python3");
  // It writes its port once it listens; python3 may take a while to start on a busy machine.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limite) {
    std::ifstream in(arquivoPorta);
    if (in >> porta_ && porta_ > 0) return;
    int estado = 0;
    if (waitpid(pid_, &estado, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Parar();
  throw std::runtime_error("o servidor HTTP de teste não começou a escutar em 120 s");
}

ServidorHttpTeste::~ServidorHttpTeste() {
  Parar();
}

void ServidorHttpTeste::Parar() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Esperar(pid_);
    pid_ = -1;
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  dir_.clear();
}

std::string ServidorHttpTeste::Url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(porta_) + "/";
}

void ServidorHttpTeste::Publicar(const std::string& relativo, const std::string& conteudo) const {
  const fs::path p = raiz_ / relativo;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << conteudo;
}

void ServidorHttpTeste::Comportamentos(const std::string& json) const {
  const fs::path tmp = dir_ / "controle.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << json;
  }
  fs::rename(tmp, dir_ / "controle.json");
}

std::vector<RequisicaoHttp> ServidorHttpTeste::Requisicoes() const {
  return LerRegistroHttp(dir_ / "log.jsonl");
}

void ServidorHttpTeste::LimparLog() const {
  // The server appends; truncating in place keeps its handle valid.
  std::ofstream(dir_ / "log.jsonl", std::ios::trunc);
}

bool GerarCertificados(const fs::path& dir) {
  const std::string d = dir.string();
  auto rodar = [](std::vector<std::string> args) {
    const pid_t pid = Iniciar(args);
    return pid > 0 && Esperar(pid) == 0;
  };
  std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n"
                                    "basicConstraints=CA:FALSE\n";
  return rodar({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=Teste CA", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"}) &&
         rodar({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                "-keyout", d + "/servidor.key", "-out", d + "/servidor.csr"}) &&
         rodar({"openssl", "x509", "-req", "-in", d + "/servidor.csr", "-CA", d + "/ca.pem",
                "-CAkey", d + "/ca.key", "-CAcreateserial", "-days", "2", "-out",
                d + "/servidor.pem", "-extfile", d + "/ext.cnf"});
}

}  // namespace atualizador::teste
