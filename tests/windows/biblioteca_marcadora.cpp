// A DLL that tells when it is loaded, for the tests of where the MySQL client library is loaded
// from: on load it appends its own path and a line end to the file named by the environment
// variable ATUALIZADOR_TESTE_MARCADOR. Planted under the client library's names (libmariadb.dll,
// libmysql.dll) where the program must not look, it shows whether it was loaded; beside the
// program it plays a client library that is not MariaDB Connector/C: it exports what Oracle's
// libmysql.dll 8.0 answers for its version, and nothing of MariaDB's.
#include <windows.h>

extern "C" __declspec(dllexport) unsigned long __stdcall mysql_get_client_version() {
  return 80036;
}

extern "C" __declspec(dllexport) void* __stdcall mysql_init(void*) {
  return nullptr;
}

BOOL WINAPI DllMain(HINSTANCE instancia, DWORD motivo, LPVOID) {
  if (motivo != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marcador[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ATUALIZADOR_TESTE_MARCADOR", marcador, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  wchar_t caminho[MAX_PATH];
  const DWORD tamanho = GetModuleFileNameW(instancia, caminho, MAX_PATH);
  HANDLE h = CreateFileW(marcador, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return TRUE;
  DWORD escritos = 0;
  WriteFile(h, caminho, tamanho * sizeof(wchar_t), &escritos, nullptr);
  WriteFile(h, L"\n", sizeof(wchar_t), &escritos, nullptr);
  CloseHandle(h);
  return TRUE;
}
