# Writes SAIDA, a header defining ATUALIZADOR_COMMIT: the short hash of the commit checked out in
# FONTE, with "-modificado" when tracked files differ from it; empty without git or outside a
# checkout. The file is written only when its text changes.
set(commit "")
find_program(GIT git)
if(GIT AND EXISTS "${FONTE}/.git")
  execute_process(COMMAND "${GIT}" -C "${FONTE}" rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    set(commit "")
  endif()
  if(commit)
    execute_process(COMMAND "${GIT}" -C "${FONTE}" update-index -q --refresh
      OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND "${GIT}" -C "${FONTE}" diff-index --quiet HEAD --
      RESULT_VARIABLE modificado OUTPUT_QUIET ERROR_QUIET)
    if(NOT modificado EQUAL 0)
      string(APPEND commit "-modificado")
    endif()
  endif()
endif()
set(texto "// Written by VersaoGit.cmake at build time.\n#define ATUALIZADOR_COMMIT \"${commit}\"\n")
set(atual "")
if(EXISTS "${SAIDA}")
  file(READ "${SAIDA}" atual)
endif()
if(NOT atual STREQUAL texto)
  file(WRITE "${SAIDA}" "${texto}")
endif()
