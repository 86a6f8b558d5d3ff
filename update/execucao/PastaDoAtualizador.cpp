/*
 * Spells the names the updater keeps for each installed file and opens the folder that holds them.
 * The opening works on the install directory's handle: a folder found there that fails
 * DaContaAtual is closed, renamed aside and looked for again, so a caller receives either one that
 * passed the check or a closed one.
 */
#include "PastaDoAtualizador.h"

#include <random>

#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

fs::path ArquivosDoAtualizador(const fs::path& instalacao, const std::string& relativo) {
  std::string nome;
  for (const char c : relativo) {
    if (c == '%') {
      // "%" is spelled too, or "a%2Fb" and "a/b" would both become "a%2Fb"; the first becomes
      // "a%252Fb" instead.
      nome += "%25";
    } else if (c == '/') {
      nome += "%2F";
    } else if (c == '\\') {
      nome += "%5C";
    } else {
      nome += c;
    }
  }
  return instalacao / kPastaAtualizador / CaminhoDeUtf8(nome);
}

fs::path NomeNoPreparo(const std::string& relativo) {
  return ArquivosDoAtualizador({}, relativo).filename();
}

std::string MotivoPostoDeLado(const std::error_code& ec) {
  if (ec == std::errc::file_too_large) return "grande demais";
  if (ec == std::errc::not_supported) return "não é um arquivo comum";
  return "ilegível";
}

PastaSemLigacao AbrirPastaDoAtualizador(const PastaSemLigacao& instalacao, bool criar,
                                        std::error_code& ec, std::string& aviso) {
  // The pass after a rename makes the new folder; three passes bound the work when a foreign one
  // keeps coming back.
  for (int tentativa = 0; tentativa < 3; ++tentativa) {
    PastaSemLigacao apoio = instalacao.Subpasta(kPastaAtualizador, criar, ec, 0755);
    if (!apoio || apoio.DaContaAtual()) return apoio;
    apoio.Fechar();
    std::random_device rd;
    const fs::path deLado = CaminhoDeUtf8(std::string(kPastaAtualizador) + ".alheia." +
                                          std::to_string(rd() % 1000000000u));
    if (!instalacao.Renomear(kPastaAtualizador, instalacao, deLado, ec)) return {};
    instalacao.Sincronizar();
    aviso = "pasta \"" + std::string(kPastaAtualizador) +
            "\" de outro usuário, ou gravável por outros, posta de lado como \"" +
            Utf8DeCaminho(deLado) + "\" e criada de novo";
    if (!criar) return {};
  }
  ec = std::make_error_code(std::errc::permission_denied);
  return {};
}

}  // namespace atualizador
