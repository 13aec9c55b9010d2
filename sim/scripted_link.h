// A scripted link for simulation: bytes delivered at machine times, every byte sent recorded with
// its machine time, and an optional responder. The UART paces it at its line's speed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/link.h"

// Bytes that a scripted link delivers to its UART once machine time reaches at_ms.
struct ScriptedBytes {
  std::uint64_t at_ms;
  std::string bytes;
};

struct SentByte {
  std::uint64_t at_ms;
  std::uint8_t byte;
};

// Answers the bytes the program sends on a link: called once per byte sent, with the machine
// time; whatever it returns is delivered back on the same link right away (in arrival order).
using Responder = std::function<std::string(std::uint8_t sent, std::uint64_t at_ms)>;

struct LinkScript {
  bool present = false;  // false: an absent port (bytes in: none; bytes out vanish)
  std::vector<ScriptedBytes> incoming;
  Responder responder;
};

class ScriptedLink : public Link {
 public:
  explicit ScriptedLink(const LinkScript& script);

  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Close() override {}
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t /*now_ns*/) const override { return true; }
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) override;
  std::uint64_t NextEventNs() const override;

  const std::vector<SentByte>& Sent() const { return sent_; }

 private:
  void MoveDue(std::uint64_t now_ns);

  std::vector<ScriptedBytes> incoming_;  // in delivery order
  std::size_t next_incoming_ = 0;
  std::deque<std::uint8_t> ready_;  // due bytes and replies, in arrival order
  Responder responder_;
  std::vector<SentByte> sent_;
};
