// Puts a PEM certificate into, or takes it out of, the Windows "Trusted Root Certification
// Authorities" store of the machine (under Wine: of the test prefix), for the tests of TLS
// verification against the system store:
//   ca_raiz_windows.exe --instalar CA.pem | --remover CA.pem
// Exit code 0 on success.
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fwprintf(stderr, L"uso: ca_raiz_windows --instalar|--remover CA.pem\n");
    return 2;
  }
  const bool instalar = std::wcscmp(argv[1], L"--instalar") == 0;
  std::FILE* f = _wfopen(argv[2], L"rb");
  if (f == nullptr) return 1;
  std::vector<char> pem(1 << 16);
  pem.resize(std::fread(pem.data(), 1, pem.size(), f));
  std::fclose(f);
  DWORD tamanho = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &tamanho, nullptr, nullptr)) {
    return 1;
  }
  std::vector<BYTE> der(tamanho);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &tamanho, nullptr, nullptr)) {
    return 1;
  }
  HCERTSTORE raiz =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (raiz == nullptr) return 1;
  PCCERT_CONTEXT certificado = nullptr;
  bool ok = CertAddEncodedCertificateToStore(raiz, X509_ASN_ENCODING, der.data(), tamanho,
                                             CERT_STORE_ADD_REPLACE_EXISTING, &certificado) != 0;
  if (ok && !instalar)
    ok = CertDeleteCertificateFromStore(certificado) != 0;
  else if (certificado != nullptr)
    CertFreeCertificateContext(certificado);
  CertCloseStore(raiz, 0);
  return ok ? 0 : 1;
}
