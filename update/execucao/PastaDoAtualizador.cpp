#include "PastaDoAtualizador.h"

#include <random>

#include "Download.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

PastaSemLigacao AbrirPastaDoAtualizador(const PastaSemLigacao& instalacao, bool criar,
                                        std::error_code& ec, std::string& aviso) {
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
