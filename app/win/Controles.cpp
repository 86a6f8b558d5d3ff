/*
 * Supplies the panel window class and the painting of owner-drawn buttons that carry a caption
 * above a glyph. A panel keeps its font and text colour in its window's extra bytes, so one window
 * procedure serves every panel without separate state objects. It also passes its children's
 * notifications to its own parent, which lets a window handle controls placed on a panel as if
 * they were its direct children. DesenharBotao works only from the DRAWITEMSTRUCT, the glyph kind
 * and the DPI, and the confirm glyph's bitmaps are cached between paints.
 */
#include "Controles.h"

#include <optional>
#include <vector>

#include "Gdi.h"
#include "GlifoConfirmar.h"
#include "JanelaBase.h"
#include "Win32.h"

namespace atualizador::win {
namespace {

constexpr int kEspacoGlifo = 4;  // between the caption and the glyph, at 96 DPI
constexpr int kMargemTexto = 1;  // left and right of the wrapped caption, inside the bevel
constexpr int kLadoFechar = 16;  // the stock close glyph

// A panel's own data, in its window's extra bytes.
constexpr int kSlotFonte = 0;
// Slots are byte offsets: with an 8-byte LONG_PTR the font is at 0 and the colour at 8, inside the
// 16 bytes that CriarPainel reserves.
constexpr int kSlotCor = sizeof(LONG_PTR);

// Null until the panel receives WM_SETFONT. The panel only stores the handle; the sender keeps the
// font alive.
HFONT FonteDoPainel(HWND painel) {
  return reinterpret_cast<HFONT>(GetWindowLongPtrW(painel, kSlotFonte));
}

LRESULT CALLBACK ProcedimentoPainel(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    // Controls send these to their immediate parent, the panel. The result is handed back too,
    // because the colour messages answer with a brush.
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetParent(janela), mensagem, w, l);
    case WM_SETFONT:
      SetWindowLongPtrW(janela, kSlotFonte, static_cast<LONG_PTR>(w));
      // The low word of l is the sender's request for an immediate redraw.
      if (LOWORD(l)) InvalidateRect(janela, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FonteDoPainel(janela));
    case WM_SETTEXT: {
      // The default procedure stores the text that WM_PAINT reads back, so it has to run before
      // the repaint is requested.
      const LRESULT r = DefWindowProcW(janela, mensagem, w, l);
      InvalidateRect(janela, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      // Claiming the background as erased avoids a separate fill and its flicker.
      return 1;  // WM_PAINT fills it all
    case WM_PAINT: {
      const Pintura pintura(janela);
      HDC dc = pintura.Get();
      RECT r;
      GetClientRect(janela, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
      const std::wstring texto = TextoDaJanela(janela);
      if (!texto.empty()) {
        const Selecao fonte(dc, FonteDoPainel(janela));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, CorDoPainel(janela) == CorDoTexto::Marinho
                             ? kMarinho
                             : GetSysColor(COLOR_WINDOWTEXT));
        RECT t = r;
        // Keeps the caption off the one-pixel bevel.
        InflateRect(&t, -1, -1);
        DrawTextW(dc, texto.c_str(), static_cast<int>(texto.size()), &t,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(janela, mensagem, w, l);
}

// The check-mark glyph as two 32-bit images with premultiplied alpha, the olive of the
// lower-left pixel transparent.
HBITMAP CriarBitmapGlifo(HDC dc, int indice) {
  using namespace janelas;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kLadoGlifo;
  // A negative height puts row 0 at the top, matching the order in which the loop below writes.
  info.bmiHeader.biHeight = -kLadoGlifo;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  const PixelsGlifo& p = GlifoConfirmar();
  // Both images take the transparent index from the first image's lower-left pixel.
  const std::uint8_t transparente = p[(kLadoGlifo - 1) * kLarguraGlifo];
  auto* destino = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < kLadoGlifo; ++y) {
    for (int x = 0; x < kLadoGlifo; ++x) {
      // The images lie side by side in each row, so indice 1 starts kLadoGlifo columns further
      // right.
      const std::uint8_t i = p[y * kLarguraGlifo + indice * kLadoGlifo + x];
      const Rgb c = kPaletaGlifo[i];
      // Alpha is either 255 or 0, so premultiplying changes no colour: (128, 128, 0) becomes
      // 0xFF808000, and a transparent pixel is 0 in all four channels.
      destino[y * kLadoGlifo + x] =
          i == transparente ? 0u : (0xFF000000u | (c.r << 16) | (c.g << 8) | c.b);
    }
  }
  return bitmap;
}

void DesenharGlifoConfirmar(HDC dc, const RECT& onde, bool habilitado) {
  // Made once, for the life of the program.
  static Bitmap imagens[2];
  const int indice = habilitado ? 0 : 1;
  // A failed creation leaves the entry empty, so the next paint tries again and this one goes
  // without a glyph.
  if (!imagens[indice]) imagens[indice] = Bitmap(CriarBitmapGlifo(dc, indice));
  if (!imagens[indice]) return;
  const DcDeMemoria memoria(dc);
  // Declared after memoria and therefore destroyed before it, so the selection ends while the DC
  // still exists.
  const Selecao imagem(memoria.Get(), imagens[indice].Get());
  // The constant alpha of 255 leaves the blending to each pixel's own alpha. The blend also
  // stretches the image to the scaled rectangle.
  const BLENDFUNCTION mistura{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  GdiAlphaBlend(dc, onde.left, onde.top, onde.right - onde.left, onde.bottom - onde.top,
                memoria.Get(), 0, 0, janelas::kLadoGlifo, janelas::kLadoGlifo, mistura);
}

// The close glyph: a cross in maroon (grey with a white shadow when disabled).
void DesenharGlifoFechar(HDC dc, const RECT& onde, bool habilitado, UINT dpi) {
  const int espessura = Escalar(2, dpi);
  const int margem = Escalar(3, dpi);
  auto cruz = [&](COLORREF cor, int deslocamento) {
    // The pen is declared before its selection so that it outlives it.
    const Caneta caneta(CreatePen(PS_SOLID, espessura, cor));
    const Selecao selecao(dc, caneta.Get());
    const int l = onde.left + margem + deslocamento, t = onde.top + margem + deslocamento;
    const int r = onde.right - margem + deslocamento, b = onde.bottom - margem + deslocamento;
    MoveToEx(dc, l, t, nullptr);
    LineTo(dc, r, b);
    // LineTo leaves out its end point. With l = 3 and r = 13 the first stroke runs over x 3 to 12,
    // so the second starts at 12 and aims at 2 to cover the same columns.
    MoveToEx(dc, r - 1, t, nullptr);
    LineTo(dc, l - 1, b);
  };
  if (habilitado) {
    cruz(RGB(128, 0, 0), 0);
  } else {
    // The white shadow goes first, one pixel right and down, so that the grey cross lies over it.
    cruz(RGB(255, 255, 255), 1);
    cruz(RGB(128, 128, 128), 0);
  }
}

}  // namespace

HWND CriarPainel(HWND pai, int id, CorDoTexto cor) {
  HINSTANCE instancia = GetModuleHandleW(nullptr);
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = ProcedimentoPainel;
  classe.cbWndExtra = 2 * sizeof(LONG_PTR);  // kSlotFonte, kSlotCor
  classe.hInstance = instancia;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  classe.lpszClassName = kClassePainel;
  RegistrarClasseUmaVez(classe);
  HWND painel =
      CreateWindowExW(WS_EX_CONTROLPARENT, kClassePainel, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                      pai, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instancia, nullptr);
  // Set after creation, so the slot is still zero during the creation messages. A failed creation
  // returns null to the caller.
  if (painel != nullptr) SetWindowLongPtrW(painel, kSlotCor, static_cast<LONG_PTR>(cor));
  return painel;
}

// Valid only for windows made by CriarPainel, as other classes do not have this slot.
CorDoTexto CorDoPainel(HWND painel) {
  return static_cast<CorDoTexto>(GetWindowLongPtrW(painel, kSlotCor));
}

// Draws everything from the background up: the frame, the caption, the glyph below it and last the
// focus rectangle.
void DesenharBotao(const DRAWITEMSTRUCT& item, GlifoBotao glifo, UINT dpi) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool pressionado = (item.itemState & ODS_SELECTED) != 0;
  const bool habilitado = (item.itemState & ODS_DISABLED) == 0;
  const bool foco = (item.itemState & ODS_FOCUS) != 0;

  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressionado ? DFCS_PUSHED : 0));
  const int deslocamento = pressionado ? 1 : 0;

  const int ladoGlifo =
      Escalar(glifo == GlifoBotao::Confirmar ? janelas::kLadoGlifo : kLadoFechar, dpi);
  const std::wstring texto = TextoDaJanela(item.hwndItem);
  // Held in an optional so that the font can be deselected before the glyph is drawn, not only at
  // the end of the function.
  std::optional<Selecao> fonte(
      std::in_place, dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(habilitado ? COLOR_BTNTEXT : COLOR_GRAYTEXT));

  // The caption's height, wrapped to the button's width; caption and glyph centred together.
  RECT areaTexto = r;
  InflateRect(&areaTexto, -Escalar(kMargemTexto, dpi), 0);
  RECT medida = areaTexto;
  // DT_CALCRECT draws nothing and only adjusts medida, a copy, so areaTexto keeps the full width
  // for centring.
  DrawTextW(dc, texto.c_str(), static_cast<int>(texto.size()), &medida,
            DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  const int alturaTexto = medida.bottom - medida.top;
  const int espaco = Escalar(kEspacoGlifo, dpi);
  const int total = alturaTexto + espaco + ladoGlifo;
  // At 96 DPI, a 60 pixel high button with a 13 pixel caption and the close glyph has total = 13 +
  // 4 + 16 = 33 and topo = 13 from its upper edge; the glyph then spans 30 to 46. Pressed, all of
  // it moves down by one.
  const int topo = r.top + ((r.bottom - r.top) - total) / 2 + deslocamento;
  areaTexto.top = topo;
  areaTexto.bottom = topo + alturaTexto;
  // Only sideways, since topo already includes the downward shift.
  OffsetRect(&areaTexto, deslocamento, 0);
  DrawTextW(dc, texto.c_str(), static_cast<int>(texto.size()), &areaTexto,
            DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  fonte.reset();

  RECT areaGlifo;
  areaGlifo.left = r.left + ((r.right - r.left) - ladoGlifo) / 2 + deslocamento;
  areaGlifo.top = topo + alturaTexto + espaco;
  areaGlifo.right = areaGlifo.left + ladoGlifo;
  areaGlifo.bottom = areaGlifo.top + ladoGlifo;
  if (glifo == GlifoBotao::Confirmar) {
    DesenharGlifoConfirmar(dc, areaGlifo, habilitado);
  } else {
    DesenharGlifoFechar(dc, areaGlifo, habilitado, dpi);
  }

  // ODS_NOFOCUSRECT is set while Windows hides the keyboard cues.
  if (foco && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT f = r;
    InflateRect(&f, -Escalar(3, dpi), -Escalar(3, dpi));
    DrawFocusRect(dc, &f);
  }
}

}  // namespace atualizador::win
