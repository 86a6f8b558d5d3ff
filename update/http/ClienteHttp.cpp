// The causes of the HTTP failures, one table for both clients and the policy above them.
#include "ClienteHttp.h"

#include <iterator>

namespace atualizador {
namespace {

struct Causa {
  FalhaHttp falha;
  const char* texto;
  bool detalheEntreParenteses;  // false: the detail completes the sentence
};

constexpr Causa kCausas[] = {
    {FalhaHttp::Resolucao, "nome do servidor não encontrado", true},
    {FalhaHttp::Conexao, "não foi possível conectar ao servidor", true},
    {FalhaHttp::Tls, "falha na conexão segura (https)", true},
    {FalhaHttp::SemDados, "o servidor parou de responder", true},
    {FalhaHttp::Interrompida, "conexão interrompida", true},
    {FalhaHttp::RespostaInvalida, "resposta inválida do servidor", true},
    {FalhaHttp::UrlInvalida, "URL inválida ou protocolo não suportado", true},
    {FalhaHttp::RedirecionamentosDemais, "redirecionamentos demais", true},
    {FalhaHttp::RedirecionamentoRecusado, "redirecionamento recusado", true},
    {FalhaHttp::GrandeDemais, "arquivo maior que o limite de", false},
    {FalhaHttp::LentaDemais, "transferência lenta demais", true},
    {FalhaHttp::ServidorPedeCredenciais,
     "o servidor de atualização pede usuário e senha: informe-os na URL do servidor "
     "(URLServidor, http://usuário:senha@servidor/)",
     true},
    {FalhaHttp::ServidorRecusouCredenciais, "o servidor de atualização recusou o usuário e a senha",
     true},
    {FalhaHttp::ProxyPedeCredenciais,
     "o proxy pede usuário e senha: informe-os em HttpProxy (http://usuário:senha@proxy:porta)",
     true},
    {FalhaHttp::ProxyRecusouCredenciais, "o proxy recusou as credenciais", true},
    {FalhaHttp::MetodoNaoOferecido,
     "a autenticação pedida não é oferecida por este programa (só Basic, Digest, NTLM e "
     "Negotiate)",
     true},
    {FalhaHttp::Interna, "falha interna do cliente HTTP", true},
    {FalhaHttp::Outra, "erro de comunicação", true},
};

const Causa& Procurar(FalhaHttp falha) {
  for (const Causa& c : kCausas) {
    if (c.falha == falha) return c;
  }
  return kCausas[std::size(kCausas) - 1];
}

}  // namespace

const char* CausaFalhaHttp(FalhaHttp falha) {
  return Procurar(falha).texto;
}

std::string TextoFalhaHttp(FalhaHttp falha, const std::string& detalhe) {
  const Causa& c = Procurar(falha);
  std::string texto = c.texto;
  if (detalhe.empty()) return texto;
  return c.detalheEntreParenteses ? texto + " (" + detalhe + ")" : texto + " " + detalhe;
}

std::string TextoSemSenhas(std::string texto, std::initializer_list<std::string> urls) {
  for (const std::string& url : urls) {
    CredenciaisUrl c;
    if (!LocalizarCredenciais(url, c)) continue;
    const auto doisPontos = url.find(':', c.inicio);
    if (doisPontos == std::string::npos || doisPontos > c.arroba) continue;
    const std::string senha = url.substr(doisPontos + 1, c.arroba - doisPontos - 1);
    if (senha.empty()) continue;
    for (auto p = texto.find(senha); p != std::string::npos; p = texto.find(senha, p + 3)) {
      texto.replace(p, senha.size(), "***");
    }
  }
  return texto;
}

}  // namespace atualizador
