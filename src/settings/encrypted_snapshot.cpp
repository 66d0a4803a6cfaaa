#include "settings/encrypted_snapshot.hpp"

#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include <sodium.h>

#include "support/fs.hpp"

namespace tamrix::settings {
namespace {

constexpr std::string_view MAGIC = "TMXSNAP1";
constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;

void put_u32(std::string& out, std::size_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_bytes(std::string& out, std::string_view bytes) {
  put_u32(out, bytes.size());
  out.append(bytes);
}

// Reads the plaintext back; every length is checked against what is left, so a damaged file
// (which authentication already rules out) can never read past the buffer.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::optional<std::uint32_t> u32() {
    if (data_.size() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[i])) << (8 * i);
    data_.remove_prefix(4);
    return v;
  }
  std::optional<std::string> bytes() {
    auto n = u32();
    if (!n || *n > data_.size()) return std::nullopt;
    std::string out(data_.substr(0, *n));
    data_.remove_prefix(*n);
    return out;
  }
  bool at_end() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// Plaintext of the secrets, wiped however the reading ends.
struct WipedBuffer {
  std::vector<unsigned char> bytes;
  explicit WipedBuffer(std::size_t n) : bytes(n) {}
  ~WipedBuffer() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<EncryptedSnapshot> EncryptedSnapshot::open(const std::filesystem::path& path, const SnapshotKey& key) {
  if (!sodium_ready()) return failure("the cryptography library could not be initialised");
  EncryptedSnapshot snapshot(path, key);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return failure(ec.message());
    return snapshot;
  }
  auto file = fs::read_file(path);
  if (!file) return failure(file.error());
  const std::string& raw = *file;
  if (raw.size() < MAGIC.size() + NONCE_BYTES + TAG_BYTES || std::string_view(raw).substr(0, MAGIC.size()) != MAGIC)
    return failure("not a snapshot file of this format");
  const auto* nonce = reinterpret_cast<const unsigned char*>(raw.data() + MAGIC.size());
  const auto* cipher = nonce + NONCE_BYTES;
  const std::size_t cipher_len = raw.size() - MAGIC.size() - NONCE_BYTES;
  WipedBuffer plain(cipher_len - TAG_BYTES);
  unsigned long long plain_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.bytes.data(), &plain_len, nullptr, cipher, cipher_len,
                                                 reinterpret_cast<const unsigned char*>(MAGIC.data()), MAGIC.size(),
                                                 nonce, key.data()) != 0)
    return failure("the snapshot cannot be decrypted with this key (wrong password or damaged file)");
  Reader in(std::string_view(reinterpret_cast<const char*>(plain.bytes.data()), plain_len));
  const auto malformed = [] { return failure("the snapshot's content is malformed"); };
  auto clients = in.u32();
  if (!clients) return malformed();
  for (std::uint32_t c = 0; c < *clients; ++c) {
    auto name = in.bytes();
    auto count = in.u32();
    if (!name || !count) return malformed();
    Records records;
    for (std::uint32_t r = 0; r < *count; ++r) {
      auto k = in.bytes();
      auto v = in.bytes();
      if (!k || !v) return malformed();
      records.insert_or_assign(std::move(*k), std::move(*v));
    }
    snapshot.clients_.insert_or_assign(std::move(*name), std::move(records));
  }
  if (!in.at_end()) return malformed();
  return snapshot;
}

Result<EncryptedSnapshot::Records*> EncryptedSnapshot::load_client(std::string_view name) {
  auto it = clients_.find(name);
  if (it == clients_.end()) return failure("the snapshot holds no client named " + std::string(name));
  return &it->second;
}

EncryptedSnapshot::Records& EncryptedSnapshot::create_client(std::string_view name) {
  return clients_.insert_or_assign(std::string(name), Records{}).first->second;
}

Status EncryptedSnapshot::save() const {
  std::string plain;
  put_u32(plain, clients_.size());
  for (const auto& [name, records] : clients_) {
    put_bytes(plain, name);
    put_u32(plain, records.size());
    for (const auto& [k, v] : records) {
      put_bytes(plain, k);
      put_bytes(plain, v);
    }
  }
  std::string out(MAGIC);
  out.resize(MAGIC.size() + NONCE_BYTES + plain.size() + TAG_BYTES);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + MAGIC.size());
  randombytes_buf(nonce, NONCE_BYTES);
  unsigned long long cipher_len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + NONCE_BYTES, &cipher_len, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(MAGIC.data()), MAGIC.size(), nullptr, nonce, key_.data());
  sodium_memzero(plain.data(), plain.size());
  out.resize(MAGIC.size() + NONCE_BYTES + cipher_len);
  return fs::atomic_write(path_, out, 0600);
}

}  // namespace tamrix::settings
