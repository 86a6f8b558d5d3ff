// A folder opened once, without following a link, and the files reached through it.
//
// Whoever may write in a folder may put a symbolic link or a junction where the program expects a
// file, or swap a folder for a link while the program works in it. Every create, open, read,
// truncate, rename, time change and delete in such a folder therefore goes through a
// PastaSemLigacao: on POSIX a descriptor opened with O_DIRECTORY|O_NOFOLLOW and the *at calls
// relative to it (openat, renameat, unlinkat, linkat, fstatat); on Windows a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT that is refused when it is a reparse point and held without
// FILE_SHARE_DELETE, so that the folder cannot be renamed or replaced while it is open. A file
// that was opened is used through its ArquivoAberto (fstat, ftruncate, futimens, fsync) and is
// never reopened by name.
//
// Names are single components ("manifesto.versao"), never paths: a name that is empty, "." or
// "..", or holds '/', '\\', ':' or NUL (a drive, a root, a second component, a stream) is refused
// by every call that takes one (errc::invalid_argument), on every system, so that nothing read
// back from a folder (a journal, a note) can send a call out of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace atualizador {

// Which file an open file is, and as what: its volume and file number (device and inode;
// volume serial and file index on Windows), its size and last modification time. Two equal
// identities taken apart in time mean the same file, not replaced nor, by any ordinary write,
// changed since.
struct IdentidadeArquivo {
  std::uint64_t volume = 0;
  std::uint64_t indice = 0;
  std::int64_t tamanho = -1;
  std::filesystem::file_time_type modificacao{};
  bool operator==(const IdentidadeArquivo&) const = default;
};

// A file opened through a PastaSemLigacao: the descriptor (a HANDLE on Windows) is closed when
// the object goes, unless it was handed to a stdio stream.
class ArquivoAberto {
 public:
  ArquivoAberto() = default;
  explicit ArquivoAberto(std::intptr_t alca) : alca_(alca) {}
  ~ArquivoAberto() { Fechar(); }
  ArquivoAberto(const ArquivoAberto&) = delete;
  ArquivoAberto& operator=(const ArquivoAberto&) = delete;
  ArquivoAberto(ArquivoAberto&& outro) noexcept : alca_(outro.alca_) { outro.alca_ = -1; }
  ArquivoAberto& operator=(ArquivoAberto&& outro) noexcept;

  bool Aberto() const { return alca_ != -1; }
  explicit operator bool() const { return Aberto(); }

  // Reads up to `tamanho` bytes at the current position: how many were read (0 at the end), -1
  // on an error.
  std::int64_t Ler(void* dados, std::size_t tamanho);
  // Reads up to `tamanho` bytes from `posicao` on, the current position left alone: how many
  // were read (0 past the end), -1 on an error.
  std::int64_t LerEm(std::int64_t posicao, void* dados, std::size_t tamanho);
  // Writes every byte at the current position (the end, for a file opened to append).
  bool Escrever(const void* dados, std::size_t tamanho);
  bool Escrever(const std::string& texto) { return Escrever(texto.data(), texto.size()); }
  // Sets the size; the position goes to the new end.
  bool Truncar(std::int64_t tamanho);
  // The size now; -1 when it cannot be told.
  std::int64_t Tamanho() const;
  // The last modification time; nullopt when it cannot be told.
  std::optional<std::filesystem::file_time_type> Modificacao() const;
  // Which file it is, and as what; nullopt when it cannot be told.
  std::optional<IdentidadeArquivo> Identidade() const;
  bool DefinirModificacao(std::filesystem::file_time_type quando);
  // Writes the file's data to the disk (fsync; FlushFileBuffers).
  bool Sincronizar();
  // Closes the file; false when the system reported an error (a write it could not finish).
  bool Fechar() noexcept;

  // Hands the file to a stdio stream for buffered I/O (`modo` as fdopen's): the stream owns it
  // from now on and this object is left closed. Null when it cannot (the file then stays here).
  std::FILE* ParaFluxo(const char* modo);

  // The descriptor, or the HANDLE on Windows.
  std::intptr_t Alca() const { return alca_; }

 private:
  std::intptr_t alca_ = -1;
};

// What stands at a name of a folder, the name itself, never what a link there points to.
struct EntradaPasta {
  enum class Tipo { Nenhuma, Arquivo, Pasta, Ligacao, Outra };
  Tipo tipo = Tipo::Nenhuma;
  std::int64_t tamanho = -1;
  std::filesystem::file_time_type modificacao{};
  std::uint64_t ligacoes = 0;  // hard links of a file
  bool Existe() const { return tipo != Tipo::Nenhuma; }
};

class PastaSemLigacao {
 public:
  PastaSemLigacao() = default;
  ~PastaSemLigacao() { Fechar(); }
  PastaSemLigacao(const PastaSemLigacao&) = delete;
  PastaSemLigacao& operator=(const PastaSemLigacao&) = delete;
  PastaSemLigacao(PastaSemLigacao&& outra) noexcept;
  PastaSemLigacao& operator=(PastaSemLigacao&& outra) noexcept;

  // Opens the folder `caminho`. Refused (ec set, the object left closed) when its last
  // component is a symbolic link or a reparse point, or is no folder. The components above it
  // are taken as the system resolves them: the folder's parents are not the program's to judge.
  static PastaSemLigacao Abrir(const std::filesystem::path& caminho, std::error_code& ec);
  // Opens the folder `nome` inside this one, creating it first when `criar` and it is missing
  // (with the POSIX permission bits `modo`; on Windows the inherited ACL); refused like Abrir
  // when the name is a link, a junction or anything but a folder.
  PastaSemLigacao Subpasta(const std::filesystem::path& nome, bool criar, std::error_code& ec,
                           unsigned modo = 0777) const;

  bool Aberta() const { return alca_ != -1; }
  explicit operator bool() const { return Aberta(); }
  // The path the folder was opened by: for messages, and for what must be named to others (a
  // shortcut's target). Never reopened by the program.
  const std::filesystem::path& Caminho() const { return caminho_; }
  void Fechar() noexcept;

  // Creates the file `nome`, which must not exist (a link there counts as existing: the name is
  // taken, errc::file_exists), open to read and write, with the POSIX permission bits `modo`
  // (on Windows a DACL for this user alone).
  ArquivoAberto Criar(const std::filesystem::path& nome, std::error_code& ec,
                      unsigned modo = 0600) const;
  // Opens the existing regular file `nome` to read, never following a link at that name, never
  // waiting on a FIFO or a device: those are refused (errc::not_supported). Missing:
  // errc::no_such_file_or_directory.
  ArquivoAberto AbrirLeitura(const std::filesystem::path& nome, std::error_code& ec) const;
  // Opens the existing regular file `nome`, which has no other hard link, to read and write:
  // writes append when `acrescentar`, else they go at the position (the start). Refused like
  // AbrirLeitura.
  ArquivoAberto AbrirEscrita(const std::filesystem::path& nome, bool acrescentar,
                             std::error_code& ec) const;

  // Opens the existing regular file `nome` to read it and then to move it (RenomearAberto)
  // through this very handle. On Windows no other handle may write, rename or delete the file
  // while this one is open, and the open fails (a sharing violation) while one that may is
  // open: what is read through it is what is moved. On POSIX as AbrirLeitura.
  ArquivoAberto AbrirParaMover(const std::filesystem::path& nome, std::error_code& ec) const;

  // Reads the whole regular file `nome` of at most `limite` bytes. nullopt with ec cleared when
  // it is missing; nullopt with ec set when it is anything but a regular file (a link, a FIFO, a
  // device, a folder: errc::not_supported), larger than `limite` (errc::file_too_large), or
  // cannot be read.
  std::optional<std::string> LerTexto(const std::filesystem::path& nome, std::size_t limite,
                                      std::error_code& ec) const;
  // Replaces `nome` with a file holding `texto`, never writing through a link: created
  // exclusively under a fresh temporary name in this folder, written, flushed, then renamed over
  // `nome` through this folder. On failure `nome` is as it was and no temporary file is left.
  bool GravarTexto(const std::filesystem::path& nome, const std::string& texto, std::error_code& ec,
                   unsigned modo = 0600) const;

  EntradaPasta Consultar(const std::filesystem::path& nome) const;
  // Renames `nome` of this folder to `novoNome` of `destino` (this folder or another of the same
  // volume), replacing what is there unless it is a folder. A link at `nome` is moved as the
  // link it is, never followed.
  bool Renomear(const std::filesystem::path& nome, const PastaSemLigacao& destino,
                const std::filesystem::path& novoNome, std::error_code& ec) const;
  // Renames an open file of this folder, known by `nome`, to `novoNome` of `destino`: refused
  // (errc::operation_not_permitted) when the name no longer holds that very file (someone put
  // another file or a link in its place since it was opened).
  bool RenomearAberto(const ArquivoAberto& arquivo, const std::filesystem::path& nome,
                      const PastaSemLigacao& destino, const std::filesystem::path& novoNome,
                      std::error_code& ec) const;
  // Makes `novoNome` of `destino` a second hard link of the regular file `nome` (not following a
  // link at `nome`). False where the file system has no hard links.
  bool Vincular(const std::filesystem::path& nome, const PastaSemLigacao& destino,
                const std::filesystem::path& novoNome, std::error_code& ec) const;
  // Removes the name `nome` (a file, or a link itself: never what it points to; a folder is
  // refused). True when it is gone afterwards, missing before included.
  bool Remover(const std::filesystem::path& nome) const noexcept;
  // Removes `nome` only while it still is the open file `arquivo`.
  bool RemoverAberto(const ArquivoAberto& arquivo, const std::filesystem::path& nome) const;
  // The names in the folder ("." and ".." left out).
  std::vector<std::filesystem::path> Listar() const;
  // Makes the folder's entries durable (fsync of the folder; nothing on Windows).
  bool Sincronizar() const;
  // Whether `caminho` still names this very folder (nobody moved it away or put another
  // there).
  bool AindaEm(const std::filesystem::path& caminho) const;

  // Whether the folder is the running account's alone: on POSIX owned by the effective user
  // and writable by neither group nor others. Always true on Windows, where the install
  // directory is every user's to write by design (see docs/windows.md).
  bool DaContaAtual() const;

  std::intptr_t Alca() const { return alca_; }

 private:
  PastaSemLigacao(std::intptr_t alca, std::filesystem::path caminho)
      : alca_(alca), caminho_(std::move(caminho)) {}
  std::intptr_t alca_ = -1;
  std::filesystem::path caminho_;
};

// Whether `nome` is a single plain name that every call of PastaSemLigacao accepts.
bool NomeSimples(const std::filesystem::path& nome);

// Whether the open file is the one at `nome` of `pasta` now (same device and inode; volume
// serial and file index on Windows).
bool MesmoArquivo(const PastaSemLigacao& pasta, const std::filesystem::path& nome,
                  const ArquivoAberto& arquivo);

}  // namespace atualizador
