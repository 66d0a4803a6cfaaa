// Test-time minisign keys and signatures, made with the same primitives minisign uses, so tests can
// sign what their loopback servers hand out.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <string_view>

namespace tamrix::testing {

// The encoded length counts the terminating NUL, so the string is cut back to its text: 3 bytes
// need a buffer of 5 and give 4 characters.
inline std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A minisign key pair and signer made with the same primitives minisign uses.
struct Signer {
  unsigned char pk[32], sk[64];
  // The same id goes into the public key and each signature, which is how a verifier pairs them.
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  Signer() {
    // `sodium_init` returns 1 when it has already run, so a second `Signer` passes too.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  // The inner blob is 2 + 8 + 32 = 42 bytes. The whole two-line text is then encoded once more.
  std::string pubkey() const {
    std::string blob = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), 32);
    return b64("untrusted comment: minisign public key\n" + b64(blob) + "\n");
  }
  // With `prehash` the 64-byte BLAKE2b hash is signed under the tag "ED", otherwise the data
  // itself under "Ed".
  std::string sign(std::string_view data, bool prehash, std::string comment = "timestamp:1 file:update") const {
    unsigned char sig[64];
    if (prehash) {
      unsigned char hash[64];
      crypto_generichash(hash, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, hash, 64, sk);
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    }
    std::string sig_bytes(reinterpret_cast<const char*>(sig), 64);
    std::string blob = std::string(prehash ? "ED" : "Ed") + id + sig_bytes;
    // The second signature covers the first one and the comment, binding the two together.
    std::string to_sign = sig_bytes + comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(to_sign.data()), to_sign.size(), sk);
    return b64("untrusted comment: signature\n" + b64(blob) + "\ntrusted comment: " + comment + "\n" +
               b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n");
  }
};

}  // namespace tamrix::testing
