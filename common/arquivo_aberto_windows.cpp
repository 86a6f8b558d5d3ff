// The open file (ArquivoAberto) on Windows: reads and writes through its handle, its size,
// identity and times, its flush, and a stdio stream made from it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "AlcaWindows.h"
#include "PastaSemLigacao.h"

namespace atualizador {

namespace fs = std::filesystem;
using namespace alca_windows;

std::int64_t ArquivoAberto::Ler(void* dados, std::size_t tamanho) {
  // ReadFile counts in 32 bits: 4 GiB cast directly would become 0 and look like the end of the
  // file. With requests held to 1 GiB a read may return less than asked, so 0 alone means the end.
  const DWORD pedido = static_cast<DWORD>(tamanho < (1u << 30) ? tamanho : (1u << 30));
  DWORD lido = 0;
  if (!ReadFile(ComoHandle(alca_), dados, pedido, &lido, nullptr)) return -1;
  return lido;
}

std::int64_t ArquivoAberto::LerEm(std::int64_t posicao, void* dados, std::size_t tamanho) {
  // A read at an offset moves a synchronous handle's position: it is put back afterwards.
  LARGE_INTEGER zero{}, atual{};
  if (!SetFilePointerEx(ComoHandle(alca_), zero, &atual, FILE_CURRENT)) return -1;
  const DWORD pedido = static_cast<DWORD>(tamanho < (1u << 30) ? tamanho : (1u << 30));
  OVERLAPPED onde{};
  // The offset travels in two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  onde.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(posicao) & 0xFFFFFFFFu);
  onde.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(posicao) >> 32);
  DWORD lido = 0;
  // With an OVERLAPPED, a read starting at or past the end fails with ERROR_HANDLE_EOF; it counts
  // as a read of 0 bytes. The error is examined before the position is restored, since that call
  // may change it.
  const bool ok = ReadFile(ComoHandle(alca_), dados, pedido, &lido, &onde) != 0 ||
                  GetLastError() == ERROR_HANDLE_EOF;
  SetFilePointerEx(ComoHandle(alca_), atual, nullptr, FILE_BEGIN);
  return ok ? static_cast<std::int64_t>(lido) : -1;
}

bool ArquivoAberto::Escrever(const void* dados, std::size_t tamanho) {
  const char* p = static_cast<const char*>(dados);
  while (tamanho > 0) {
    const DWORD pedido = static_cast<DWORD>(tamanho < (1u << 30) ? tamanho : (1u << 30));
    DWORD escrito = 0;
    if (!WriteFile(ComoHandle(alca_), p, pedido, &escrito, nullptr)) return false;
    // A write that succeeds with no byte taken would repeat forever, so it becomes a failure with
    // an error code for the caller.
    if (escrito == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += escrito;
    tamanho -= escrito;
  }
  return true;
}

bool ArquivoAberto::Truncar(std::int64_t tamanho) {
  LARGE_INTEGER posicao;
  posicao.QuadPart = tamanho;
  // SetEndOfFile cuts or extends at the current position, so the position moves first and stays at
  // the new end.
  if (!SetFilePointerEx(ComoHandle(alca_), posicao, nullptr, FILE_BEGIN)) return false;
  if (SetEndOfFile(ComoHandle(alca_))) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  // A file open to append has no right to set its size: a second handle to the same file, not
  // to its name, does it.
  const HANDLE escrita = ReOpenFile(ComoHandle(alca_), GENERIC_WRITE, kCompartilharTudo, 0);
  if (escrita == INVALID_HANDLE_VALUE) return false;
  FILE_END_OF_FILE_INFO fim{};
  fim.EndOfFile = posicao;
  const bool ok = SetFileInformationByHandle(escrita, FileEndOfFileInfo, &fim, sizeof fim) != 0;
  // CloseHandle may change the last error, so the result of the resize is saved around it.
  const DWORD erro = GetLastError();
  CloseHandle(escrita);
  SetLastError(erro);
  return ok;
}

std::int64_t ArquivoAberto::Tamanho() const {
  LARGE_INTEGER tamanho;
  if (!GetFileSizeEx(ComoHandle(alca_), &tamanho)) return -1;
  return tamanho.QuadPart;
}

std::optional<IdentidadeArquivo> ArquivoAberto::Identidade() const {
  BY_HANDLE_FILE_INFORMATION info;
  // Volume and file index come from the open handle, so they still tell the same file after its
  // name changes.
  if (!Informacao(ComoHandle(alca_), info)) return std::nullopt;
  return IdentidadeArquivo{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
      Juntar(info.nFileSizeHigh, info.nFileSizeLow), TempoDe(info.ftLastWriteTime)};
}

std::optional<fs::file_time_type> ArquivoAberto::Modificacao() const {
  FILETIME escrita;
  if (!GetFileTime(ComoHandle(alca_), nullptr, nullptr, &escrita)) return std::nullopt;
  return TempoDe(escrita);
}

bool ArquivoAberto::DefinirModificacao(fs::file_time_type quando) {
  FILETIME escrita;
  if (!FiletimeDe(quando, escrita)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The null pointers leave the creation and access times as they are.
  return SetFileTime(ComoHandle(alca_), nullptr, nullptr, &escrita) != 0;
}

bool ArquivoAberto::Sincronizar() {
  return FlushFileBuffers(ComoHandle(alca_)) != 0;
}

bool ArquivoAberto::Fechar() noexcept {
  if (alca_ == -1) return true;
  const bool ok = CloseHandle(ComoHandle(alca_)) != 0;
  // Cleared even when CloseHandle fails, so the destructor or a second call does not close the
  // same value again.
  alca_ = -1;
  return ok;
}

std::FILE* ArquivoAberto::ParaFluxo(const char* modo) {
  const std::string m = modo;
  int flags = m.find('t') != std::string::npos ? _O_TEXT : _O_BINARY;
  // "+" is tested first because "r+" holds an "r" too: "r+b" gives _O_RDWR with _O_BINARY, while
  // "ab" ends as _O_WRONLY, _O_APPEND and _O_BINARY.
  if (m.find('+') != std::string::npos) {
    flags |= _O_RDWR;
  } else if (m.find('r') != std::string::npos) {
    flags |= _O_RDONLY;
  } else {
    flags |= _O_WRONLY;
  }
  if (m.find('a') != std::string::npos) flags |= _O_APPEND;
  // The C runtime gets a duplicate: should it fail, closing its descriptor closes the
  // duplicate, and the file stays here.
  HANDLE copia = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), ComoHandle(alca_), GetCurrentProcess(), &copia, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  // Ownership of the duplicate passes to the descriptor here and to the stream at _fdopen; each
  // failure path closes just the current owner.
  const int fd = _open_osfhandle(Inteiro(copia), flags);
  if (fd < 0) {
    CloseHandle(copia);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, modo);
  if (f == nullptr) {
    _close(fd);
    return nullptr;
  }
  // The original goes once the stream exists: on success this object is empty and the caller must
  // close the stream.
  Fechar();
  return f;
}

}  // namespace atualizador
