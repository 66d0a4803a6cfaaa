// Minisign signatures: the one check behind everything the program accepts only when the maker
// signed it (application updates, the DaVinci Resolve plug-in release).
//
// Keys and signatures travel as Base64 of the whole minisign file: the public key file ("untrusted
// comment" line and key line) and the signature file (untrusted comment, signature, trusted comment,
// global signature). Both the plain ("Ed") and the pre-hashed ("ED", BLAKE2b-512) forms are accepted;
// the global signature over the trusted comment is always checked, so a comment cannot be swapped.
//
// Thread-safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix {

// Verifies `signature` over `data` under `pubkey`; the failure names what did not match.
Status verify_minisign(std::string_view pubkey, std::string_view data, std::string_view signature);

// The trusted comment once its global signature checks out under `pubkey` (no file needed).
Result<std::string> signed_trusted_comment(std::string_view pubkey, std::string_view signature);

}  // namespace tamrix
