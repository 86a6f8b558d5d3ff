// "Criar arquivo Parâmetros": rewrites a workstation's parameters file, keeping the company and
// unit identifiers of the old file and filling in the connection values of that company's own
// database, read from the central company database (table AppEmpresa).
//
// Runs on the user-interface thread and talks to the person through its dialogs. The connection
// to the central database stays open between runs and is closed by the destructor, which also
// overwrites the command's copy of the central password (the database client keeps one of its
// own while the connection is open).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Configuracao.h"
#include "Dialogos.h"

namespace atualizador {

enum class ResultadoParametros {
  Criado,     // the new file is in place and the success message was shown
  Cancelado,  // the person answered No; nothing was touched
  Falhou,     // a failure that the command reported itself; the old file is as it was
};

// The name of the parameters file the command works on. Without an argument: the directory
// text, the separator and "Parametros.DAT". With one: the argument; when it holds no separator
// anywhere, the directory text, the separator and the argument; then ".DAT" appended when the
// argument holds no dot anywhere. The directory text is used as typed (blanks stay).
std::string NomeArquivoParametros(const std::optional<std::string>& argumento,
                                  const std::string& textoDiretorio, char separador);

class ComandoParametros {
 public:
  ComandoParametros(const Configuracao& configuracao, Dialogos& dialogos);
  ~ComandoParametros();
  ComandoParametros(const ComandoParametros&) = delete;
  ComandoParametros& operator=(const ComandoParametros&) = delete;

  // `argumento`: the first command-line argument of the process, when there is one.
  // `textoDiretorio`: the text of the install directory box, as typed (untrimmed).
  // Failures that the command does not report itself (a bad identifier in the old file, a
  // failure of the central database, a missing setting) leave it as exceptions derived from
  // std::exception whose what() is the Portuguese message for the person; the old file is then
  // as it was, and the command is ready for the next run.
  ResultadoParametros Executar(const std::optional<std::string>& argumento,
                               const std::string& textoDiretorio);

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

}  // namespace atualizador
