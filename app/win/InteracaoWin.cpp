#include "InteracaoWin.h"

#include "Janelas.h"
#include "Principal.h"
#include "Win32.h"

namespace atualizador::win {
namespace {

bool saidaPedida = false;
int codigoSaida = 0;

// The text as a box shows it: each line joined by CR on a line of its own.
std::wstring TextoExibido(const std::string& texto) {
  std::wstring t = W(texto);
  std::wstring exibido;
  exibido.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == L'\r') {
      if (i + 1 < t.size() && t[i + 1] == L'\n') ++i;
      exibido += L'\n';
    } else {
      exibido += t[i];
    }
  }
  return exibido;
}

}  // namespace

void DespacharMensagem(MSG& mensagem) {
  if (mensagem.message == WM_QUIT) {
    saidaPedida = true;
    codigoSaida = static_cast<int>(mensagem.wParam);
    return;
  }
  HWND topo = mensagem.hwnd != nullptr ? GetAncestor(mensagem.hwnd, GA_ROOT) : nullptr;
  if (topo != nullptr) {
    if (TForm1::PreTraduzir(topo, mensagem)) return;
    if (IsDialogMessageW(topo, &mensagem)) return;
  }
  TranslateMessage(&mensagem);
  DispatchMessageW(&mensagem);
}

bool SaidaPedida(int& codigo) {
  codigo = codigoSaida;
  return saidaPedida;
}

InteracaoWin::InteracaoWin(TForm1& janela)
    : janela_(janela), despertar_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

InteracaoWin::~InteracaoWin() {
  aguarde_.reset();
  if (despertar_ != nullptr) CloseHandle(despertar_);
}

int InteracaoWin::MostrarDialogo(Tipo tipo, const std::string& texto) {
  UINT estilo = MB_OK;
  const wchar_t* titulo = L"Atualizador";
  switch (tipo) {
    case Tipo::Erro:
      estilo = MB_OK | MB_ICONERROR;
      titulo = L"Erro";
      break;
    case Tipo::Confirmacao:
      estilo = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1;
      titulo = L"Confirmação";
      break;
    case Tipo::Mensagem:
      estilo = MB_OK;
      break;
    case Tipo::Excecao:
      estilo = MB_OK | MB_ICONERROR;
      break;
  }
  // Owned by the window on top: the wait window while a run shows it (an owned window is always
  // above its owner, so the on-top wait window never hides the box), else the main window. Both
  // are disabled while the box is up, as for any modal box of the program.
  HWND principal = janela_.Janela();
  HWND aguarde = aguarde_ ? aguarde_->Janela() : nullptr;
  HWND dono = aguarde != nullptr ? aguarde : principal;
  const bool desabilitarPrincipal =
      dono != principal && principal != nullptr && IsWindowEnabled(principal);
  if (desabilitarPrincipal) EnableWindow(principal, FALSE);
  const int resposta =
      MessageBoxW(dono, TextoExibido(texto).c_str(), titulo, estilo | MB_SETFOREGROUND);
  if (desabilitarPrincipal && IsWindow(principal)) EnableWindow(principal, TRUE);
  return resposta;
}

void InteracaoWin::Erro(const std::string& texto) {
  MostrarDialogo(Tipo::Erro, texto);
}

bool InteracaoWin::Confirmar(const std::string& texto) {
  return MostrarDialogo(Tipo::Confirmacao, texto) == IDYES;
}

void InteracaoWin::Mensagem(const std::string& texto) {
  MostrarDialogo(Tipo::Mensagem, texto);
}

void InteracaoWin::Excecao(const std::string& texto) {
  MostrarDialogo(Tipo::Excecao, texto);
}

void InteracaoWin::Beep() {
  MessageBeep(0);
}

void InteracaoWin::ProcessarEventos() {
  MSG m;
  while (!saidaPedida && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DespacharMensagem(m);
}

void InteracaoWin::ProcessarEventosAte(const std::function<bool()>& pronto) {
  // Sleeps until a message comes or another thread calls Despertar; MWMO_INPUTAVAILABLE also
  // wakes for messages that an earlier peek saw but left in the queue.
  while (!pronto()) {
    MsgWaitForMultipleObjectsEx(1, &despertar_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    ProcessarEventos();
  }
}

void InteracaoWin::Despertar() {
  SetEvent(despertar_);
}

void InteracaoWin::InicioExecucao(int) {
  janela_.HabilitarBotoesExecucao(false);
  FecharAguarde();
  aguarde_ = std::make_unique<TFrmAguarde>(janela_.Janela());
  aguarde_->Prender(true);
  aguarde_->Mostrar();
}

void InteracaoWin::BuscandoManifesto(const std::string& arquivo) {
  if (!aguarde_) return;
  aguarde_->DefinirArquivo(W(arquivo.empty() ? std::string(janelas::kTextoAguarde) : arquivo));
}

void InteracaoWin::ConferindoArquivos(bool emCurso) {
  janela_.DefinirStatus(emCurso ? W(kTextoConferindoArquivos) : std::wstring());
}

void InteracaoWin::ExcluindoExecutavel(bool emCurso) {
  janela_.DefinirStatus(emCurso ? W(kTextoExcluindoExecutavel) : std::wstring());
}

void InteracaoWin::InicioArquivo(const ArquivoEmCurso& arquivo) {
  if (aguarde_) aguarde_->DefinirArquivo(W(arquivo.nome));
}

void InteracaoWin::FimDownloads() {
  FecharAguarde();
  janela_.DefinirStatus(std::wstring());
}

void InteracaoWin::FimExecucao(ResultadoAtualizacao resultado) {
  FecharAguarde();
  janela_.HabilitarBotoesExecucao(true);
  if (resultado == ResultadoAtualizacao::DiretorioInvalido) {
    janela_.FocarDiretorio();
  } else if (resultado == ResultadoAtualizacao::Sucesso ||
             resultado == ResultadoAtualizacao::Cancelada) {
    janela_.FecharAposTratador();
  }
}

void InteracaoWin::FecharAguarde() {
  aguarde_.reset();
}

}  // namespace atualizador::win
