/*
 * Gives the main and nested loops one dispatch path and a shared record of WM_QUIT, which stops
 * DespacharPendentes for good once set.
 */
#include "LacoDeMensagens.h"

#include "Principal.h"

namespace atualizador::win {
namespace {

bool saidaPedida = false;
int codigoSaida = 0;

}  // namespace

void DespacharMensagem(MSG& mensagem) {
  if (mensagem.message == WM_QUIT) {
    saidaPedida = true;
    codigoSaida = static_cast<int>(mensagem.wParam);
    return;
  }
  HWND topo = mensagem.hwnd != nullptr ? GetAncestor(mensagem.hwnd, GA_ROOT) : nullptr;
  if (topo != nullptr) {
    // Goes first, since a message that IsDialogMessageW handles is not dispatched further.
    if (TForm1::PreTraduzir(topo, mensagem)) return;
    if (IsDialogMessageW(topo, &mensagem)) return;
  }
  TranslateMessage(&mensagem);
  DispatchMessageW(&mensagem);
}

void DespacharPendentes() {
  MSG m;
  while (!saidaPedida && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DespacharMensagem(m);
}

bool SaidaPedida(int& codigo) {
  // Stays 0 until a WM_QUIT has been recorded.
  codigo = codigoSaida;
  return saidaPedida;
}

}  // namespace atualizador::win
