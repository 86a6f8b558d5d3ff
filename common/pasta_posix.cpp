/*
 * Works on files and folders through open descriptors, so that what was checked is what gets used.
 * A folder is opened once, refusing a link at its last component, and its entries are then reached
 * by single plain names relative to that descriptor. Opening an entry yields a file object that
 * owns its descriptor until it is closed or handed to a stdio stream. Moves and removals tied to
 * an open file first compare the name's device and inode with the descriptor's. Failures come back
 * as an error code, or as a plain false, -1 or empty result with the cause in errno.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PastaSemLigacao.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

int Fd(std::intptr_t alca) {
  return static_cast<int>(alca);
}

// Must run straight after the failed call: a close in between could replace errno.
void Erro(std::error_code& ec) {
  ec.assign(errno, std::generic_category());
}

// Goes through system_clock because a timespec counts from 1970 while the file clock may have
// another epoch.
fs::file_time_type TempoDe(const timespec& t) {
  const auto sistema = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  return fs::file_time_type::clock::from_sys(sistema);
}

// A link shows as Ligacao when the data was taken without following it, as Consultar does. FIFOs,
// sockets and devices fall under Outra.
EntradaPasta EntradaDe(const struct stat& st) {
  EntradaPasta e;
  if (S_ISREG(st.st_mode)) {
    e.tipo = EntradaPasta::Tipo::Arquivo;
  } else if (S_ISDIR(st.st_mode)) {
    e.tipo = EntradaPasta::Tipo::Pasta;
  } else if (S_ISLNK(st.st_mode)) {
    e.tipo = EntradaPasta::Tipo::Ligacao;
  } else {
    e.tipo = EntradaPasta::Tipo::Outra;
  }
  e.tamanho = st.st_size;
  e.modificacao = TempoDe(st.st_mtim);
  e.ligacoes = st.st_nlink;
  return e;
}

// Opens a folder relative to `base` (AT_FDCWD for a path), never through a link at its last
// component.
int AbrirPasta(int base, const char* nome, std::error_code& ec) {
  const int fd = ::openat(base, nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW on a link gives ELOOP; O_DIRECTORY on anything else ENOTDIR.
    Erro(ec);
    return -1;
  }
  return fd;
}

// Opens an existing file of the folder, refusing anything but a plain regular file.
int AbrirExistente(int pasta, const fs::path& nome, int flags, bool semOutraLigacao,
                   std::error_code& ec) {
  // O_NONBLOCK: a FIFO put in a file's place opens at once instead of waiting for a writer; it
  // is then refused below like every other kind of file.
  const int fd = ::openat(pasta, nome.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP is a link at the name, ENXIO a special file such as a socket. Both get the same error
    // as the other kinds refused below, so the caller sees one answer.
    if (errno == ELOOP || errno == ENXIO) {
      ec = std::make_error_code(std::errc::not_supported);
    } else {
      Erro(ec);
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Erro(ec);
    ::close(fd);
    return -1;
  }
  // Judged on the descriptor, not the name, so a swap after the open changes nothing. With
  // semOutraLigacao, a link count of 2 is refused: writing would also change the file seen under
  // its other name.
  if (!S_ISREG(st.st_mode) || (semOutraLigacao && st.st_nlink != 1)) {
    ec = std::make_error_code(std::errc::not_supported);
    ::close(fd);
    return -1;
  }
  // Back to blocking I/O for the regular file.
  const int estado = ::fcntl(fd, F_GETFL);
  if (estado >= 0) ::fcntl(fd, F_SETFL, estado & ~O_NONBLOCK);
  return fd;
}

// A name that is not a single plain name: refused before any call (ec set).
bool NomeRecusado(const fs::path& nome, std::error_code& ec) {
  // Needed because the *at calls ignore the folder's descriptor for an absolute name and follow
  // links in the middle of a name with separators.
  if (NomeSimples(nome)) return false;
  ec = std::make_error_code(std::errc::invalid_argument);
  return true;
}

}  // namespace

std::int64_t ArquivoAberto::Ler(void* dados, std::size_t tamanho) {
  for (;;) {
    const ssize_t n = ::read(Fd(alca_), dados, tamanho);
    if (n >= 0) return n;
    // EINTR means a signal came before any byte was read, so the read is simply repeated.
    if (errno != EINTR) return -1;
  }
}

std::int64_t ArquivoAberto::LerEm(std::int64_t posicao, void* dados, std::size_t tamanho) {
  for (;;) {
    // pread leaves the file position alone, so a later Ler goes on from where it was.
    const ssize_t n = ::pread(Fd(alca_), dados, tamanho, posicao);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

bool ArquivoAberto::Escrever(const void* dados, std::size_t tamanho) {
  const char* p = static_cast<const char*>(dados);
  while (tamanho > 0) {
    const ssize_t n = ::write(Fd(alca_), p, tamanho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take part of the data: with 4096 of 10000 bytes taken, the loop goes on with the
    // remaining 5904. After a failure, the bytes already taken stay in the file.
    p += n;
    tamanho -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ArquivoAberto::Truncar(std::int64_t tamanho) {
  // ftruncate does not move the position. Cut from 100 to 40 bytes with the position at 100, the
  // file would get its next write at 100 and a gap of zeros before it; the seek to 40 prevents
  // that.
  return ::ftruncate(Fd(alca_), tamanho) == 0 && ::lseek(Fd(alca_), tamanho, SEEK_SET) >= 0;
}

std::int64_t ArquivoAberto::Tamanho() const {
  struct stat st {};
  if (::fstat(Fd(alca_), &st) != 0) return -1;
  return st.st_size;
}

std::optional<IdentidadeArquivo> ArquivoAberto::Identidade() const {
  struct stat st {};
  if (::fstat(Fd(alca_), &st) != 0) return std::nullopt;
  return IdentidadeArquivo{static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino), st.st_size, TempoDe(st.st_mtim)};
}

std::optional<fs::file_time_type> ArquivoAberto::Modificacao() const {
  struct stat st {};
  if (::fstat(Fd(alca_), &st) != 0) return std::nullopt;
  return TempoDe(st.st_mtim);
}

bool ArquivoAberto::DefinirModificacao(fs::file_time_type quando) {
  const auto sistema = fs::file_time_type::clock::to_sys(quando);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sistema.time_since_epoch());
  timespec tempos[2];
  tempos[0].tv_sec = 0;
  // Leaves the access time as it is.
  tempos[0].tv_nsec = UTIME_OMIT;
  tempos[1].tv_sec = static_cast<time_t>(ns.count() / 1000000000);
  tempos[1].tv_nsec = static_cast<long>(ns.count() % 1000000000);
  // Division rounds toward zero, but tv_nsec must lie between 0 and 999999999. For 1.5 s before
  // 1970, -1 s and -500000000 ns become -2 s and +500000000 ns.
  if (tempos[1].tv_nsec < 0) {
    tempos[1].tv_nsec += 1000000000;
    --tempos[1].tv_sec;
  }
  return ::futimens(Fd(alca_), tempos) == 0;
}

bool ArquivoAberto::Sincronizar() {
  return ::fsync(Fd(alca_)) == 0;
}

bool ArquivoAberto::Fechar() noexcept {
  if (alca_ == -1) return true;
  const int r = ::close(Fd(alca_));
  // Cleared even when close reports an error: the number may already belong to a file opened
  // elsewhere in the process, and a second close would hit that one.
  alca_ = -1;
  return r == 0;
}

std::FILE* ArquivoAberto::ParaFluxo(const char* modo) {
  std::FILE* f = ::fdopen(Fd(alca_), modo);
  // The stream owns the descriptor from here on. When fdopen fails, the file stays open in this
  // object.
  if (f != nullptr) alca_ = -1;
  return f;
}

void PastaSemLigacao::Fechar() noexcept {
  if (alca_ != -1) ::close(Fd(alca_));
  alca_ = -1;
}

PastaSemLigacao PastaSemLigacao::Abrir(const fs::path& caminho, std::error_code& ec) {
  ec.clear();
  // "dir/" would follow a link at "dir": the separators at the end go.
  fs::path p = caminho;
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  // An empty path means the current folder.
  const int fd = AbrirPasta(AT_FDCWD, p.empty() ? "." : p.c_str(), ec);
  if (fd < 0) return {};
  return PastaSemLigacao(fd, p);
}

PastaSemLigacao PastaSemLigacao::Subpasta(const fs::path& nome, bool criar, std::error_code& ec,
                                          unsigned modo) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  // A name that already exists is no failure here: AbrirPasta then decides, and refuses it if it
  // is a link or not a folder.
  if (criar && ::mkdirat(Fd(alca_), nome.c_str(), modo) != 0 && errno != EEXIST) {
    Erro(ec);
    return {};
  }
  const int fd = AbrirPasta(Fd(alca_), nome.c_str(), ec);
  if (fd < 0) return {};
  return PastaSemLigacao(fd, caminho_ / nome);
}

ArquivoAberto PastaSemLigacao::Criar(const fs::path& nome, std::error_code& ec,
                                     unsigned modo) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  // O_EXCL fails with EEXIST when the name holds anything, even a link to nowhere, so the file
  // returned is one this call created. The process's umask still removes bits from modo.
  const int fd =
      ::openat(Fd(alca_), nome.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) {
    Erro(ec);
    return {};
  }
  return ArquivoAberto(fd);
}

ArquivoAberto PastaSemLigacao::AbrirLeitura(const fs::path& nome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  // For reading, a file with further hard links is accepted; AbrirEscrita refuses it.
  const int fd = AbrirExistente(Fd(alca_), nome, O_RDONLY, false, ec);
  return fd < 0 ? ArquivoAberto() : ArquivoAberto(fd);
}

ArquivoAberto PastaSemLigacao::AbrirEscrita(const fs::path& nome, bool acrescentar,
                                            std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  const int fd = AbrirExistente(Fd(alca_), nome, O_RDWR | (acrescentar ? O_APPEND : 0), true, ec);
  return fd < 0 ? ArquivoAberto() : ArquivoAberto(fd);
}

ArquivoAberto PastaSemLigacao::AbrirParaMover(const fs::path& nome, std::error_code& ec) const {
  // A folder of the account's own: no other user can write or swap what it holds.
  return AbrirLeitura(nome, ec);
}

EntradaPasta PastaSemLigacao::Consultar(const fs::path& nome) const {
  if (!NomeSimples(nome)) return {};
  struct stat st {};
  // A missing entry and a failed query both give the default entry, as does a refused name.
  if (::fstatat(Fd(alca_), nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return EntradaDe(st);
}

bool PastaSemLigacao::Renomear(const fs::path& nome, const PastaSemLigacao& destino,
                               const fs::path& novoNome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec) || NomeRecusado(novoNome, ec)) return false;
  // A file already at novoNome is replaced in one step. Between two file systems the call fails
  // with EXDEV, and nothing is copied.
  if (::renameat(Fd(alca_), nome.c_str(), Fd(destino.alca_), novoNome.c_str()) != 0) {
    Erro(ec);
    return false;
  }
  return true;
}

// Compares device and inode, the pair that identifies a file while it is open. The name is not
// followed, so a link pointing to the open file does not match; a failed query counts as no match.
bool MesmoArquivo(const PastaSemLigacao& pasta, const fs::path& nome,
                  const ArquivoAberto& arquivo) {
  struct stat doNome {
  }, doArquivo{};
  return NomeSimples(nome) &&
         ::fstatat(Fd(pasta.Alca()), nome.c_str(), &doNome, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(Fd(arquivo.Alca()), &doArquivo) == 0 && doNome.st_dev == doArquivo.st_dev &&
         doNome.st_ino == doArquivo.st_ino;
}

bool PastaSemLigacao::RenomearAberto(const ArquivoAberto& arquivo, const fs::path& nome,
                                     const PastaSemLigacao& destino, const fs::path& novoNome,
                                     std::error_code& ec) const {
  // POSIX renames by name only: the name is checked to hold the open file first. Only a writer
  // of this folder could swap it in between, and what it would get moved is its own file.
  if (!MesmoArquivo(*this, nome, arquivo)) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  return Renomear(nome, destino, novoNome, ec);
}

bool PastaSemLigacao::Vincular(const fs::path& nome, const PastaSemLigacao& destino,
                               const fs::path& novoNome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec) || NomeRecusado(novoNome, ec)) return false;
  // Without AT_SYMLINK_FOLLOW, a link at `nome` would be linked as the link itself: refused.
  const EntradaPasta e = Consultar(nome);
  if (e.tipo != EntradaPasta::Tipo::Arquivo) {
    ec = std::make_error_code(std::errc::not_supported);
    return false;
  }
  // Unlike a rename, linkat does not replace: an existing novoNome gives EEXIST.
  if (::linkat(Fd(alca_), nome.c_str(), Fd(destino.alca_), novoNome.c_str(), 0) != 0) {
    Erro(ec);
    return false;
  }
  return true;
}

bool PastaSemLigacao::Remover(const fs::path& nome) const noexcept {
  if (!NomeSimples(nome)) return false;
  // Flags of 0 remove files and links but not folders. A name already gone counts as removed.
  if (::unlinkat(Fd(alca_), nome.c_str(), 0) == 0) return true;
  return errno == ENOENT;
}

bool PastaSemLigacao::RemoverAberto(const ArquivoAberto& arquivo, const fs::path& nome) const {
  // Here a missing name gives false, unlike in Remover, because there is nothing to match the open
  // file.
  return MesmoArquivo(*this, nome, arquivo) && Remover(nome);
}

std::vector<fs::path> PastaSemLigacao::Listar() const {
  std::vector<fs::path> nomes;
  // A descriptor of its own: readdir consumes it.
  const int fd = ::openat(Fd(alca_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nomes;
  DIR* d = ::fdopendir(fd);
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  if (d == nullptr) {
    ::close(fd);
    return nomes;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") nomes.emplace_back(n);
  }
  ::closedir(d);
  return nomes;
}

bool PastaSemLigacao::Sincronizar() const {
  // Flushes the folder's entries: syncing a file does not by itself guarantee that its new name is
  // on the disk.
  return ::fsync(Fd(alca_)) == 0;
}

bool PastaSemLigacao::DaContaAtual() const {
  struct stat st {};
  // Ownership is compared with the effective user, and write permission for group or others
  // disqualifies: 0755 passes, 0775 does not.
  return ::fstat(Fd(alca_), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool PastaSemLigacao::AindaEm(const fs::path& caminho) const {
  struct stat doCaminho {
  }, daPasta{};
  // Tells whether the path still leads to the folder opened, or it was moved or replaced since.
  // lstat makes a link at the path fail the test even when it points to this folder.
  return ::lstat(caminho.c_str(), &doCaminho) == 0 && ::fstat(Fd(alca_), &daPasta) == 0 &&
         doCaminho.st_dev == daPasta.st_dev && doCaminho.st_ino == daPasta.st_ino;
}

}  // namespace atualizador
