#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <system_error>
#include <vector>

#include "PastaSemLigacao.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

char SeparadorDiretorio() {
  return '\\';
}

std::string DiretorioPadrao() {
  return "C:\\ZELMOR Vadadi";
}

void RestringirBuscaDeBibliotecas() {
  // The system directory only, for every later load by name, the system's own included; the
  // client library is loaded by its full path.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

bool IniciarApartamentoCom() {
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void EncerrarApartamentoCom() {
  CoUninitialize();
}

std::filesystem::path DiretorioDoExecutavel() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
}

std::map<std::string, std::string> VariaveisDoAmbiente(const std::string& prefixo) {
  // The process's own block, not the C runtime's _wenviron: that one stays null in a program
  // entered through main until something calls _wgetenv.
  std::map<std::string, std::string> r;
  wchar_t* bloco = GetEnvironmentStringsW();
  if (bloco == nullptr) return r;
  for (const wchar_t* e = bloco; *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring w(e);
    const std::string item = Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
    // Entries such as "=C:=C:\dir" (the drives' current directories) have no name.
    const auto igual = item.find('=', 1);
    if (igual != std::string::npos && item[0] != '=' && item.rfind(prefixo, 0) == 0) {
      r[item.substr(0, igual)] = item.substr(igual + 1);
    }
  }
  FreeEnvironmentStringsW(bloco);
  return r;
}

namespace {

// The values of one key, by name; nothing when the key is not there.
std::map<std::string, std::string> ValoresDaChave(HKEY raiz, const std::wstring& caminho) {
  std::map<std::string, std::string> valores;
  HKEY chave = nullptr;
  if (RegOpenKeyExW(raiz, caminho.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &chave) !=
      ERROR_SUCCESS) {
    return valores;
  }
  std::vector<wchar_t> nome(16384);
  std::vector<BYTE> dados(64 * 1024);
  for (DWORD i = 0;; ++i) {
    DWORD tamanhoNome = static_cast<DWORD>(nome.size());
    DWORD tamanhoDados = static_cast<DWORD>(dados.size());
    DWORD tipo = 0;
    const LSTATUS r = RegEnumValueW(chave, i, nome.data(), &tamanhoNome, nullptr, &tipo,
                                    dados.data(), &tamanhoDados);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;  // a value too long for any setting
    const std::wstring n(nome.data(), tamanhoNome);
    const std::string nomeUtf8 = Utf16ParaUtf8(std::u16string(n.begin(), n.end()));
    if (tipo == REG_SZ || tipo == REG_EXPAND_SZ) {
      std::u16string texto(tamanhoDados / sizeof(char16_t), u'\0');
      std::memcpy(texto.data(), dados.data(), texto.size() * sizeof(char16_t));
      while (!texto.empty() && texto.back() == u'\0') texto.pop_back();
      valores[nomeUtf8] = Utf16ParaUtf8(texto);
    } else if (tipo == REG_DWORD && tamanhoDados == sizeof(DWORD)) {
      DWORD numero = 0;
      std::memcpy(&numero, dados.data(), sizeof numero);
      valores[nomeUtf8] = std::to_string(numero);
    } else if (tipo == REG_QWORD && tamanhoDados == sizeof(std::uint64_t)) {
      std::uint64_t numero = 0;
      std::memcpy(&numero, dados.data(), sizeof numero);
      valores[nomeUtf8] = std::to_string(numero);
    }
  }
  RegCloseKey(chave);
  return valores;
}

std::wstring CaminhoDaChave(const char* chave) {
  const std::string c = chave;
  return std::wstring(c.begin(), c.end());
}

}  // namespace

std::map<std::string, std::string> ValoresDaPolitica() {
  std::map<std::string, std::string> valores = ValoresDaPoliticaDaMaquina();
  // An empty machine value is unset: it must not hide the user's.
  std::erase_if(valores, [](const auto& v) { return v.second.empty(); });
  valores.merge(ValoresDaChave(HKEY_CURRENT_USER, CaminhoDaChave(kChavePolitica)));
  return valores;
}

std::map<std::string, std::string> ValoresDaPoliticaDaMaquina() {
  return ValoresDaChave(HKEY_LOCAL_MACHINE, CaminhoDaChave(kChavePolitica));
}

std::map<std::string, std::string> ValoresDoInstalador() {
  return ValoresDaChave(HKEY_LOCAL_MACHINE, CaminhoDaChave(kChaveInstalador));
}

bool RegistrarEvento(TipoEvento tipo, const std::string& texto) {
  const std::string o = kOrigemEventos;
  const std::wstring origem(o.begin(), o.end());
  const HANDLE fonte = RegisterEventSourceW(nullptr, origem.c_str());
  if (fonte == nullptr) return false;
  const std::u16string t = Utf8ParaUtf16(texto);
  const std::wstring w(t.begin(), t.end());
  const wchar_t* textos[] = {w.c_str()};
  const WORD tipos[] = {EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_ERROR_TYPE};
  // Event 1 of the message table is "%1": the text as it stands.
  const BOOL ok =
      ReportEventW(fonte, tipos[static_cast<int>(tipo)], 0, 1, nullptr, 1, 0, textos, nullptr);
  DeregisterEventSource(fonte);
  return ok != FALSE;
}

namespace {
std::atomic<bool>* gCancelar = nullptr;

// Signalled once the run has ended (manual reset: every waiting handler sees it). Made before the
// handler is installed, never closed.
HANDLE EventoFimDaExecucao() {
  static const HANDLE evento = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return evento;
}

// The process ends as soon as the handler of a close, logoff or shutdown event returns, and
// Windows itself ends it some 5 s after the close event: the wait stays below that.
constexpr std::chrono::milliseconds kEsperaPeloFim{4500};

BOOL WINAPI AoEventoDoConsole(DWORD evento) {
  return TratarEventoDoConsole(evento, kEsperaPeloFim) ? TRUE : FALSE;
}
}  // namespace

bool TratarEventoDoConsole(unsigned long evento, std::chrono::milliseconds limite, bool* fimVisto) {
  switch (evento) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (gCancelar != nullptr) gCancelar->store(true);
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      if (gCancelar != nullptr) gCancelar->store(true);
      // Returning lets the process die: first the run stops and puts the executable back.
      const HANDLE fim = EventoFimDaExecucao();
      const bool visto =
          fim != nullptr &&
          WaitForSingleObject(fim, static_cast<DWORD>(limite.count())) == WAIT_OBJECT_0;
      if (fimVisto != nullptr) *fimVisto = visto;
      return true;
    }
    default:
      return false;
  }
}

void InstalarCancelamento(std::atomic<bool>& cancelar) {
  gCancelar = &cancelar;
  EventoFimDaExecucao();
  SetConsoleCtrlHandler(AoEventoDoConsole, TRUE);
}

void SinalizarFimDaExecucao() {
  if (const HANDLE fim = EventoFimDaExecucao(); fim != nullptr) SetEvent(fim);
}

std::FILE* AbrirArquivo(const std::filesystem::path& caminho, const char* modo) {
  const std::wstring m(modo, modo + std::char_traits<char>::length(modo));
  return _wfopen(caminho.c_str(), m.c_str());
}

bool EhLigacao(const std::filesystem::path& caminho) {
  const DWORD atributos = GetFileAttributesW(caminho.c_str());
  return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void OcultarDiretorio(const std::filesystem::path& diretorio) {
  const DWORD atributos = GetFileAttributesW(diretorio.c_str());
  if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_HIDDEN) == 0) {
    SetFileAttributesW(diretorio.c_str(), atributos | FILE_ATTRIBUTE_HIDDEN);
  }
}

TravaDeArquivo::Situacao TravaDeArquivo::Travar(const PastaSemLigacao& pasta,
                                                const std::filesystem::path& nome) {
  // The folder is held open without FILE_SHARE_DELETE: its path names it until it is closed.
  return Travar(pasta.Caminho() / nome);
}

TravaDeArquivo::Situacao TravaDeArquivo::Travar(const std::filesystem::path& arquivo) {
  Soltar();
  HANDLE h =
      CreateFileW(arquivo.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Situacao::Falhou;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(h);
    return Situacao::Falhou;
  }
  OVERLAPPED inicio{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &inicio)) {
    const DWORD erro = GetLastError();
    CloseHandle(h);
    return erro == ERROR_LOCK_VIOLATION || erro == ERROR_IO_PENDING ? Situacao::Ocupada
                                                                    : Situacao::Falhou;
  }
  alca_ = reinterpret_cast<std::intptr_t>(h);
  return Situacao::Obtida;
}

void TravaDeArquivo::Soltar() noexcept {
  if (alca_ != -1) CloseHandle(reinterpret_cast<HANDLE>(alca_));  // closing drops the lock
  alca_ = -1;
}

bool EhTerminal(std::FILE* arquivo) {
  return _isatty(_fileno(arquivo)) != 0;
}

namespace {

HANDLE AlcaDe(const ArquivoAberto& arquivo) {
  return reinterpret_cast<HANDLE>(arquivo.Alca());
}

bool FalhaDoSistema(DWORD erro, std::error_code& ec) {
  ec = std::error_code(static_cast<int>(erro), std::system_category());
  return false;
}

// One more handle of the file open behind `alca`, with just the right `acesso` (to read or to
// change its DACL): the same file, never looked up by name again.
HANDLE MesmoArquivoCom(HANDLE alca, DWORD acesso) {
  return ReOpenFile(alca, acesso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
}

}  // namespace

bool DarAtributosDoModelo(const PastaSemLigacao&, const std::filesystem::path&, ArquivoAberto&,
                          std::error_code& ec) {
  // PastaSemLigacao::Criar made the file with a DACL for this user alone.
  ec.clear();
  return true;
}

bool PrepararSubstituicao(const PastaSemLigacao& pasta, const std::filesystem::path& destino,
                          ArquivoAberto& novo, std::error_code& ec) {
  ec.clear();
  const ArquivoAberto antigo = pasta.AbrirLeitura(destino, ec);
  if (!antigo) {
    // No old file to take after (missing, or a link, a folder or a device at its name): the new
    // one stays this user's alone.
    ec.clear();
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AlcaDe(antigo), &info)) return FalhaDoSistema(GetLastError(), ec);

  const HANDLE leitura = MesmoArquivoCom(AlcaDe(antigo), READ_CONTROL);
  if (leitura == INVALID_HANDLE_VALUE) return FalhaDoSistema(GetLastError(), ec);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descritor = nullptr;
  DWORD erro = GetSecurityInfo(leitura, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &dacl, nullptr, &descritor);
  CloseHandle(leitura);
  if (erro != ERROR_SUCCESS) return FalhaDoSistema(erro, ec);
  SECURITY_DESCRIPTOR_CONTROL controle = 0;
  DWORD revisao = 0;
  GetSecurityDescriptorControl(descritor, &controle, &revisao);
  // Protected from inheritance as the old one was, or not.
  const DWORD protecao = (controle & SE_DACL_PROTECTED) != 0
                             ? PROTECTED_DACL_SECURITY_INFORMATION
                             : UNPROTECTED_DACL_SECURITY_INFORMATION;
  // SetSecurityInfo reads the descriptor it changes: READ_CONTROL too.
  const HANDLE escrita = MesmoArquivoCom(AlcaDe(novo), WRITE_DAC | READ_CONTROL);
  if (escrita == INVALID_HANDLE_VALUE) {
    erro = GetLastError();
    LocalFree(descritor);
    return FalhaDoSistema(erro, ec);
  }
  erro = SetSecurityInfo(escrita, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protecao, nullptr,
                         nullptr, dacl, nullptr);
  CloseHandle(escrita);
  LocalFree(descritor);
  if (erro != ERROR_SUCCESS) return FalhaDoSistema(erro, ec);

  // Read-only is left out: such a file cannot be replaced, and the new one could not be removed.
  FILE_BASIC_INFO basico{};  // times of 0: left as they are
  basico.FileAttributes =
      info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (basico.FileAttributes == 0) basico.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(AlcaDe(novo), FileBasicInfo, &basico, sizeof basico)) {
    return FalhaDoSistema(GetLastError(), ec);
  }
  return true;
}

ArquivoAberto AbrirDispositivoEscrita(const PastaSemLigacao&, const std::filesystem::path&,
                                      std::error_code& ec) {
  ec = std::make_error_code(std::errc::not_supported);
  return {};
}

bool PodeSubstituirArquivo(const std::filesystem::path& arquivo) {
  std::error_code ec;
  const auto st = std::filesystem::status(arquivo, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return false;
  // The standard library reports the read-only attribute as no write permission.
  return (st.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

void ProtegerMemoriaDoProcesso() {
  // No crash dialog that would offer to send the process's memory away.
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

bool ResolverNome(const std::string&, std::chrono::seconds, std::string&) {
  // Not bounded here yet (GetAddrInfoExW takes a time-out); the connection resolves the name.
  return true;
}

void ApagarSegredo(std::string& texto) noexcept {
  texto.resize(texto.capacity());
  SecureZeroMemory(texto.data(), texto.size());
  texto.clear();
}

void ApagarSegredo(std::u16string& texto) noexcept {
  texto.resize(texto.capacity());
  SecureZeroMemory(texto.data(), texto.size() * sizeof(char16_t));
  texto.clear();
}
void IniciarGravacaoNoDisco(std::intptr_t, std::int64_t, std::int64_t) {}

}  // namespace atualizador
