// The local user who may write in the folder where the program writes a file: right after the
// program has created the file exclusively (the seam DefinirAposCriarExclusivo), a symbolic link
// to a victim file outside that folder is renamed over the file's name. A writer that reopens
// the name would write into the victim; one that renames the name over its destination would
// put the link there.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ArquivoTemporario.h"
#include "ArquivosDeTeste.h"

namespace atualizador::teste {

class LigacaoSobreOCriado {
 public:
  // Writes the victim `vitima` and installs the hook until the object goes: for the files whose
  // name ends with `terminacao` (".parcial": the temporary files of ArquivoTemporario), or all.
  explicit LigacaoSobreOCriado(std::filesystem::path vitima, std::string terminacao = {})
      : vitima_(std::move(vitima)), conteudo_("da vítima, não deve mudar\n") {
    Escrever(vitima_, conteudo_);
    DefinirAposCriarExclusivo([this, terminacao](const std::filesystem::path& criado) {
      if (!criado.filename().string().ends_with(terminacao)) return;
      std::filesystem::path ligacao = criado;
      ligacao += ".ligacao";
      std::error_code ec;
      std::filesystem::create_symlink(vitima_, ligacao, ec);
      if (!ec) std::filesystem::rename(ligacao, criado, ec);
      if (ec) {
        erros_.push_back(criado.string() + ": " + ec.message());
      } else {
        trocados_.push_back(criado);
      }
    });
  }
  ~LigacaoSobreOCriado() { DefinirAposCriarExclusivo(nullptr); }
  LigacaoSobreOCriado(const LigacaoSobreOCriado&) = delete;
  LigacaoSobreOCriado& operator=(const LigacaoSobreOCriado&) = delete;

  // The names that a link was put at, in order.
  const std::vector<std::filesystem::path>& Trocados() const { return trocados_; }
  // What went wrong in the hook (the test's own failures).
  const std::vector<std::string>& Erros() const { return erros_; }
  const std::filesystem::path& Vitima() const { return vitima_; }
  // The victim is byte for byte as it was written, and still a plain file.
  bool VitimaIntacta() const {
    return !std::filesystem::is_symlink(vitima_) && Ler(vitima_) == conteudo_;
  }

 private:
  std::filesystem::path vitima_;
  std::string conteudo_;
  std::vector<std::filesystem::path> trocados_;
  std::vector<std::string> erros_;
};

}  // namespace atualizador::teste
