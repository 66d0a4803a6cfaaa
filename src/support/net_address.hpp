// Classification of network addresses written as text: which ones lie inside the machine or its
// network, so that a request meant for the outside world can refuse them.
//
// Pure; thread-safe.
#pragma once

#include <string_view>

namespace tamrix::net {

// True for a literal IPv4 or IPv6 address (brackets and a zone allowed) that is unspecified,
// loopback, link-local, private, shared (100.64/10), multicast or broadcast, IPv4-mapped forms
// included. A host name, or any text that is no address, is false: resolve it first.
bool is_internal_address(std::string_view text);

// "localhost", a name under ".localhost", or a literal loopback address.
bool is_loopback_host(std::string_view host);

}  // namespace tamrix::net
