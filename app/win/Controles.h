// The two kinds of control that the windows need beyond the system's: a panel (window class
// "TPanel") with a one-pixel raised bevel whose window text is drawn centred behind its child
// controls, and the drawing of the owner-drawn glyph buttons (system BUTTON controls, so that
// screen readers and UI automation read their captions).
#pragma once

#include <windows.h>

namespace atualizador::win {

inline constexpr const wchar_t* kClassePainel = L"TPanel";

// The colour of a panel's caption.
enum class CorDoTexto { Janela, Marinho };

// Creates a panel, a child of `pai` with the control id `id`, and registers its class the first
// time. A panel passes the notifications of its children (commands, drawing, colours) on to its
// parent, so that the window handles them all; it takes part in keyboard navigation
// (WS_EX_CONTROLPARENT). The font of its caption: WM_SETFONT.
HWND CriarPainel(HWND pai, int id, CorDoTexto cor);
// The colour a panel draws its caption in.
CorDoTexto CorDoPainel(HWND painel);

// The glyph of a button.
enum class GlifoBotao { Confirmar, Fechar };

// Draws an owner-drawn button: the face, the caption word-wrapped at the top, the glyph under
// it (its disabled image when the button is), the focus rectangle.
void DesenharBotao(const DRAWITEMSTRUCT& item, GlifoBotao glifo, UINT dpi);

}  // namespace atualizador::win
