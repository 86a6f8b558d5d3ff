// What the Win32 windows of the desktop program share: text conversions, the scale from the
// 96-DPI layout to the monitor's, the fonts and colours of the windows.
#pragma once

#include <windows.h>

#include <string>

#include "Janelas.h"

namespace atualizador::win {

// UTF-8 (the core's texts) to and from UTF-16 (the system's).
std::wstring W(const std::string& utf8);
std::string U8(const std::wstring& texto);

// The text of a window, as the system holds it.
std::wstring TextoDaJanela(HWND janela);

inline constexpr COLORREF kMarinho = RGB(0, 0, 128);

// Dots per inch of the monitor that shows the window (per-monitor aware through the manifest);
// the system's when the window is not there yet or the system has no per-monitor scale.
UINT DpiDaJanela(HWND janela);

// A length of the 96-DPI layout at `dpi`.
inline int Escalar(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// Places a control at a rectangle of the 96-DPI layout.
void Posicionar(HWND controle, const janelas::Retangulo& r, UINT dpi);

// The size of the window whose client area is `largura` x `altura` at `dpi`, with its styles.
SIZE TamanhoDaJanela(int largura, int altura, DWORD estilo, DWORD estiloEstendido, UINT dpi);

// A font of `pixels` height at 96 DPI (the character height, as a negative height).
HFONT CriarFonte(const wchar_t* nome, int pixels, bool negrito, UINT dpi);

// Centres the window on the work area of its monitor.
void Centralizar(HWND janela);

}  // namespace atualizador::win
