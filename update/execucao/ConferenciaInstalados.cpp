/*
 * Hashes the files already installed and sorts them against a manifest. ArquivosDoPlano flattens
 * the plan into a list, LerInstalados turns that list into a map of sizes and digests, and
 * Conferir looks the same plan up in that map. The two sides meet only through the key from
 * RelativoNoPlano, so both must build it alike. A file that could not be read has no entry and so
 * can never land in `iguais`.
 */
#include "ConferenciaInstalados.h"

#include <exception>
#include <thread>

#include "Download.h"
#include "PastaDoAtualizador.h"
#include "Texto.h"
#include "VerificacaoManifesto.h"

namespace atualizador {

std::optional<Manifesto> LerManifestoInstalado(const PastaSemLigacao& apoio,
                                               RegistroAtualizacao& registro) {
  std::error_code ec;
  const auto texto =
      apoio.LerTexto(kManifestoInstalado, static_cast<std::size_t>(kTamanhoMaximoManifesto), ec);
  // An error means something unusable sits under that name, so it is removed and logged. No text
  // and no error passes silently below.
  if (ec) {
    apoio.Remover(kManifestoInstalado);
    registro.Linha(std::string("registro \"") + kManifestoInstalado +
                   "\" posto de lado: " + MotivoPostoDeLado(ec));
    return std::nullopt;
  }
  if (!texto) return std::nullopt;
  // A record that reads but does not parse also counts as none, yet it stays on disk and nothing
  // is logged.
  try {
    return LerManifesto(*texto);
  } catch (...) {
    return std::nullopt;
  }
}

void GravarManifestoInstalado(const PastaSemLigacao& apoio, const Manifesto& manifesto) {
  // Failure is ignored on purpose: Conferir decides `iguais` from the signed manifest alone, and
  // the record only helps it fill `alterados`.
  try {
    std::error_code ec;
    apoio.GravarTexto(kManifestoInstalado, EscreverManifesto(manifesto), ec, 0644);
  } catch (...) {
  }
}

std::vector<ArquivoDoPlano> ArquivosDoPlano(const std::vector<GrupoDownload>& plano,
                                            const PastasDaExecucao& pastas) {
  std::vector<ArquivoDoPlano> r;
  for (const GrupoDownload& grupo : plano) {
    const PastaSemLigacao* pasta = pastas.Aberta(grupo.subdiretorio);
    if (pasta == nullptr) continue;
    for (const char* nome : grupo.nomes) {
      // The folder pointer is borrowed from `pastas`, which must outlive the list.
      r.push_back({RelativoNoPlano(grupo, nome), pasta, CaminhoDeUtf8(nome)});
    }
  }
  return r;
}

std::map<std::string, Instalado> LerInstalados(const std::vector<ArquivoDoPlano>& arquivos,
                                               const std::atomic<bool>& parar,
                                               const std::atomic<bool>* cancelar) noexcept {
  std::map<std::string, Instalado> r;
  try {
    // One slot per file: fetch_add gives each index to one thread, so the slots need no lock. The
    // map is filled only after both threads are done.
    std::vector<std::optional<Instalado>> lidos(arquivos.size());
    std::atomic<std::size_t> proximo{0};
    std::atomic<bool> falhou{false};
    auto ler = [&]() noexcept {
      try {
        for (;;) {
          if (parar.load() || (cancelar != nullptr && cancelar->load()) || falhou.load()) return;
          const std::size_t i = proximo.fetch_add(1);
          if (i >= arquivos.size()) return;
          const ArquivoDoPlano& a = arquivos[i];
          std::error_code ec;
          ArquivoAberto arquivo = a.pasta->AbrirLeitura(a.nome, ec);
          if (!arquivo) continue;
          std::int64_t tamanho = 0;
          const auto digesto = CalcularSha256DoArquivo(arquivo, &tamanho, &parar);
          if (digesto) lidos[i] = Instalado{tamanho, *digesto};
        }
      } catch (...) {
        falhou.store(true);
      }
    };
    {
      // The jthread joins at the end of this block, before `falhou` and `lidos` are read.
      std::jthread outro(ler);
      ler();
    }
    if (falhou.load()) return {};  // nothing counts as checked: every file is asked for
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
      if (lidos[i]) r[arquivos[i].relativo] = *lidos[i];
    }
  } catch (...) {
    r.clear();  // nothing counts as checked: every file is asked for
  }
  return r;
}

Conferencia Conferir(const std::map<std::string, Instalado>& instalados, const Manifesto& manifesto,
                     const std::optional<Manifesto>& anterior,
                     const std::vector<GrupoDownload>& plano) {
  Conferencia c;
  for (const GrupoDownload& grupo : plano) {
    for (const char* nome : grupo.nomes) {
      const std::string relativo = RelativoNoPlano(grupo, nome);
      const auto lido = instalados.find(relativo);
      if (lido == instalados.end()) continue;
      const Instalado& i = lido->second;
      const std::string caminho = CaminhoNoManifesto(grupo.remoto, nome);
      const ArquivoManifesto* esperado = manifesto.Procurar(caminho);
      if (esperado == nullptr) continue;
      c.bytesConferidos += i.tamanho;
      if (i.tamanho == esperado->Tamanho && i.digesto == esperado->Sha256) {
        c.iguais.insert(relativo);
        if (relativo == kExecutavel) c.executavelIgual = true;
        continue;
      }
      c.diferentes[relativo] = i.digesto;
      const ArquivoManifesto* antes = anterior ? anterior->Procurar(caminho) : nullptr;
      // Without an earlier record an old version cannot be told from a changed file, so it goes to
      // `diferentes` only. With installed digest A and listed digest B, an earlier A means merely
      // outdated, while an earlier C adds the file to `alterados`.
      if (antes != nullptr && !(i.tamanho == antes->Tamanho && i.digesto == antes->Sha256)) {
        c.alterados.insert(relativo);
      }
    }
  }
  return c;
}

}  // namespace atualizador
