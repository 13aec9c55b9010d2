/*
 * Answers name lookups inside the process, with loopback addresses or getaddrinfo's own error
 * text. ResolverInUse installs such a resolver for its lifetime; its end sets SystemResolve, not
 * the resolver before it, so two should not be nested.
 */
#include "tests/support/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>

ResolvedAddress LoopbackAddress(std::uint8_t n, std::uint16_t port) {
  ResolvedAddress resolved;
  auto& in = reinterpret_cast<sockaddr_in&>(resolved.address);
  in.sin_family = AF_INET;
  // n fills the last byte: 2 gives 0x7F000002, which is 127.0.0.2.
  in.sin_addr.s_addr = htonl(0x7F000000u | n);
  in.sin_port = htons(port);
  resolved.length = sizeof in;
  return resolved;
}

NameResolver LoopbackNames(std::vector<std::string> unknown) {
  return [unknown = std::move(unknown)](const std::string& host, const std::string& port) {
    if (std::find(unknown.begin(), unknown.end(), host) != unknown.end())
      return Resolution{{}, ::gai_strerror(EAI_NONAME)};
    // The port must be a number, as stoi throws on a service name.
    return Resolution{{LoopbackAddress(1, static_cast<std::uint16_t>(std::stoi(port)))}, ""};
  };
}

ResolverInUse::ResolverInUse(NameResolver resolver) { SetNameResolver(std::move(resolver)); }

ResolverInUse::~ResolverInUse() { SetNameResolver(SystemResolve); }
