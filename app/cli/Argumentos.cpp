// The one parser of atualizador-cli's commands (Argumentos.h).
#include "Argumentos.h"

#include <algorithm>
#include <cstdio>

#include "Comandos.h"

namespace atualizador::cli {

namespace {

// The size test keeps "-" alone and the empty string out, so Ler passes both on to its positional
// branch.
bool PareceOpcao(const std::string& a) {
  return a.size() > 1 && a[0] == '-';
}

// Names match whole, with their dashes: "--dir" does not find "--diretorio". The pointer leads
// into `d.opcoes`, so it holds only while that vector lives unchanged.
const Opcao* Procurar(const DefinicaoComando& d, std::string_view nome) {
  const auto o = std::find_if(d.opcoes.begin(), d.opcoes.end(),
                              [&](const Opcao& o) { return o.nome == nome; });
  return o == d.opcoes.end() ? nullptr : &*o;
}

// The reading of one command line, argument by argument.
class Leitor {
 public:
  // Both arguments are kept by reference and must outlive the reader; AnalisarArgumentos uses it
  // as a temporary within one expression.
  Leitor(const DefinicaoComando& d, const std::vector<std::string>& args) : d_(d), args_(args) {}

  AnaliseArgumentos Ler() {
    bool opcoes = true;
    // The loop ends as soon as the result leaves Lidos, so the first error or help request stands
    // and nothing later replaces it. `i_` is a member because LerOpcao moves it past the values it
    // takes.
    for (i_ = 0; i_ < args_.size() && r_.resultado == AnaliseArgumentos::Resultado::Lidos; ++i_) {
      const std::string& a = args_[i_];
      // Only the first "--" is swallowed. With `opcoes` false a second one is an ordinary
      // positional.
      if (opcoes && a == "--") {
        opcoes = false;
      } else if (opcoes && (a == "--help" || a == "-h")) {
        r_.resultado = AnaliseArgumentos::Resultado::Ajuda;
      } else if (opcoes && PareceOpcao(a)) {
        LerOpcao(a);
      } else if (r_.argumentos.posicionais.size() < d_.posicionais.size()) {
        r_.argumentos.posicionais.push_back(a);
      } else {
        Erro("Argumento a mais: " + a);
      }
    }
    if (r_.resultado != AnaliseArgumentos::Resultado::Lidos) return r_;
    // Missing positionals are looked for only after the whole line was read without help or error,
    // so "--help" works without them. The first one missing gives the message.
    for (std::size_t p = 0; p < d_.posicionais.size(); ++p) {
      if (!d_.posicionais[p].falta.empty() && r_.argumentos.Posicional(p).empty()) {
        Erro(d_.posicionais[p].falta);
        break;
      }
    }
    return r_;
  }

 private:
  void Erro(std::string mensagem) {
    r_.resultado = AnaliseArgumentos::Resultado::Erro;
    r_.erro = std::move(mensagem);
  }

  void LerOpcao(const std::string& a) {
    // Only the first "=" splits: "--diretorio=a=b" gives the name "--diretorio" and the value
    // "a=b". Without "=", `igual` is npos and substr keeps the whole argument.
    const std::size_t igual = a.find('=');
    const std::string nome = a.substr(0, igual);
    const Opcao* o = Procurar(d_, nome);
    if (o == nullptr) return Erro("Opção desconhecida: " + a);
    // `escrita` starts with the argument whole, "=" included, so the occurrence can be passed on
    // later exactly as typed.
    Ocorrencia oc{.opcao = nome, .valores = {}, .escrita = {a}};
    if (igual != std::string::npos) {
      if (o->tipo == TipoOpcao::Marca) return Erro("A opção " + nome + " não recebe valor.");
      oc.valores.push_back(a.substr(igual + 1));
    } else if (o->tipo == TipoOpcao::Valor) {
      if (i_ + 1 >= args_.size()) return Erro("A opção " + nome + " precisa de um valor.");
      oc.valores.push_back(args_[++i_]);
      oc.escrita.push_back(oc.valores.back());
    }
    // A list goes on after "=": "--anteriores=A B --dlls" gives the values A and B, written as
    // "--anteriores=A" and "B", and leaves "--dlls" for the next turn of Ler.
    if (o->tipo == TipoOpcao::Lista) {
      while (i_ + 1 < args_.size() && !args_[i_ + 1].empty() && args_[i_ + 1][0] != '-') {
        oc.valores.push_back(args_[++i_]);
        oc.escrita.push_back(oc.valores.back());
      }
      if (oc.valores.empty()) return Erro("A opção " + nome + " precisa de ao menos um valor.");
    }
    r_.argumentos.ocorrencias.push_back(std::move(oc));
  }

  const DefinicaoComando& d_;
  const std::vector<std::string>& args_;
  std::size_t i_ = 0;
  AnaliseArgumentos r_;
};

}  // namespace

bool ArgumentosLidos::Tem(std::string_view opcao) const {
  return std::any_of(ocorrencias.begin(), ocorrencias.end(),
                     [&](const Ocorrencia& o) { return o.opcao == opcao; });
}

// Nothing comes back when the option is absent or is a flag, which differs from an option given
// with an empty value. For a list it is the last value of the last occurrence.
std::optional<std::string> ArgumentosLidos::Valor(std::string_view opcao) const {
  std::optional<std::string> valor;
  for (const Ocorrencia& o : ocorrencias) {
    if (o.opcao == opcao && !o.valores.empty()) valor = o.valores.back();
  }
  return valor;
}

std::vector<std::string> ArgumentosLidos::Valores(std::string_view opcao) const {
  std::vector<std::string> valores;
  for (const Ocorrencia& o : ocorrencias) {
    if (o.opcao == opcao) valores.insert(valores.end(), o.valores.begin(), o.valores.end());
  }
  return valores;
}

std::string ArgumentosLidos::Posicional(std::size_t indice) const {
  return indice < posicionais.size() ? posicionais[indice] : std::string();
}

AnaliseArgumentos AnalisarArgumentos(const DefinicaoComando& definicao,
                                     const std::vector<std::string>& args) {
  return Leitor(definicao, args).Ler();
}

int ErroDeUso(const DefinicaoComando& definicao, const std::string& mensagem) {
  std::fprintf(stderr, "%s\n\n%s", mensagem.c_str(), definicao.ajuda.c_str());
  return kUso;
}

// `codigo` is written only when nothing is returned; with arguments in hand the caller's value
// stays as it was.
std::optional<ArgumentosLidos> LerArgumentos(const DefinicaoComando& definicao,
                                             const std::vector<std::string>& args, int& codigo) {
  AnaliseArgumentos a = AnalisarArgumentos(definicao, args);
  switch (a.resultado) {
    case AnaliseArgumentos::Resultado::Lidos:
      return std::move(a.argumentos);
    case AnaliseArgumentos::Resultado::Ajuda:
      std::fputs(definicao.ajuda.c_str(), stdout);
      codigo = kSucesso;
      return std::nullopt;
    case AnaliseArgumentos::Resultado::Erro:
      break;
  }
  codigo = ErroDeUso(definicao, a.erro);
  return std::nullopt;
}

}  // namespace atualizador::cli
