// The dialogs through which the commands talk to the person at the workstation.
//
// The desktop windows implement them, so do the command-line program and the tests. Texts are
// UTF-8; a message of several lines has its lines joined by CR (13). Every member runs on the
// user-interface thread and returns once the person has answered.
#pragma once

#include <string>

namespace atualizador {

class Dialogos {
 public:
  virtual ~Dialogos() = default;

  virtual void Erro(const std::string& texto) = 0;       // error icon, one OK button
  virtual bool Confirmar(const std::string& texto) = 0;  // Yes / No; true for Yes
  virtual void Mensagem(const std::string& texto) = 0;   // no icon, one OK button
  virtual void Beep() = 0;                               // the system's default beep
};

}  // namespace atualizador
