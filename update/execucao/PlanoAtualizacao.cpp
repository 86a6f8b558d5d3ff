/*
 * Holds the fixed table of what a run can fetch and derives the rest from it: the plan for the
 * chosen options, the number of downloads, a file's relative path and a text listing.
 * PlanoAtualizacao copies the matching rows in table order, and that order matters, since
 * exigeSucesso looks back at the groups before. The rows keep spans over the name arrays here,
 * which live as long as the program, so a copied row stays valid.
 */
#include "PlanoAtualizacao.h"

#include <array>

namespace atualizador {

const char* const kExecutavel = "REZERODuzozi.exe";
const char* const kExecutavelWhatsApp = "ZODEZEVavodEze.exe";
const char* const kCaptura = "amcap.exe";

namespace {

const std::array<const char*, 1> aExecutavel = {kExecutavel};
const std::array<const char*, 1> aExecutavelWhatsApp = {kExecutavelWhatsApp};
const std::array<const char*, 1> aCaptura = {kCaptura};

// Used by two groups, for the install directory and for WhatsApp, so the same five names are
// planned twice when both options are on.
const std::array<const char*, 5> aArquivosDLL = {"dbxdrivers.ini", "dbxconnections.ini",
                                                 "dbxmys.dll", "libmysql.dll", "libeay32.dll"};

// The size must match the names: with fewer names than the size the rest would be null pointers,
// which the loops over a group would take as names; with more the code does not compile.
const std::array<const char*, 12> aArquivosRelease = {"cef_sandbox.lib",
                                                      "chrome_elf.dll",
                                                      "d3dcompiler_47.dll",
                                                      "libcef.dll",
                                                      "libcef.lib",
                                                      "libEGL.dll",
                                                      "libGLESv2.dll",
                                                      "snapshot_blob.bin",
                                                      "v8_context_snapshot.bin",
                                                      "vk_swiftshader.dll",
                                                      "vk_swiftshader_icd.json",
                                                      "vulkan-1.dll"};

const std::array<const char*, 5> aArquivosResources = {"chrome_100_percent.pak",
                                                       "chrome_200_percent.pak", "icudtl.dat",
                                                       "Resiurces.txt", "resources.pak"};

const std::array<const char*, 55> aArquivosLocales = {
    "af.pak", "am.pak",  "ar.pak",    "bg.pak",    "bn.pak",     "ca.pak",    "cs.pak",    "da.pak",
    "de.pak", "el.pak",  "en-GB.pak", "en-US.pak", "es-419.pak", "es.pak",    "et.pak",    "fa.pak",
    "fi.pak", "fil.pak", "fr.pak",    "gu.pak",    "he.pak",     "hi.pak",    "hr.pak",    "hu.pak",
    "id.pak", "it.pak",  "ja.pak",    "kn.pak",    "ko.pak",     "lt.pak",    "lv.pak",    "ml.pak",
    "mr.pak", "ms.pak",  "nb.pak",    "nl.pak",    "pl.pak",     "pt-BR.pak", "pt-PT.pak", "ro.pak",
    "ru.pak", "sk.pak",  "sl.pak",    "sr.pak",    "sv.pak",     "sw.pak",    "ta.pak",    "te.pak",
    "th.pak", "tr.pak",  "uk.pak",    "ur.pak",    "vi.pak",     "zh-CN.pak", "zh-TW.pak"};

// The driver list stops at its first failure, and the capture tool is fetched all the same. The
// module's executable is fetched whatever came before; the rest of the module only while the run
// has had no failure, each list stopping at its first one.
const std::array<GrupoDownload, 8> kGrupos = {{
    {"/download/vadadi", "", aExecutavel, OpcaoGrupo::Sempre, false, false},
    {"/download/dll", "", aArquivosDLL, OpcaoGrupo::Dlls, false, true},
    {"/download", "", aCaptura, OpcaoGrupo::Dlls, false, false},
    {"/download/vadadi", "WhatsApp", aExecutavelWhatsApp, OpcaoGrupo::WhatsApp, false, false},
    {"/download/dll", "WhatsApp", aArquivosDLL, OpcaoGrupo::WhatsApp, true, true},
    {"/download/zapruntime/Release", "WhatsApp", aArquivosRelease, OpcaoGrupo::WhatsApp, true,
     true},
    {"/download/zapruntime/Resources", "WhatsApp", aArquivosResources, OpcaoGrupo::WhatsApp, true,
     true},
    {"/download/zapruntime/Resources/locales", "WhatsApp/locales", aArquivosLocales,
     OpcaoGrupo::WhatsApp, true, true},
}};

}  // namespace

std::span<const GrupoDownload> GruposDownload() {
  return kGrupos;
}

// The Sempre group is in each plan: with both options off the plan is the executable alone.
std::vector<GrupoDownload> PlanoAtualizacao(bool atualizaDlls, bool whatsApp) {
  std::vector<GrupoDownload> plano;
  for (const GrupoDownload& g : kGrupos) {
    if (g.opcao == OpcaoGrupo::Sempre || (g.opcao == OpcaoGrupo::Dlls && atualizaDlls) ||
        (g.opcao == OpcaoGrupo::WhatsApp && whatsApp)) {
      plano.push_back(g);
    }
  }
  return plano;
}

// The "/" is the same on every platform, because this string is also what ArquivosDoAtualizador
// spells as a single name.
std::string RelativoNoPlano(const GrupoDownload& grupo, const char* nome) {
  std::string relativo = grupo.subdiretorio;
  return relativo + (relativo.empty() ? "" : "/") + nome;
}

// Adds the group sizes: 1 with no option, 1 + 5 + 1 = 7 with the DLLs, 1 + 1 + 5 + 12 + 5 + 55 =
// 79 with WhatsApp, 85 with both.
int DownloadsPlanejados(std::span<const GrupoDownload> plano) {
  int n = 0;
  for (const GrupoDownload& g : plano) n += static_cast<int>(g.nomes.size());
  return n;
}

// Every line ends in a newline, the last one too, and a file of the install directory has an empty
// third field: "/download|amcap.exe|".
std::string DescreverPlano(std::span<const GrupoDownload> plano) {
  std::string r;
  for (const GrupoDownload& g : plano) {
    for (const char* nome : g.nomes) {
      r += g.remoto;
      r += '|';
      r += nome;
      r += '|';
      r += g.subdiretorio;
      r += '\n';
    }
  }
  return r;
}

}  // namespace atualizador
