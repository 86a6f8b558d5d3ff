#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "PastaSemLigacao.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kCompartilharTudo = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE ComoHandle(std::intptr_t alca) {
  return reinterpret_cast<HANDLE>(alca);
}

std::intptr_t Inteiro(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

std::error_code ErroDoWindows(DWORD erro) {
  switch (erro) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    default:
      return std::error_code(static_cast<int>(erro), std::system_category());
  }
}

void Erro(std::error_code& ec) {
  ec = ErroDoWindows(GetLastError());
}

std::int64_t Juntar(DWORD alto, DWORD baixo) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(alto) << 32) | baixo);
}

// FILETIME counts 100 ns ticks from 1601-01-01 UTC.
using Tiques = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
constexpr std::int64_t kTiquesAte1970 = 116444736000000000;

// The file clock's epoch in FILETIME ticks. Converting through the epoch keeps every step
// within 64 bits, where the file clock's own to_sys would overflow past 2262.
std::int64_t EpocaDoRelogio() {
  const auto epoca = fs::file_time_type::clock::to_sys(fs::file_time_type{});
  return std::chrono::floor<Tiques>(epoca.time_since_epoch()).count() + kTiquesAte1970;
}

fs::file_time_type TempoDe(const FILETIME& t) {
  using Duracao = fs::file_time_type::duration;
  const std::int64_t tiques = Juntar(t.dwHighDateTime, t.dwLowDateTime) - EpocaDoRelogio();
  // FILETIME spans some 29,000 years, the file clock less: beyond it, its limits.
  const std::int64_t minimo = std::chrono::duration_cast<Tiques>(Duracao::min()).count();
  const std::int64_t maximo = std::chrono::duration_cast<Tiques>(Duracao::max()).count();
  const std::int64_t dentro = tiques < minimo ? minimo : tiques > maximo ? maximo : tiques;
  return fs::file_time_type(std::chrono::duration_cast<Duracao>(Tiques(dentro)));
}

bool FiletimeDe(fs::file_time_type quando, FILETIME& t) {
  const std::int64_t tiques =
      std::chrono::floor<Tiques>(quando.time_since_epoch()).count() + EpocaDoRelogio();
  if (tiques < 0) return false;
  t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(tiques) & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(tiques) >> 32);
  return true;
}

// A reparse point is taken for a link: a symbolic link, a junction, or whatever else the
// system would resolve it to.
EntradaPasta::Tipo TipoDe(DWORD atributos) {
  if ((atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntradaPasta::Tipo::Ligacao;
  if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntradaPasta::Tipo::Pasta;
  return EntradaPasta::Tipo::Arquivo;
}

bool Informacao(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  info = {};
  return GetFileInformationByHandle(h, &info) != 0;
}

bool MesmaIdentidade(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Opens whatever stands at `caminho`, the link or junction itself and a folder included, to
// read its attributes.
HANDLE AbrirParaConsulta(const fs::path& caminho, DWORD acesso = FILE_READ_ATTRIBUTES) {
  return CreateFileW(caminho.c_str(), acesso, kCompartilharTudo, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether what stands at `caminho` now is the file open at `h`.
bool MesmoQueOAberto(const fs::path& caminho, HANDLE h) {
  BY_HANDLE_FILE_INFORMATION doAberto;
  if (!Informacao(h, doAberto)) return false;
  const HANDLE doCaminho = AbrirParaConsulta(caminho);
  if (doCaminho == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool mesmo = Informacao(doCaminho, info) && MesmaIdentidade(info, doAberto);
  CloseHandle(doCaminho);
  return mesmo;
}

// Drops the separators at the end: "dir\" would be resolved through a link at "dir".
fs::path SemSeparadorNoFim(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Opens the folder at `caminho`, never a link or junction there. Held without
// FILE_SHARE_DELETE: nobody renames or replaces the folder while it is open.
HANDLE AbrirPasta(const fs::path& caminho, std::error_code& ec) {
  const HANDLE h = CreateFileW(
      caminho.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Erro(ec);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!Informacao(h, info)) {
    Erro(ec);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // As O_NOFOLLOW reports a link on POSIX.
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ec = std::make_error_code(std::errc::not_a_directory);
  } else {
    return h;
  }
  CloseHandle(h);
  return INVALID_HANDLE_VALUE;
}

// What a failed open of a file at `caminho` means: a folder, a link or a junction there cannot
// be opened as a file, and is refused as what is no regular file.
std::error_code ErroAoAbrirArquivo(const fs::path& caminho, DWORD erro) {
  if (erro == ERROR_ACCESS_DENIED) {
    const DWORD atributos = GetFileAttributesW(caminho.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES &&
        (atributos & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return std::make_error_code(std::errc::not_supported);
    }
  }
  return ErroDoWindows(erro);
}

// Keeps `h` when it is a plain file on a disk (no link, junction, folder or device), with no
// other hard link when `semOutraLigacao`; else closes it.
HANDLE SoArquivoComum(HANDLE h, bool semOutraLigacao, std::error_code& ec) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    ec = std::make_error_code(std::errc::not_supported);
  } else if (!Informacao(h, info)) {
    Erro(ec);
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
                 0 ||
             (semOutraLigacao && info.nNumberOfLinks != 1)) {
    ec = std::make_error_code(std::errc::not_supported);
  } else {
    return h;
  }
  CloseHandle(h);
  return INVALID_HANDLE_VALUE;
}

// Opens the existing file at `caminho`, the link or junction itself when there is one (then
// refused, with every other kind of file).
HANDLE AbrirExistente(const fs::path& caminho, DWORD acesso, bool semOutraLigacao,
                      std::error_code& ec) {
  const HANDLE h = CreateFileW(caminho.c_str(), acesso, kCompartilharTudo, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = ErroAoAbrirArquivo(caminho, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  return SoArquivoComum(h, semOutraLigacao, ec);
}

// `caminho`, absolute, as the NT path that a rename through a handle takes ("\??\C:\dir\x"):
// the system does not translate the name it is given there.
std::wstring CaminhoNt(const fs::path& caminho) {
  std::wstring w = fs::path(caminho).make_preferred().wstring();
  if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\??\\", 0) == 0) return L"\\??\\" + w.substr(4);
  if (w.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + w.substr(2);
  return L"\\??\\" + w;
}

// Renames the file open at `h` (with DELETE access) to `destino`, replacing a file there.
// False with the system's error in GetLastError.
bool RenomearPelaAlca(HANDLE h, const fs::path& destino) {
  const std::wstring nome = CaminhoNt(destino);
  const std::size_t bytes = nome.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, nome.c_str(), bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) !=
         0;
}

// Whether the system cannot rename or delete through a handle (some network file systems).
bool SemOperacaoPelaAlca(DWORD erro) {
  return erro == ERROR_INVALID_PARAMETER || erro == ERROR_NOT_SUPPORTED ||
         erro == ERROR_CALL_NOT_IMPLEMENTED;
}

// Marks the file open at `h` (with DELETE access) for deletion: its name goes once every
// handle to it is closed.
bool ApagarPelaAlca(HANDLE h) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// A security descriptor whose protected DACL grants this user alone everything, not the
// folder's inherited one (an install folder may let every user read what is made in it).
class SoDoUsuario {
 public:
  SoDoUsuario() = default;
  // The descriptor points into the object's own buffers.
  SoDoUsuario(const SoDoUsuario&) = delete;
  SoDoUsuario& operator=(const SoDoUsuario&) = delete;

  bool Montar() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD tamanho = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &tamanho);
    usuario_.assign(tamanho, 0);
    const bool lido = tamanho != 0 && GetTokenInformation(token, TokenUser, usuario_.data(),
                                                          tamanho, &tamanho) != 0;
    CloseHandle(token);
    if (!lido) return false;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(usuario_.data())->User.Sid;
    const DWORD tamanhoAcl =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.assign(tamanhoAcl, 0);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    return InitializeAcl(acl, tamanhoAcl, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descritor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descritor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descritor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  SECURITY_ATTRIBUTES* Atributos() {
    atributos_ = {sizeof atributos_, &descritor_, FALSE};
    return &atributos_;
  }

 private:
  std::vector<unsigned char> usuario_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descritor_{};
  SECURITY_ATTRIBUTES atributos_{};
};

// A name that is not a single plain name: refused before any call (ec set). Without this, a
// name holding '\\' would reach another folder, and one holding a drive or a root would
// replace the folder's path altogether when joined to it.
bool NomeRecusado(const fs::path& nome, std::error_code& ec) {
  if (NomeSimples(nome)) return false;
  ec = std::make_error_code(std::errc::invalid_argument);
  return true;
}

}  // namespace

std::int64_t ArquivoAberto::Ler(void* dados, std::size_t tamanho) {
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
  onde.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(posicao) & 0xFFFFFFFFu);
  onde.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(posicao) >> 32);
  DWORD lido = 0;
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
  return SetFileTime(ComoHandle(alca_), nullptr, nullptr, &escrita) != 0;
}

bool ArquivoAberto::Sincronizar() {
  return FlushFileBuffers(ComoHandle(alca_)) != 0;
}

bool ArquivoAberto::Fechar() noexcept {
  if (alca_ == -1) return true;
  const bool ok = CloseHandle(ComoHandle(alca_)) != 0;
  alca_ = -1;
  return ok;
}

std::FILE* ArquivoAberto::ParaFluxo(const char* modo) {
  const std::string m = modo;
  int flags = m.find('t') != std::string::npos ? _O_TEXT : _O_BINARY;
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
  Fechar();
  return f;
}

void PastaSemLigacao::Fechar() noexcept {
  if (alca_ != -1) CloseHandle(ComoHandle(alca_));
  alca_ = -1;
}

PastaSemLigacao PastaSemLigacao::Abrir(const fs::path& caminho, std::error_code& ec) {
  ec.clear();
  // The Win32 API has no openat: the files are reached by the folder's path, which the handle
  // held without FILE_SHARE_DELETE keeps naming this folder. Made absolute, so that a change of
  // the current directory cannot send it elsewhere.
  fs::path p = SemSeparadorNoFim(caminho.empty() ? fs::path(".") : caminho);
  p = fs::absolute(p, ec);
  if (ec) return {};
  p = SemSeparadorNoFim(p);
  const HANDLE h = AbrirPasta(p, ec);
  if (h == INVALID_HANDLE_VALUE) return {};
  return PastaSemLigacao(Inteiro(h), p);
}

PastaSemLigacao PastaSemLigacao::Subpasta(const fs::path& nome, bool criar, std::error_code& ec,
                                          unsigned) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  const fs::path caminho = caminho_ / nome;
  if (criar && !CreateDirectoryW(caminho.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    Erro(ec);
    return {};
  }
  const HANDLE h = AbrirPasta(caminho, ec);
  if (h == INVALID_HANDLE_VALUE) return {};
  return PastaSemLigacao(Inteiro(h), caminho);
}

ArquivoAberto PastaSemLigacao::Criar(const fs::path& nome, std::error_code& ec, unsigned) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  SoDoUsuario seguranca;
  if (!seguranca.Montar()) {
    Erro(ec);
    return {};
  }
  // CREATE_NEW fails on every name in use, a link's (even a dangling one) included.
  const fs::path caminho = caminho_ / nome;
  const HANDLE h = CreateFileW(caminho.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               kCompartilharTudo, seguranca.Atributos(), CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Erro(ec);
    return {};
  }
  const HANDLE arquivo = SoArquivoComum(h, false, ec);
  return arquivo == INVALID_HANDLE_VALUE ? ArquivoAberto() : ArquivoAberto(Inteiro(arquivo));
}

ArquivoAberto PastaSemLigacao::AbrirLeitura(const fs::path& nome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  const HANDLE h = AbrirExistente(caminho_ / nome, GENERIC_READ, false, ec);
  return h == INVALID_HANDLE_VALUE ? ArquivoAberto() : ArquivoAberto(Inteiro(h));
}

ArquivoAberto PastaSemLigacao::AbrirEscrita(const fs::path& nome, bool acrescentar,
                                            std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  // DELETE: the file may be renamed or removed through its handle; FILE_READ_DATA: what was
  // written may be read back (LerEm). To append, FILE_APPEND_DATA
  // without FILE_WRITE_DATA: every write goes to the end, as with O_APPEND.
  const DWORD acesso =
      (acrescentar ? FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE : GENERIC_WRITE) |
      FILE_READ_DATA | FILE_READ_ATTRIBUTES | DELETE;
  const HANDLE h = AbrirExistente(caminho_ / nome, acesso, true, ec);
  return h == INVALID_HANDLE_VALUE ? ArquivoAberto() : ArquivoAberto(Inteiro(h));
}

ArquivoAberto PastaSemLigacao::AbrirParaMover(const fs::path& nome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec)) return {};
  // Shared for reading only: no handle that may write, rename or delete the file can be opened
  // while this one is, and this open fails while one is.
  const HANDLE h =
      CreateFileW((caminho_ / nome).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = ErroAoAbrirArquivo(caminho_ / nome, GetLastError());
    return {};
  }
  const HANDLE arquivo = SoArquivoComum(h, false, ec);
  return arquivo == INVALID_HANDLE_VALUE ? ArquivoAberto() : ArquivoAberto(Inteiro(arquivo));
}

EntradaPasta PastaSemLigacao::Consultar(const fs::path& nome) const {
  EntradaPasta e;
  if (!NomeSimples(nome)) return e;
  const fs::path caminho = caminho_ / nome;
  const HANDLE h = AbrirParaConsulta(caminho);
  if (h == INVALID_HANDLE_VALUE) {
    // What cannot be opened (in use without sharing, say) is still seen in its folder.
    WIN32_FILE_ATTRIBUTE_DATA dados;
    if (!GetFileAttributesExW(caminho.c_str(), GetFileExInfoStandard, &dados)) return e;
    e.tipo = TipoDe(dados.dwFileAttributes);
    e.tamanho = Juntar(dados.nFileSizeHigh, dados.nFileSizeLow);
    e.modificacao = TempoDe(dados.ftLastWriteTime);
    e.ligacoes = 1;
    return e;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    e.tipo = EntradaPasta::Tipo::Outra;  // a device's name
  } else if (Informacao(h, info)) {
    e.tipo = TipoDe(info.dwFileAttributes);
    e.tamanho = Juntar(info.nFileSizeHigh, info.nFileSizeLow);
    e.modificacao = TempoDe(info.ftLastWriteTime);
    e.ligacoes = info.nNumberOfLinks;
  }
  CloseHandle(h);
  return e;
}

bool PastaSemLigacao::Renomear(const fs::path& nome, const PastaSemLigacao& destino,
                               const fs::path& novoNome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec) || NomeRecusado(novoNome, ec)) return false;
  const fs::path origem = caminho_ / nome;
  const fs::path alvo = destino.caminho_ / novoNome;
  // The name itself is opened: a link there is moved as the link it is.
  const HANDLE h = AbrirParaConsulta(origem, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  if (h == INVALID_HANDLE_VALUE) {
    Erro(ec);
    return false;
  }
  const bool renomeado = RenomearPelaAlca(h, alvo);
  const DWORD erro = GetLastError();
  CloseHandle(h);
  if (renomeado) return true;
  if (!SemOperacaoPelaAlca(erro)) {
    ec = ErroDoWindows(erro);
    return false;
  }
  if (!MoveFileExW(origem.c_str(), alvo.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Erro(ec);
    return false;
  }
  return true;
}

bool MesmoArquivo(const PastaSemLigacao& pasta, const fs::path& nome,
                  const ArquivoAberto& arquivo) {
  return NomeSimples(nome) && MesmoQueOAberto(pasta.Caminho() / nome, ComoHandle(arquivo.Alca()));
}

bool PastaSemLigacao::RenomearAberto(const ArquivoAberto& arquivo, const fs::path& nome,
                                     const PastaSemLigacao& destino, const fs::path& novoNome,
                                     std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(novoNome, ec)) return false;
  if (!MesmoArquivo(*this, nome, arquivo)) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  // Through the open file itself: whatever took its name since, the file moved is this one.
  if (RenomearPelaAlca(ComoHandle(arquivo.Alca()), destino.caminho_ / novoNome)) return true;
  const DWORD erro = GetLastError();
  // A file open to read only has no DELETE right: renamed by the name just checked.
  if (erro == ERROR_ACCESS_DENIED || SemOperacaoPelaAlca(erro)) {
    return Renomear(nome, destino, novoNome, ec);
  }
  ec = ErroDoWindows(erro);
  return false;
}

bool PastaSemLigacao::Vincular(const fs::path& nome, const PastaSemLigacao& destino,
                               const fs::path& novoNome, std::error_code& ec) const {
  ec.clear();
  if (NomeRecusado(nome, ec) || NomeRecusado(novoNome, ec)) return false;
  // CreateHardLinkW would link what a link at `nome` points to: refused.
  if (Consultar(nome).tipo != EntradaPasta::Tipo::Arquivo) {
    ec = std::make_error_code(std::errc::not_supported);
    return false;
  }
  if (!CreateHardLinkW((destino.caminho_ / novoNome).c_str(), (caminho_ / nome).c_str(), nullptr)) {
    Erro(ec);
    return false;
  }
  return true;
}

bool PastaSemLigacao::Remover(const fs::path& nome) const noexcept {
  try {
    if (!NomeSimples(nome)) return false;
    const HANDLE h = AbrirParaConsulta(caminho_ / nome, DELETE | FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD erro = GetLastError();
      return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND;
    }
    // A folder is refused; a link or junction (a reparse point, a folder's included) goes
    // itself.
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = Informacao(h, info) &&
                    ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                     (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) &&
                    ApagarPelaAlca(h);
    CloseHandle(h);
    return ok;
  } catch (...) {
    return false;  // the path could not be made (out of memory)
  }
}

bool PastaSemLigacao::RemoverAberto(const ArquivoAberto& arquivo, const fs::path& nome) const {
  if (!MesmoArquivo(*this, nome, arquivo)) return false;
  if (ApagarPelaAlca(ComoHandle(arquivo.Alca()))) return true;
  const DWORD erro = GetLastError();
  // A file open to read only has no DELETE right: removed by the name just checked.
  return (erro == ERROR_ACCESS_DENIED || SemOperacaoPelaAlca(erro)) && Remover(nome);
}

std::vector<fs::path> PastaSemLigacao::Listar() const {
  std::vector<fs::path> nomes;
  WIN32_FIND_DATAW dados;
  const HANDLE busca = FindFirstFileW((caminho_ / L"*").c_str(), &dados);
  if (busca == INVALID_HANDLE_VALUE) return nomes;
  do {
    const std::wstring n = dados.cFileName;
    if (n != L"." && n != L"..") nomes.emplace_back(n);
  } while (FindNextFileW(busca, &dados));
  FindClose(busca);
  return nomes;
}

bool PastaSemLigacao::Sincronizar() const {
  // NTFS journals the folder's entries; there is nothing to flush.
  return true;
}

bool PastaSemLigacao::DaContaAtual() const {
  // Every user may write the install directory, and so its updater's folder, by design: the
  // names the updater reads back are confined (NomeSimples) and what it switches in is checked
  // through its own handle instead.
  return true;
}

bool PastaSemLigacao::AindaEm(const fs::path& caminho) const {
  const fs::path p = SemSeparadorNoFim(caminho);
  return !p.empty() && MesmoQueOAberto(p, ComoHandle(alca_));
}

}  // namespace atualizador
