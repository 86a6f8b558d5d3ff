// The MySQL client library on Windows, loaded when the first connection is made: libmariadb.dll,
// else libmysql.dll, looked for beside the program, then in the install directory (where the
// update run's driver files put libmysql.dll), then on the system's search path. The mysql_*
// functions that the connection layer calls are defined here and forward to the library, so
// the program starts, and does everything else, without it.
//
// A function the connection layer starts to use is one line of ATUALIZADOR_FUNCOES_MYSQL.
#include <mysql.h>
#include <windows.h>

#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ConexaoMySQL.h"
#include "Configuracao.h"
#include "Plataforma.h"
#include "Texto.h"

// Return type, name, parameters, arguments. The declarations are Connector/C's (mysql.h).
// mysql_optionsv, mysql_fetch_fields and mysql_free_result are written out below.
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
  decltype(&::mysql_free_result) mysql_free_result = nullptr;
  // MariaDB's only; libmysql.dll has mysql_options alone.
  decltype(&::mysql_optionsv) mysql_optionsv = nullptr;
};

const wchar_t* const kBibliotecas[] = {L"libmariadb.dll", L"libmysql.dll"};

HMODULE Procurar(std::string& ondeProcurei) {
  std::vector<std::filesystem::path> diretorios;
  if (const auto exe = DiretorioDoExecutavel(); !exe.empty()) diretorios.push_back(exe);
  try {
    const std::string instalacao = Configuracao::Carregar().DiretorioInstalacao;
    if (!instalacao.empty()) diretorios.push_back(CaminhoDeUtf8(instalacao));
  } catch (const ErroConfiguracao&) {
    // Without readable settings there is no install directory to look in.
  }
  for (const auto& d : diretorios) {
    ondeProcurei += "\"" + Utf8DeCaminho(d) + "\", ";
    for (const wchar_t* nome : kBibliotecas) {
      const std::wstring caminho = (d / nome).wstring();
      if (HMODULE h = LoadLibraryExW(caminho.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        return h;
      }
    }
  }
  ondeProcurei += "no caminho de busca do sistema";
  for (const wchar_t* nome : kBibliotecas) {
    if (HMODULE h = LoadLibraryW(nome)) return h;
  }
  return nullptr;
}

template <typename F>
void Resolver(HMODULE h, const char* nome, F& f) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h, nome)));
}

// Loads the library on first use; throws ErroBancoDados when none is found or it lacks one of
// the functions. A later call tries again, so a library put in place meanwhile is found.
const ClienteMySQL& Cliente() {
  static std::mutex mutex;
  static ClienteMySQL cliente;
  static bool carregado = false;
  std::lock_guard lock(mutex);
  if (carregado) return cliente;
  std::string ondeProcurei;
  const HMODULE h = Procurar(ondeProcurei);
  if (h == nullptr) {
    throw ErroBancoDados(
        "Biblioteca cliente do MySQL não encontrada: procurei libmariadb.dll e libmysql.dll em " +
        ondeProcurei + ".");
  }
  ClienteMySQL c;
  std::string faltando;
#define ATUALIZADOR_RESOLVER(tipo, nome, parametros, argumentos) \
  Resolver(h, #nome, c.nome);                                    \
  if (c.nome == nullptr) faltando += std::string(faltando.empty() ? "" : ", ") + #nome;
  ATUALIZADOR_FUNCOES_MYSQL(ATUALIZADOR_RESOLVER)
#undef ATUALIZADOR_RESOLVER
  Resolver(h, "mysql_free_result", c.mysql_free_result);
  if (c.mysql_free_result == nullptr) faltando += ", mysql_free_result";
  Resolver(h, "mysql_optionsv", c.mysql_optionsv);
  if (!faltando.empty()) {
    FreeLibrary(h);
    throw ErroBancoDados(
        "A biblioteca cliente do MySQL encontrada não tem as funções: " + faltando + ".");
  }
  cliente = c;
  carregado = true;
  return cliente;
}

// The column descriptions in this header's layout, which libmysql.dll's does not share: built
// from the names of mysql_fetch_field_direct (the first member in every version), per result.
std::mutex mutexCampos;
std::map<MYSQL_RES*, std::vector<MYSQL_FIELD>> campos;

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
  const auto& c = atualizador::Cliente();
  return c.mysql_optionsv != nullptr ? c.mysql_optionsv(m, opcao, valor)
                                     : c.mysql_options(m, opcao, valor);
}

MYSQL_FIELD* STDCALL mysql_fetch_fields(MYSQL_RES* r) {
  const auto& c = atualizador::Cliente();
  const unsigned n = c.mysql_num_fields(r);
  std::vector<MYSQL_FIELD> lista(n);
  for (unsigned i = 0; i < n; ++i) {
    const MYSQL_FIELD* f = c.mysql_fetch_field_direct(r, i);
    lista[i].name = f != nullptr ? f->name : const_cast<char*>("");
  }
  std::lock_guard lock(atualizador::mutexCampos);
  auto& guardada = atualizador::campos[r];
  guardada = std::move(lista);
  return guardada.data();
}

void STDCALL mysql_free_result(MYSQL_RES* r) {
  {
    std::lock_guard lock(atualizador::mutexCampos);
    atualizador::campos.erase(r);
  }
  atualizador::Cliente().mysql_free_result(r);
}
