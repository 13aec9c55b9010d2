// A connection of meteobcn-web's front and the limits it is held to: what it received, what it
// sends, where it stands. The front's thread holds it, or one worker while it answers a request.
#pragma once

#include <cstddef>
#include <string>

struct FrontLimits {
  int connections = 512;              // open at once: a kept-alive idle one gives its place to a new one
  int event_streams = 256;            // of those, live pages on server-sent events
  int workers = 0;                    // requests answered at once; 0: one per processor, 2 to 8
  int head_timeout_ms = 10'000;       // a request's head must come whole in that time
  int idle_timeout_ms = 5'000;        // a kept-alive connection waits that long for its next request
  int write_timeout_ms = 10'000;      // a client must take each part of a response in that time
  int requests_per_connection = 100;  // then the connection is closed
};

// A worker hands what is left of an answer to the front's thread up to this; a longer one (an
// export) it writes itself, a part at a time, each within the write timeout.
inline constexpr std::size_t BufferedResponseBytes = 256 * 1024;

//   Head    -> (head whole) Worker | Events | Sending (refused); (deadline) closed
//   Worker  -> (answered) Sending | Head (kept alive) | closed
//   Sending -> (sent) Head (kept alive) | closed; (deadline) closed
//   Events  -> (peer gone, too slow, deadline while sending) closed
struct Connection {
  enum class State { Head, Worker, Sending, Events };
  int fd = -1;
  State state = State::Head;
  std::string in;           // received, not yet answered
  std::size_t in_used = 0;  // what the worker took of it
  std::string out;          // to send
  std::size_t out_sent = 0;
  long long deadline = 0;  // 0: none
  int answered = 0;
  bool last = false;             // the request the worker answers is the last on it
  bool close_when_sent = false;  // set by the worker's answer
  bool peer_ended = false;       // the client sent all it will (a half-close): the answer still goes out
  bool idle = false;             // kept alive, nothing of the next request yet
  long long idle_since = 0;
  std::size_t channel = 0;              // of a live page's stream
  unsigned long long event_serial = 0;  // the last event it was given

  std::size_t Pending() const { return out.size() - out_sent; }
  // What a non-blocking send takes now; false when the peer is gone.
  bool SendSome();
};
