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

// The device is gone from at_ms until until_ms (a TCP server down, a USB adapter pulled out): the
// open link is lost at at_ms and opening it fails until until_ms. Bytes due meanwhile are lost.
struct AwaySpan {
  std::uint64_t at_ms;
  std::uint64_t until_ms;
};

struct LinkScript {
  bool present = false;  // false: an absent port (bytes in: none; bytes out vanish)
  std::vector<ScriptedBytes> incoming;
  Responder responder;
  std::vector<AwaySpan> away;
  // Open from the start but connected only from then on, as a TCP link still connecting.
  std::uint64_t connected_from_ms = 0;
};

class ScriptedLink : public Link {
 public:
  explicit ScriptedLink(const LinkScript& script);

  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Close() override;
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t now_ns) const override { return now_ns >= connected_from_ns_; }
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) override;
  std::uint64_t NextEventNs() const override;
  bool Connected() const override { return seen_ns_ >= connected_from_ns_; }

  const std::vector<SentByte>& Sent() const { return sent_; }

 private:
  void MoveDue(std::uint64_t now_ns);
  bool AwayAt(std::uint64_t now_ns, std::string& error) const;

  std::vector<ScriptedBytes> incoming_;  // in delivery order
  std::size_t next_incoming_ = 0;
  std::deque<std::uint8_t> ready_;  // due bytes and replies, in arrival order
  Responder responder_;
  std::vector<SentByte> sent_;
  std::vector<AwaySpan> away_;  // by start
  std::uint64_t connected_from_ns_ = 0;
  std::uint64_t seen_ns_ = 0;  // the latest machine time the link was called at
  std::size_t next_away_ = 0;  // the first span not yet over at the last open
  bool reopening_ = false;     // closed after a loss: what fell due meanwhile is gone
};
