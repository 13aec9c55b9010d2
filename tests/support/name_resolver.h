// The tests' side of the resolver seam: the names a test uses are answered in the process, never
// by the machine's resolver (tests/support/resolver_guard.cpp ends a test that would ask it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/tcp_link.h"

// 127.0.0.N at port: the loopback network has every such address, each a peer of its own.
ResolvedAddress LoopbackAddress(std::uint8_t n, std::uint16_t port);

// Every name is 127.0.0.1 at the port asked, but the names of unknown, which do not resolve (in
// getaddrinfo(3)'s words).
NameResolver LoopbackNames(std::vector<std::string> unknown = {});

// The resolver of the links made and the names checked while it lives; SystemResolve after.
class ResolverInUse {
 public:
  explicit ResolverInUse(NameResolver resolver);
  ~ResolverInUse();
  ResolverInUse(const ResolverInUse&) = delete;
  ResolverInUse& operator=(const ResolverInUse&) = delete;
};
