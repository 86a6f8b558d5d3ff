// The MySQL client library on Windows: MariaDB Connector/C, libmariadb.dll, loaded when the first
// connection is made, by its full path from the program's own directory and from nowhere else
// (not the install directory, which any local user may write, not the current directory, not
// PATH), what it imports from that directory and the system directory only. It must be
// Connector/C 3, the library whose option numbers mysql.h gives: Oracle's libmysql.dll numbers
// its options differently, so a security option set through it would silently mean another one.
// The check is made right after loading, before any function of the library is called. The
// mysql_* functions that the connection layer calls are defined here and forward to the library,
// so the program starts, and does everything else, without it.
//
// A function the connection layer starts to use is one line of ATUALIZADOR_FUNCOES_MYSQL.
#include <mysql.h>
#include <windows.h>

#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "ConexaoMySQL.h"
#include "Plataforma.h"
#include "Texto.h"

// Return type, name, parameters, arguments. The declarations are Connector/C's (mysql.h).
// mysql_optionsv (variadic), mysql_fetch_fields and mysql_free_result are written out below.
#define ATUALIZADOR_FUNCOES_MYSQL(X)                                                        \
  X(MYSQL*, mysql_init, (MYSQL * m), (m))                                                   \
  X(void, mysql_close, (MYSQL * m), (m))                                                    \
  X(int, mysql_options, (MYSQL * m, enum mysql_option o, const void* a), (m, o, a))         \
  X(MYSQL*, mysql_real_connect,                                                             \
    (MYSQL * m, const char* h, const char* u, const char* s, const char* d, unsigned int p, \
     const char* so, unsigned long f),                                                      \
    (m, h, u, s, d, p, so, f))                                                              \
  X(int, mysql_ping, (MYSQL * m), (m))                                                      \
  X(unsigned long, mysql_thread_id, (MYSQL * m), (m))                                       \
  X(unsigned int, mysql_errno, (MYSQL * m), (m))                                            \
  X(const char*, mysql_error, (MYSQL * m), (m))                                             \
  X(int, mysql_real_query, (MYSQL * m, const char* q, unsigned long n), (m, q, n))          \
  X(MYSQL_RES*, mysql_store_result, (MYSQL * m), (m))                                       \
  X(unsigned int, mysql_field_count, (MYSQL * m), (m))                                      \
  X(MYSQL_ROW, mysql_fetch_row, (MYSQL_RES * r), (r))                                       \
  X(unsigned long*, mysql_fetch_lengths, (MYSQL_RES * r), (r))                              \
  X(unsigned int, mysql_num_fields, (MYSQL_RES * r), (r))                                   \
  X(void, mysql_data_seek, (MYSQL_RES * r, unsigned long long n), (r, n))                   \
  X(MYSQL_FIELD*, mysql_fetch_field_direct, (MYSQL_RES * r, unsigned int i), (r, i))

namespace atualizador {

namespace {

struct ClienteMySQL {
#define ATUALIZADOR_PONTEIRO(tipo, nome, parametros, argumentos) decltype(&::nome) nome = nullptr;
  ATUALIZADOR_FUNCOES_MYSQL(ATUALIZADOR_PONTEIRO)
#undef ATUALIZADOR_PONTEIRO
  decltype(&::mysql_optionsv) mysql_optionsv = nullptr;
  decltype(&::mysql_fetch_fields) mysql_fetch_fields = nullptr;
  decltype(&::mysql_free_result) mysql_free_result = nullptr;
};

constexpr wchar_t kBiblioteca[] = L"libmariadb.dll";

// The Connector/C versions whose option numbers are those of mysql.h: its major version.
constexpr unsigned long kVersaoMinima = 30000;
constexpr unsigned long kVersaoLimite = 40000;

template <typename F>
void Resolver(HMODULE h, const char* nome, F& f) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h, nome)));
}

std::string Versao(unsigned long v) {
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

// The library as a module of this process, checked to be Connector/C 3 before anything of it
// is called but its version. Throws ErroBancoDados.
HMODULE Carregar(const std::filesystem::path& caminho) {
  const std::string nome = Utf8DeCaminho(caminho);
  // Only this file; what it imports, from its own directory and the system's.
  HMODULE h = LoadLibraryExW(caminho.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (h == nullptr) {
    const DWORD erro = GetLastError();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(caminho, ec)) {
      throw ErroBancoDados(
          "Biblioteca cliente do MySQL não encontrada: o programa usa só o MariaDB Connector/C "
          "que o acompanha, \"" +
          nome + "\" (libmariadb.dll na pasta do programa).");
    }
    throw ErroBancoDados("Não foi possível carregar a biblioteca cliente do MySQL \"" + nome +
                         "\"" +
                         (erro == ERROR_BAD_EXE_FORMAT ? " (não é uma DLL de 64 bits)" : "") +
                         ": erro " + std::to_string(erro) + " do Windows.");
  }
  decltype(&::mysql_get_client_version) versao = nullptr;
  decltype(&::mariadb_get_infov) infoMariaDB = nullptr;
  Resolver(h, "mysql_get_client_version", versao);
  Resolver(h, "mariadb_get_infov", infoMariaDB);
  const unsigned long v = versao != nullptr ? versao() : 0;
  if (infoMariaDB == nullptr || v < kVersaoMinima || v >= kVersaoLimite) {
    FreeLibrary(h);
    throw ErroBancoDados(
        "A biblioteca \"" + nome + "\" não é o MariaDB Connector/C 3" +
        (v != 0 ? " (versão " + Versao(v) + ")" : "") +
        ": recusada, porque as opções de segurança da conexão só valem com ele. Use o "
        "libmariadb.dll que acompanha o programa.");
  }
  return h;
}

// Loads the library on first use; throws ErroBancoDados when it is missing, is not Connector/C 3
// or lacks one of the functions. A later call tries again, so a library put in place meanwhile
// is found.
const ClienteMySQL& Cliente() {
  static std::mutex mutex;
  static ClienteMySQL cliente;
  static bool carregado = false;
  std::lock_guard lock(mutex);
  if (carregado) return cliente;
  const std::filesystem::path diretorio = DiretorioDoExecutavel();
  if (diretorio.empty()) {
    throw ErroBancoDados(
        "Biblioteca cliente do MySQL não encontrada: a pasta do programa não pôde ser "
        "determinada.");
  }
  const std::filesystem::path caminho = diretorio / kBiblioteca;
  const HMODULE h = Carregar(caminho);
  ClienteMySQL c;
  std::string faltando;
#define ATUALIZADOR_RESOLVER(tipo, nome, parametros, argumentos) \
  Resolver(h, #nome, c.nome);                                    \
  if (c.nome == nullptr) faltando += std::string(faltando.empty() ? "" : ", ") + #nome;
  ATUALIZADOR_FUNCOES_MYSQL(ATUALIZADOR_RESOLVER)
  ATUALIZADOR_RESOLVER(, mysql_optionsv, , )
  ATUALIZADOR_RESOLVER(, mysql_fetch_fields, , )
  ATUALIZADOR_RESOLVER(, mysql_free_result, , )
#undef ATUALIZADOR_RESOLVER
  if (!faltando.empty()) {
    FreeLibrary(h);
    throw ErroBancoDados("A biblioteca cliente do MySQL \"" + Utf8DeCaminho(caminho) +
                         "\" não tem as funções: " + faltando + ".");
  }
  cliente = c;
  carregado = true;
  return cliente;
}

}  // namespace

}  // namespace atualizador

#define ATUALIZADOR_DEFINIR(tipo, nome, parametros, argumentos) \
  tipo STDCALL nome parametros {                                \
    return atualizador::Cliente().nome argumentos;              \
  }
ATUALIZADOR_FUNCOES_MYSQL(ATUALIZADOR_DEFINIR)
#undef ATUALIZADOR_DEFINIR

// Every use passes one pointer (or null) after the option.
int mysql_optionsv(MYSQL* m, enum mysql_option opcao, ...) {
  va_list va;
  va_start(va, opcao);
  const void* valor = va_arg(va, const void*);
  va_end(va);
  return atualizador::Cliente().mysql_optionsv(m, opcao, valor);
}

MYSQL_FIELD* STDCALL mysql_fetch_fields(MYSQL_RES* r) {
  return atualizador::Cliente().mysql_fetch_fields(r);
}

void STDCALL mysql_free_result(MYSQL_RES* r) {
  atualizador::Cliente().mysql_free_result(r);
}
