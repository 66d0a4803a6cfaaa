#include "support/minisign.hpp"

#include <sodium.h>

#include <optional>
#include <sstream>
#include <vector>

namespace tamrix {
namespace {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string trimmed;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') trimmed.push_back(c);
  std::string out(trimmed.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), trimmed.data(), trimmed.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// A minisign signature file with the key it claims to be made with: the file signature, the global
// signature and the trusted comment it covers.
struct Signature {
  std::string key;     // "Ed", key id, public key (42 bytes)
  std::string sig;     // algorithm, key id, signature (74 bytes)
  std::string global;  // 64 bytes over sig's signature and the comment
  std::optional<std::string> comment;
};

Result<Signature> parse_signature(std::string_view pubkey, std::string_view signature) {
  if (sodium_init() < 0) return failure("the signature library cannot start");
  auto key_file = base64_decode(pubkey);
  auto sig_file = base64_decode(signature);
  if (!key_file || !sig_file) return failure("the key or the signature is not Base64");
  auto key_lines = lines_of(*key_file);
  auto sig_lines = lines_of(*sig_file);
  if (key_lines.size() < 2 || sig_lines.size() < 4) return failure("the key or the signature is incomplete");
  auto key = base64_decode(key_lines[1]);
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return failure("the public key is not a minisign key");
  if (!sig || sig->size() != 74) return failure("the signature is not a minisign signature");
  if (!global || global->size() != 64) return failure("the global signature is missing");
  if (sig->substr(2, 8) != key->substr(2, 8)) return failure("the signature was made with another key");
  Signature out{std::move(*key), std::move(*sig), std::move(*global), std::nullopt};
  const std::string prefix = "trusted comment: ";
  if (sig_lines[2].starts_with(prefix)) out.comment = sig_lines[2].substr(prefix.size());
  return out;
}

Status check_comment(const Signature& s) {
  if (!s.comment) return failure("the trusted comment is missing");
  const auto* pk = reinterpret_cast<const unsigned char*>(s.key.data() + 10);
  std::string signed_comment = s.sig.substr(10, 64) + *s.comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  pk) != 0)
    return failure("the trusted comment was altered");
  return {};
}

}  // namespace

Result<std::string> signed_trusted_comment(std::string_view pubkey, std::string_view signature) {
  auto s = parse_signature(pubkey, signature);
  if (!s) return failure(std::move(s.error()));
  if (auto st = check_comment(*s); !st) return failure(std::move(st.error()));
  return *s->comment;
}

Status verify_minisign(std::string_view pubkey, std::string_view data, std::string_view signature) {
  auto s = parse_signature(pubkey, signature);
  if (!s) return failure(std::move(s.error()));
  std::string algorithm = s->sig.substr(0, 2);
  const auto* pk = reinterpret_cast<const unsigned char*>(s->key.data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(s->sig.data() + 10);
  int rc;
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, pk);
  } else if (algorithm == "Ed") {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  } else {
    return failure("unknown signature algorithm");
  }
  if (rc != 0) return failure("the signature does not match the file");
  return check_comment(*s);
}

}  // namespace tamrix
