// Access rights of files for the Windows tests: whether they run under Wine, the DACL set on a
// path from SDDL text, and this process's user as SDDL text.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Texto.h"

namespace atualizador::teste {

// Wine keeps no DACL of its own for a file: it derives one from the file's Unix mode.
inline bool NoWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sets a DACL given in SDDL ("D:P(A;;FA;;;WD)") on a file or directory.
inline void DefinirDacl(const std::filesystem::path& caminho, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descritor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                   &descritor, nullptr));
  BOOL presente = FALSE, padrao = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descritor, &presente, &acl, &padrao));
  std::wstring nome = caminho.wstring();
  const DWORD erro = SetNamedSecurityInfoW(
      nome.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl, nullptr);
  LocalFree(descritor);
  ASSERT_EQ(erro, static_cast<DWORD>(ERROR_SUCCESS));
}

// The SID of this process's user, as SDDL text (S-1-5-...).
inline std::string UsuarioAtual() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<unsigned char> buffer(256);
  DWORD tamanho = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &tamanho));
  CloseHandle(token);
  wchar_t* texto = nullptr;
  EXPECT_TRUE(
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &texto));
  const std::wstring w(texto);
  LocalFree(texto);
  return Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
}

}  // namespace atualizador::teste
