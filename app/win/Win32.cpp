#include "Win32.h"

#include "Texto.h"

namespace atualizador::win {

std::wstring W(const std::string& utf8) {
  const std::u16string t = Utf8ParaUtf16(utf8);
  return std::wstring(t.begin(), t.end());
}

std::string U8(const std::wstring& texto) {
  return Utf16ParaUtf8(std::u16string(texto.begin(), texto.end()));
}

std::wstring TextoDaJanela(HWND janela) {
  const int n = GetWindowTextLengthW(janela);
  std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
  t.resize(static_cast<std::size_t>(GetWindowTextW(janela, t.data(), n + 1)));
  return t;
}

UINT DpiDaJanela(HWND janela) {
  // GetDpiForWindow exists from Windows 10 1607 on; looked up, so the program still starts on
  // older systems, which scale by the system's DPI.
  using FuncaoDpi = UINT(WINAPI*)(HWND);
  static const auto dpiDaJanela = reinterpret_cast<FuncaoDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (janela != nullptr && dpiDaJanela != nullptr) {
    const UINT dpi = dpiDaJanela(janela);
    if (dpi != 0) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void Posicionar(HWND controle, const janelas::Retangulo& r, UINT dpi) {
  SetWindowPos(controle, nullptr, Escalar(r.esquerda, dpi), Escalar(r.topo, dpi),
               Escalar(r.largura, dpi), Escalar(r.altura, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE TamanhoDaJanela(int largura, int altura, DWORD estilo, DWORD estiloEstendido, UINT dpi) {
  RECT r{0, 0, Escalar(largura, dpi), Escalar(altura, dpi)};
  using FuncaoAjuste = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto ajustar = reinterpret_cast<FuncaoAjuste>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (ajustar != nullptr) {
    ajustar(&r, estilo, FALSE, estiloEstendido, dpi);
  } else {
    AdjustWindowRectEx(&r, estilo, FALSE, estiloEstendido);
  }
  return SIZE{r.right - r.left, r.bottom - r.top};
}

HFONT CriarFonte(const wchar_t* nome, int pixels, bool negrito, UINT dpi) {
  // A face that the system lacks ("MS Sans Serif" on a system without its bitmap fonts) is
  // mapped by GDI to its substitute.
  return CreateFontW(-Escalar(pixels, dpi), 0, 0, 0, negrito ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, nome);
}

void Centralizar(HWND janela) {
  RECT r;
  GetWindowRect(janela, &r);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(janela, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& a = info.rcWork;
  const int largura = r.right - r.left;
  const int altura = r.bottom - r.top;
  SetWindowPos(janela, nullptr, a.left + (a.right - a.left - largura) / 2,
               a.top + (a.bottom - a.top - altura) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace atualizador::win
