// Desktop shortcuts on Windows, read back through the shell link object.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "Atalhos.h"
#include "Texto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

std::string Estreito(const wchar_t* w) {
  const std::wstring s(w);
  return Utf16ParaUtf8(std::u16string(s.begin(), s.end()));
}

struct Lido {
  std::string destino;
  std::string trabalho;
};

Lido LerAtalho(const fs::path& arquivo) {
  IShellLinkW* link = nullptr;
  EXPECT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IShellLinkW, reinterpret_cast<void**>(&link)));
  if (link == nullptr) return {};
  IPersistFile* persistente = nullptr;
  Lido lido;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persistente)))) {
    EXPECT_HRESULT_SUCCEEDED(persistente->Load(arquivo.c_str(), STGM_READ));
    wchar_t texto[MAX_PATH] = {};
    EXPECT_HRESULT_SUCCEEDED(link->GetPath(texto, MAX_PATH, nullptr, SLGP_RAWPATH));
    lido.destino = Estreito(texto);
    texto[0] = L'\0';
    EXPECT_HRESULT_SUCCEEDED(link->GetWorkingDirectory(texto, MAX_PATH));
    lido.trabalho = Estreito(texto);
    persistente->Release();
  }
  link->Release();
  return lido;
}

class AtalhosWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(AtalhosWindows, OsTresAtalhosApontamParaOsProgramas) {
  const std::string desktop = PastaDesktop();
  ASSERT_FALSE(desktop.empty());
  const std::string instalacao = "C:\\ZELMOR Vadadi ção";
  struct Caso {
    std::string diretorio, executavel, atalho;
  };
  const Caso casos[] = {
      {instalacao, "REZERODuzozi.exe", "ZELMOR Vadadi.lnk"},
      {instalacao, "amcap.exe", "Vídeo AMCap.lnk"},
      {instalacao + "\\WhatsApp", "ZODEZEVavodEze.exe", "ZELMOR WhatsApp.lnk"},
  };
  {
    ReferenciasAtalho referencias;
    for (const auto& c : casos) CriarAtalho(referencias, c.diretorio, c.executavel, c.atalho);
  }
  for (const auto& c : casos) {
    SCOPED_TRACE(c.atalho);
    const fs::path arquivo = CaminhoDeUtf8(desktop + "\\" + c.atalho);
    ASSERT_TRUE(fs::is_regular_file(arquivo));
    const Lido lido = LerAtalho(arquivo);
    EXPECT_EQ(lido.destino, c.diretorio + "\\" + c.executavel);
    EXPECT_EQ(lido.trabalho, c.diretorio);
    fs::remove(arquivo);
  }
}

// A shortcut of the same name is replaced by the new one.
TEST_F(AtalhosWindows, SubstituiUmAtalhoDeMesmoNome) {
  const std::string desktop = PastaDesktop();
  ASSERT_FALSE(desktop.empty());
  {
    ReferenciasAtalho referencias;
    CriarAtalho(referencias, "C:\\antigo", "a.exe", "Teste Substituir.lnk");
    CriarAtalho(referencias, "C:\\novo", "b.exe", "Teste Substituir.lnk");
  }
  const fs::path arquivo = CaminhoDeUtf8(desktop + "\\Teste Substituir.lnk");
  const Lido lido = LerAtalho(arquivo);
  EXPECT_EQ(lido.destino, "C:\\novo\\b.exe");
  EXPECT_EQ(lido.trabalho, "C:\\novo");
  fs::remove(arquivo);
}

}  // namespace
}  // namespace atualizador
