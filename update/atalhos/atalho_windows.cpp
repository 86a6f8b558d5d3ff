// Desktop shortcuts on Windows: the system's shell link object through COM. Expects COM to be
// initialised on the calling thread as a single-threaded apartment (the program's start-up does).
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "ArquivoTemporario.h"
#include "Atalhos.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace {

// The references that stay with the run: each call replaces them, the run releases them.
template <typename T>
void Trocar(T*& atual, T* novo) {
  if (atual != nullptr) atual->Release();
  atual = novo;
}

std::wstring Largo(const std::string& utf8) {
  const std::u16string u16 = Utf8ParaUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string Estreito(const wchar_t* texto) {
  const std::wstring w(texto);
  return Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
}

std::string MensagemDoSistema(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string texto;
  if (n != 0 && buffer != nullptr) {
    texto = Estreito(buffer);
    while (!texto.empty() &&
           (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ')) {
      texto.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  return texto;
}

// The bytes of the shell link, as it saves itself into a stream in memory (what it would write
// to its file); empty when it cannot.
std::string BytesDoAtalho(IPersistStream& persistente) {
  IStream* memoria = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memoria)) || memoria == nullptr) return {};
  struct Soltar {
    IStream* s;
    ~Soltar() { s->Release(); }
  } soltar{memoria};
  HGLOBAL global = nullptr;
  STATSTG estado{};
  if (FAILED(persistente.Save(memoria, TRUE)) || FAILED(memoria->Stat(&estado, STATFLAG_NONAME)) ||
      FAILED(GetHGlobalFromStream(memoria, &global)) || global == nullptr) {
    return {};
  }
  const SIZE_T tamanho = GlobalSize(global);
  if (estado.cbSize.QuadPart > tamanho) return {};
  const void* dados = GlobalLock(global);
  if (dados == nullptr) return {};
  std::string bytes(static_cast<const char*>(dados), static_cast<size_t>(estado.cbSize.QuadPart));
  GlobalUnlock(global);
  return bytes;
}

// Puts the bytes in place of the file `arquivo`, through a temporary file written through the
// handle it was created with. Failures are not reported.
void GravarAtalho(const std::string& bytes, const std::filesystem::path& arquivo) {
  if (bytes.empty()) return;
  try {
    ArquivoTemporario temporario(arquivo);
    std::error_code ec;
    if (!temporario.Criar(ec) || !temporario.Arquivo().Escrever(bytes)) return;
    temporario.Confirmar();
  } catch (const std::exception&) {
    // Not reported: the next shortcut is made as usual.
  }
}

}  // namespace

struct ReferenciasAtalho::Estado {
  IShellLinkW* link = nullptr;
  IPersistStream* fluxo = nullptr;
};

ReferenciasAtalho::ReferenciasAtalho() : estado(std::make_unique<Estado>()) {}

ReferenciasAtalho::~ReferenciasAtalho() {
  Trocar(estado->link, static_cast<IShellLinkW*>(nullptr));
  Trocar(estado->fluxo, static_cast<IPersistStream*>(nullptr));
}

std::string PastaDesktop() {
  wchar_t buffer[MAX_PATH + 1] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
    return {};
  }
  buffer[MAX_PATH] = L'\0';
  return Estreito(buffer);
}

void CriarAtalho(ReferenciasAtalho& referencias, const std::string& diretorio,
                 const std::string& executavel, const std::string& atalho) {
  // No desktop folder: no shortcut, rather than one at the root of the current drive.
  const std::string pasta = PastaDesktop();
  if (pasta.empty()) return;
  const std::filesystem::path arquivoAtalho = CaminhoDeUtf8(pasta + SeparadorDiretorio() + atalho);

  IUnknown* objeto = nullptr;
  const HRESULT hr =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                       IID_IUnknown, reinterpret_cast<void**>(&objeto));
  if (FAILED(hr) || objeto == nullptr) {
    throw std::runtime_error(MensagemDoSistema(hr) +
                             ", ClassID: {00021401-0000-0000-C000-000000000046}");
  }
  struct Soltar {
    IUnknown* o;
    ~Soltar() { o->Release(); }
  } soltar{objeto};

  IShellLinkW* link = nullptr;
  if (FAILED(objeto->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&link))) ||
      link == nullptr) {
    throw std::runtime_error("Interface not supported");
  }
  Trocar(referencias.estado->link, link);

  const std::wstring destino = Largo(diretorio + SeparadorDiretorio() + executavel);
  const std::wstring descricao = Largo(executavel);
  const std::wstring trabalho = Largo(diretorio);
  // Their results are not examined: a shortcut that cannot be written is not reported.
  (void)link->SetPath(destino.c_str());
  (void)link->SetDescription(descricao.c_str());
  (void)link->SetWorkingDirectory(trabalho.c_str());

  // Saved into memory, not by the link object to its file by name: the bytes then go through a
  // file created exclusively, which a link put at its name cannot redirect.
  IPersistStream* fluxo = nullptr;
  if (FAILED(objeto->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&fluxo))) ||
      fluxo == nullptr) {
    throw std::runtime_error("Interface not supported");
  }
  Trocar(referencias.estado->fluxo, fluxo);
  GravarAtalho(BytesDoAtalho(*fluxo), arquivoAtalho);
}

}  // namespace atualizador
