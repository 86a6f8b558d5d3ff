// What every request of the update run says about itself, and how far a fetch may go: defined
// once, for both HTTP clients (libcurl, WinHTTP) and the policy above them (PoliticaHttp.h).
#pragma once

namespace atualizador {

// The headers every request carries, as the server's logs have always seen them.
inline constexpr const char* kAgenteHttp = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char* kAceitarHttp = "text/html, */*";

// The redirects a fetch follows; one more fails it.
inline constexpr int kMaxRedirecionamentos = 10;

}  // namespace atualizador
