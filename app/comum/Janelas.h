// The texts and the layout of the desktop program's two windows, as both front ends show them.
// Texts are UTF-8; positions are left, top, width and height in pixels at 96 DPI, within the
// parent control.
#pragma once

namespace atualizador::janelas {

struct Retangulo {
  int esquerda, topo, largura, altura;
};

// The main window.
inline constexpr const char* kTituloPrincipal = "Atualizador de Versão";
inline constexpr int kLarguraPrincipal = 457;  // client area
inline constexpr int kAlturaPrincipal = 183;
inline constexpr int kAlturaPanel2 = 65;
inline constexpr const char* kTextoLabel1 = "Diretório do sistema:";
inline constexpr const char* kTextoLabel2 =
    "Este programa exclui, quando já existir, o executável do sistema ZELMOR Vadadi, e faz "
    "upload da última versão disponibilizada pela ZELMOR";
inline constexpr const char* kTextoCheckBox1 = "Atualiza DLL\u00B4s ";  // ends with a blank
inline constexpr const char* kTextoCheckBox2 = "WhatsApp";
inline constexpr const char* kTextoCheckBox3 = "Criar Ícones";
inline constexpr const char* kTextoDownloads = "Downloads";
inline constexpr const char* kTextoFechar = "Fechar";
inline constexpr const char* kTextoCriarParametros = "Criar arquivo Parâmetros";

inline constexpr Retangulo kPanel1 = {0, 0, 457, 118};
inline constexpr Retangulo kPanel2 = {0, 118, 457, 65};
// Within Panel1 and Panel2.
inline constexpr Retangulo kLabel1 = {1, 1, 455, 13};
inline constexpr Retangulo kEditPath = {4, 17, 449, 21};
inline constexpr Retangulo kLabel2 = {26, 52, 405, 48};
inline constexpr Retangulo kCheckBox1 = {4, 7, 97, 17};
inline constexpr Retangulo kCheckBox2 = {4, 26, 97, 17};
inline constexpr Retangulo kCheckBox3 = {156, 7, 97, 17};
inline constexpr Retangulo kCriarParametros = {255, 1, 66, 63};
inline constexpr Retangulo kDownloads = {336, 1, 60, 63};
inline constexpr Retangulo kFechar = {396, 1, 60, 63};

// Fonts: pixel heights at 96 DPI.
inline constexpr int kAlturaFonte = 11;        // Tahoma, the window's
inline constexpr int kAlturaFonteLabel2 = 13;  // Tahoma bold, navy
inline constexpr int kAlturaFontePanel2 = 11;  // MS Sans Serif, navy

// The wait window.
inline constexpr const char* kTituloAguarde = "Por Favor Aguarde....";
inline constexpr const char* kTextoAguarde = "Aguarde..";
inline constexpr int kLarguraAguarde = 330;  // client area
inline constexpr int kAlturaAguarde = 43;
inline constexpr Retangulo kLabel1Aguarde = {9, 4, 3, 13};  // empty
inline constexpr Retangulo kLabelArquivo = {9, 5, 46, 13};  // its width follows its text
inline constexpr Retangulo kProgressBar1 = {9, 21, 312, 16};
// Once the run's progress is known, a line under the file's name (LabelAndamento, its width
// following its text), and the bar and the window's bottom moved down by that line.
inline constexpr Retangulo kLabelAndamento = {9, 21, 46, 13};
inline constexpr int kAlturaLinhaAndamento = 16;
inline constexpr int kIntervaloAguardeMs = 100;  // the bar's tick, while it sweeps
inline constexpr int kMaximoBarra = 100;

// The next position of the wait window's bar: one step up, 100 wraps to 0.
constexpr int ProximaPosicaoBarra(int posicao) {
  return posicao >= kMaximoBarra ? 0 : posicao + 1;
}

}  // namespace atualizador::janelas
