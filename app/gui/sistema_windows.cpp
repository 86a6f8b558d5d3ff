#include <objbase.h>
#include <windows.h>

#include "Sistema.h"

namespace atualizador::gui {

void BeepPadrao() {
  MessageBeep(0);
}

ApartamentoCom::ApartamentoCom() {
  const HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE: already initialised on this thread as an apartment of the same kind; the call still
  // has to be balanced.
  iniciado_ = SUCCEEDED(r);
}

ApartamentoCom::~ApartamentoCom() {
  if (iniciado_) CoUninitialize();
}

}  // namespace atualizador::gui
