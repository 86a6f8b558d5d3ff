// The modal dialogs of the desktop program, as both front ends show them: each kind's title,
// icon and buttons, and how a message's lines are laid out.
#pragma once

#include <string>

namespace atualizador::janelas {

enum class TipoDialogo {
  Erro,         // error icon, OK
  Confirmacao,  // question, Yes / No
  Mensagem,     // no icon, OK
  Excecao,      // an exception that left a handler: error icon, OK
};

enum class IconeDialogo { Nenhum, Erro, Pergunta };

struct AparenciaDialogo {
  const char* titulo;  // UTF-8
  IconeDialogo icone;
  bool simNao;  // Yes / No with Yes the default; else OK alone
};

constexpr AparenciaDialogo Aparencia(TipoDialogo tipo) {
  switch (tipo) {
    case TipoDialogo::Erro:
      return {"Erro", IconeDialogo::Erro, false};
    case TipoDialogo::Confirmacao:
      return {"Confirmação", IconeDialogo::Pergunta, true};
    case TipoDialogo::Mensagem:
      return {"Atualizador", IconeDialogo::Nenhum, false};
    case TipoDialogo::Excecao:
      break;
  }
  return {"Atualizador", IconeDialogo::Erro, false};
}

// The text as a dialog shows it: the core joins a message's lines by CR (CR LF is taken as one
// break); each shows on a line of its own.
inline std::string TextoExibido(const std::string& texto) {
  std::string exibido;
  exibido.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\r') {
      if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      exibido += '\n';
    } else {
      exibido += texto[i];
    }
  }
  return exibido;
}

}  // namespace atualizador::janelas
