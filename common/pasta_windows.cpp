// The folders without links (PastaSemLigacao) on Windows: each opened by a handle that refuses
// a reparse point, every file reached below it by name checked against it; the open file's own
// members are in arquivo_aberto_windows.cpp.
#include <windows.h>

#include <cstring>
#include <vector>

#include "AlcaWindows.h"
#include "PastaSemLigacao.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

using namespace alca_windows;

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

// A reparse point is taken for a link: a symbolic link, a junction, or whatever else the
// system would resolve it to.
EntradaPasta::Tipo TipoDe(DWORD atributos) {
  if ((atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntradaPasta::Tipo::Ligacao;
  if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntradaPasta::Tipo::Pasta;
  return EntradaPasta::Tipo::Arquivo;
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
