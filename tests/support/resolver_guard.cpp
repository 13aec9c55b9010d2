// Linked into every test and fuzz target in front of the C library's getaddrinfo(3): a test asks
// the machine's resolver for no name, its hosts are numeric addresses or "localhost", and any
// other name is answered by the resolver seam (SetNameResolver). A name that would go on to the
// machine's resolver ends the run at once, with the name, whatever thread looked it up.
#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Lookup = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** found);

Lookup CLibraryLookup() {
  static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (real == nullptr) {
    std::fputs("resolver guard: the C library's getaddrinfo is not found\n", stderr);
    std::abort();
  }
  return real;
}

bool NumericHost(const char* node) {
  addrinfo numeric{};
  numeric.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const bool is = CLibraryLookup()(node, nullptr, &numeric, &found) == 0;
  if (found != nullptr) ::freeaddrinfo(found);
  return is;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
  if (node == nullptr || ::strcasecmp(node, "localhost") == 0) return CLibraryLookup()(node, service, hints, found);
  if (!NumericHost(node)) {
    std::fprintf(stderr,
                 "resolver guard: \"%s\" would be looked up on the machine's resolver: a test uses a loopback "
                 "address or \"localhost\", or answers the name through SetNameResolver\n",
                 node);
    std::abort();
  }
  addrinfo numeric = hints != nullptr ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  return CLibraryLookup()(node, service, &numeric, found);
}
