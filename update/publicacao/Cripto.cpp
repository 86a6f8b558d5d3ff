/*
 * Computes SHA-256 and BLAKE2b-512 digests and checks Ed25519 signatures through libgcrypt, whose
 * one-time setup runs before the first use of the library on each path. Bytes can be hashed on the
 * calling thread, or copied into pieces that a worker thread hashes in order. The worker and its
 * caller share two piece queues under one mutex, and the digest is read only after the worker has
 * been joined. The file functions feed the same hasher 1 MiB at a time and can report how many
 * bytes they read.
 */
#include "Cripto.h"

#include <gcrypt.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Texto.h"

namespace atualizador {

namespace {

// The oldest release with the EdDSA and BLAKE2b interfaces used here.
const char* const kVersaoMinima = "1.8.0";

// Releases the expression on every way out of a scope. One that was never built stays null, which
// gcry_sexp_release ignores.
struct Sexp {
  gcry_sexp_t s = nullptr;
  ~Sexp() { gcry_sexp_release(s); }
};

}  // namespace

// The outcome is kept in `pronta` because the lambda returns normally even on failure: call_once
// does not run it again, and each later call throws anew.
void InicializarCripto() {
  static std::once_flag uma;
  static bool pronta = false;
  std::call_once(uma, [] {
    // When the process has already finished the library's initialisation, its settings are left
    // alone and only the version is checked.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      pronta = gcry_check_version(kVersaoMinima) != nullptr;
      return;
    }
    if (gcry_check_version(kVersaoMinima) == nullptr) return;
    // Nothing secret passes through here: public keys, signatures and digests only.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    pronta = true;
  });
  if (!pronta) {
    throw ErroCripto(std::string("A biblioteca libgcrypt instalada é antiga demais (versão ") +
                     gcry_check_version(nullptr) + "; é preciso " + kVersaoMinima +
                     " ou mais nova).");
  }
}

Sha256::Sha256() : contexto_(nullptr) {
  InicializarCripto();
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SHA256, 0) != 0) {
    throw ErroCripto("Não foi possível preparar o cálculo de SHA-256 (libgcrypt).");
  }
  contexto_ = h;
}

Sha256::~Sha256() {
  gcry_md_close(static_cast<gcry_md_hd_t>(contexto_));
}

void Sha256::Adicionar(const void* dados, std::size_t tamanho) {
  if (tamanho > 0) gcry_md_write(static_cast<gcry_md_hd_t>(contexto_), dados, tamanho);
}

DigestoSha256 Sha256::Final() {
  auto h = static_cast<gcry_md_hd_t>(contexto_);
  DigestoSha256 r;
  // gcry_md_read finalises the hash and returns a pointer into the handle's own buffer, so the
  // digest must be copied out before the reset.
  const unsigned char* d = gcry_md_read(h, GCRY_MD_SHA256);
  std::copy(d, d + r.size(), r.begin());
  gcry_md_reset(h);
  return r;
}

// The mutex guards `cheios`, `vazios` and `fim`. `enchendo` belongs to the calling thread alone,
// and `sha` to the worker until it is joined.
struct Sha256AoLado::Estado {
  static constexpr std::size_t kPedaco = 1 << 20;
  static constexpr std::size_t kEsperando = 4;

  std::mutex mutex;
  std::condition_variable mudou;
  std::deque<std::vector<char>> cheios;   // waiting to be hashed, in order
  std::vector<std::vector<char>> vazios;  // hashed, to be filled again
  bool fim = false;
  std::vector<char> enchendo;
  Sha256 sha;
  std::thread trabalhador;

  void Trabalhar() {
    for (;;) {
      std::vector<char> pedaco;
      {
        std::unique_lock lock(mutex);
        mudou.wait(lock, [&] { return fim || !cheios.empty(); });
        // Reached with an empty queue only when `fim` is set. Pieces still queued at that moment
        // are hashed first, so stopping loses nothing.
        if (cheios.empty()) return;
        pedaco = std::move(cheios.front());
        cheios.pop_front();
      }
      // Hashed without the lock, so the caller can queue more meanwhile. A single worker taking
      // from the front keeps the bytes in order.
      sha.Adicionar(pedaco.data(), pedaco.size());
      // Clearing keeps the capacity, so a recycled piece needs no new allocation.
      pedaco.clear();
      std::lock_guard lock(mutex);
      vazios.push_back(std::move(pedaco));
      mudou.notify_all();
    }
  }

  // Hands the piece being filled to the thread; a cleared one from those it hashed in its place.
  void Entregar() {
    std::unique_lock lock(mutex);
    mudou.wait(lock, [&] { return cheios.size() < kEsperando; });
    cheios.push_back(std::move(enchendo));
    enchendo = {};
    if (!vazios.empty()) {
      enchendo = std::move(vazios.back());
      vazios.pop_back();
    }
    mudou.notify_all();
  }

  // Can be called twice, as happens when Final is followed by the destructor: after the first join
  // the thread is no longer joinable.
  void Parar() {
    {
      std::lock_guard lock(mutex);
      fim = true;
      mudou.notify_all();
    }
    if (trabalhador.joinable()) trabalhador.join();
  }
};

Sha256AoLado::Sha256AoLado() : estado_(std::make_unique<Estado>()) {
  estado_->enchendo.reserve(Estado::kPedaco);
  estado_->trabalhador = std::thread([e = estado_.get()] { e->Trabalhar(); });
}

Sha256AoLado::~Sha256AoLado() {
  estado_->Parar();
}

void Sha256AoLado::Adicionar(const void* dados, std::size_t tamanho) {
  const char* p = static_cast<const char*>(dados);
  while (tamanho > 0) {
    std::vector<char>& e = estado_->enchendo;
    if (e.capacity() < Estado::kPedaco) e.reserve(Estado::kPedaco);
    // With 1,000,000 bytes in the piece and 100,000 arriving, k is 48,576; the full piece is
    // handed over and the other 51,424 bytes start the next one.
    const std::size_t k = std::min(tamanho, Estado::kPedaco - e.size());
    e.insert(e.end(), p, p + k);
    p += k;
    tamanho -= k;
    if (e.size() == Estado::kPedaco) estado_->Entregar();
  }
}

DigestoSha256 Sha256AoLado::Final() {
  // The last, partly filled piece must be queued before the stop, and the join must come before
  // `sha` is read here.
  if (!estado_->enchendo.empty()) estado_->Entregar();
  estado_->Parar();
  return estado_->sha.Final();
}

DigestoSha256 CalcularSha256(std::string_view dados) {
  InicializarCripto();
  DigestoSha256 r;
  gcry_md_hash_buffer(GCRY_MD_SHA256, r.data(), dados.data(), dados.size());
  return r;
}

std::array<std::uint8_t, 64> CalcularBlake2b512(std::string_view dados) {
  InicializarCripto();
  std::array<std::uint8_t, 64> r;
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, r.data(), dados.data(), dados.size());
  return r;
}

bool VerificarEd25519(std::span<const std::uint8_t, 32> chave,
                      std::span<const std::uint8_t, 64> assinatura, std::string_view mensagem) {
  InicializarCripto();
  // The %b format takes its length as an int, so a longer message is refused before the cast
  // below.
  if (mensagem.size() > 0x7fffffff) return false;
  Sexp publica, sig, dados;
  if (gcry_sexp_build(&publica.s, nullptr,
                      "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                      chave.data()) != 0 ||
      gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, assinatura.data(), 32,
                      assinatura.data() + 32) != 0 ||
      gcry_sexp_build(&dados.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(mensagem.size()), mensagem.data()) != 0) {
    return false;
  }
  // Any error code, whether from a mismatch or from a malformed value, counts as not verified.
  return gcry_pk_verify(sig.s, dados.s, publica.s) == 0;
}

DigestoSha256 CalcularSha256DeArquivo(const std::filesystem::path& arquivo, std::int64_t* tamanho) {
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) throw std::runtime_error("Não foi possível abrir " + Utf8DeCaminho(arquivo) + ".");
  Sha256 sha;
  std::vector<char> bloco(1 << 20);
  std::int64_t total = 0;
  while (f) {
    f.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    // The last read usually falls short and sets the fail bit, yet its bytes still count: 2.5 MiB
    // arrives as 1, 1 and 0.5 MiB.
    const std::streamsize lidos = f.gcount();
    if (lidos <= 0) break;
    sha.Adicionar(bloco.data(), static_cast<std::size_t>(lidos));
    total += lidos;
  }
  // Reaching the end also sets the fail bit, so only `bad` tells a read error apart.
  if (f.bad()) throw std::runtime_error("Não foi possível ler " + Utf8DeCaminho(arquivo) + ".");
  if (tamanho) *tamanho = total;
  return sha.Final();
}

std::optional<DigestoSha256> CalcularSha256DoArquivo(ArquivoAberto& arquivo, std::int64_t* tamanho,
                                                     const std::atomic<bool>* parar) {
  Sha256 sha;
  std::vector<char> bloco(1 << 20);
  std::int64_t total = 0;
  for (;;) {
    // Looked at before each piece, so a stop request waits for at most one read and its hashing.
    if (parar != nullptr && parar->load(std::memory_order_relaxed)) return std::nullopt;
    const std::int64_t lidos = arquivo.LerEm(total, bloco.data(), bloco.size());
    if (lidos < 0) return std::nullopt;
    if (lidos == 0) break;
    sha.Adicionar(bloco.data(), static_cast<std::size_t>(lidos));
    total += lidos;
  }
  if (tamanho) *tamanho = total;
  return sha.Final();
}

bool ConfereTamanhoESha256(ArquivoAberto& arquivo, std::int64_t tamanho,
                           const DigestoSha256& sha256, const std::atomic<bool>* parar) {
  if (!arquivo || arquivo.Tamanho() != tamanho) return false;
  std::int64_t lidos = -1;
  const auto d = CalcularSha256DoArquivo(arquivo, &lidos, parar);
  // The count of bytes actually read is compared too, in case the file changed size after the
  // first check.
  return d && *d == sha256 && lidos == tamanho;
}

std::optional<DigestoSha256> LerSha256Hexadecimal(std::string_view texto) {
  if (texto.size() != 64) return std::nullopt;
  DigestoSha256 r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    int v = 0;
    for (const char c : texto.substr(i * 2, 2)) {
      // Each digit shifts the previous one up four bits: "a7" gives 10, then 160 | 7 = 167.
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v |= c - 'a' + 10;
      } else {
        return std::nullopt;
      }
    }
    r[i] = static_cast<std::uint8_t>(v);
  }
  return r;
}

}  // namespace atualizador
