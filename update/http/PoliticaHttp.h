// What every fetch of the update run asks of an HTTP answer, once for both platforms, above the
// client that moves the bytes (ClienteHttp.h): the file downloads (Download.cpp) and the signed
// manifest with its signature (VerificacaoManifesto.cpp) all go through BuscarHttp.
//
// - Redirects (301, 302, 303, 307, 308 with a Location) are followed, at most
//   kMaxRedirecionamentos (LimitesHttp.h), to http:// and https:// only, and from an https://
//   URL to https:// only. The URL's user name and password go along only to the same origin
//   (scheme, host and port): a redirect to another server never carries them.
// - The body may not pass RegrasBusca::TamanhoMaximo: refused from the announced size
// (Content-Length, or
//   the whole of a 206's Content-Range) before a byte is handed on, or as soon as the bytes
//   received would pass it. The bytes that would pass it are never handed on.
// - The pace: the body bytes over the last TempoSemDados seconds must average VelocidadeMinima a
//   second (RitmoMinimo), counted from the start of the fetch, its redirects included.
// - Nothing received (no answer, no body byte) for TempoSemDados seconds fails the fetch, as the
//   clients' own time-out does where the library honours it.
// - A body that ends before its Content-Length is a broken connection, whatever the client saw.
// - A 401 or a 407 that the client could not get past ends the fetch, named by why: the server's
//   or the proxy's refusal of the credentials sent, a scheme the client does not offer, or no
//   credentials given (ServidorPedeCredenciais, ProxyRecusouCredenciais, ...).
// The connect time-out is the client's own (ConfiguracaoHttp).
#pragma once

#include <cstdint>

#include "ClienteHttp.h"

namespace atualizador {

// What a fetch allows besides the rules that always hold.
struct RegrasBusca {
  std::int64_t TamanhoMaximo = 0;  // bytes of the whole body
  bool SomenteHttps = false;       // redirects lead to https:// only (always so from https://)
  // What moves each exchange of the fetch (each redirect's too); null: TransferirHttp.
  TransferenciaHttp transferir = nullptr;
};

// Fetches pedido.Url under the rules above. The receptor sees only the final answer (never a
// redirect) and, as with TransferirHttp, may stop the fetch by returning false: then, and when
// pedido.Cancelar is set, the result is Interrompida. Throws ErroHttp when the exchange fails or
// a rule refuses it (RedirecionamentosDemais, RedirecionamentoRecusado, GrandeDemais,
// LentaDemais, SemDados, Interrompida for a short body).
FimTransferencia BuscarHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                            ReceptorHttp& receptor, const RegrasBusca& regras);

}  // namespace atualizador
