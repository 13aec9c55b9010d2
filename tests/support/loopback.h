// TCP sockets on 127.0.0.1 for the tests of the network links: a server that listens, or a port
// held bound without listening, which refuses every connection and which no other test can take.
#pragma once

#include <cstdint>

enum class Loopback { Listening, Refusing };

struct LoopbackSocket {
  int fd = -1;             // -1 when it could not be made (errno says why)
  std::uint16_t port = 0;  // the port it is bound to
};

// Bound to port (0: a free one), non-blocking. With reuse, a port whose closed connections still
// wait out their TIME_WAIT can be bound again (a server restarted on its old port).
LoopbackSocket OpenLoopback(Loopback kind, std::uint16_t port = 0, bool reuse = false);
