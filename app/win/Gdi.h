// GDI objects and device contexts that give themselves back: each is released by its owner's
// destructor, whatever way the drawing ends, in the reverse order of taking.
#pragma once

#include <windows.h>

#include <utility>

namespace atualizador::win {

// A GDI object this program created (a font, a pen, a bitmap): DeleteObject at the end.
template <class Handle>
class ObjetoGdi {
 public:
  ObjetoGdi() = default;
  explicit ObjetoGdi(Handle h) : h_(h) {}
  ~ObjetoGdi() { Liberar(); }
  ObjetoGdi(ObjetoGdi&& outro) noexcept : h_(std::exchange(outro.h_, nullptr)) {}
  ObjetoGdi& operator=(ObjetoGdi&& outro) noexcept {
    if (this != &outro) {
      Liberar();
      h_ = std::exchange(outro.h_, nullptr);
    }
    return *this;
  }
  ObjetoGdi(const ObjetoGdi&) = delete;
  ObjetoGdi& operator=(const ObjetoGdi&) = delete;

  Handle Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  void Liberar() {
    if (h_ != nullptr) DeleteObject(h_);
    h_ = nullptr;
  }
  Handle h_ = nullptr;
};

using Fonte = ObjetoGdi<HFONT>;
using Caneta = ObjetoGdi<HPEN>;
using Bitmap = ObjetoGdi<HBITMAP>;

// An object selected into a device context for a scope: the previous one is selected back.
class Selecao {
 public:
  Selecao(HDC dc, HGDIOBJ objeto) : dc_(dc), anterior_(SelectObject(dc, objeto)) {}
  ~Selecao() { SelectObject(dc_, anterior_); }
  Selecao(const Selecao&) = delete;
  Selecao& operator=(const Selecao&) = delete;

 private:
  HDC dc_;
  HGDIOBJ anterior_;
};

// The device context of a window's client area: GetDC, then ReleaseDC.
class DcDaJanela {
 public:
  explicit DcDaJanela(HWND janela) : janela_(janela), dc_(GetDC(janela)) {}
  ~DcDaJanela() {
    if (dc_ != nullptr) ReleaseDC(janela_, dc_);
  }
  DcDaJanela(const DcDaJanela&) = delete;
  DcDaJanela& operator=(const DcDaJanela&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND janela_;
  HDC dc_;
};

// A memory device context compatible with `dc`: CreateCompatibleDC, then DeleteDC.
class DcDeMemoria {
 public:
  explicit DcDeMemoria(HDC dc) : dc_(CreateCompatibleDC(dc)) {}
  ~DcDeMemoria() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  DcDeMemoria(const DcDeMemoria&) = delete;
  DcDeMemoria& operator=(const DcDeMemoria&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// BeginPaint and EndPaint of a WM_PAINT.
class Pintura {
 public:
  explicit Pintura(HWND janela) : janela_(janela), dc_(BeginPaint(janela, &ps_)) {}
  ~Pintura() { EndPaint(janela_, &ps_); }
  Pintura(const Pintura&) = delete;
  Pintura& operator=(const Pintura&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND janela_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

}  // namespace atualizador::win
