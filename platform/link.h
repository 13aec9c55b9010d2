// Host links: what stands behind each UART on Linux. A Link is one transport (a tty, a TCP
// connection, a script); a HostPort wraps it with the one receive path and the open/absent/retry
// cycle, and is all the UART model sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

constexpr std::uint64_t NoEventNs = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t LinkRetryNs = 5'000'000'000;  // an absent link is opened again this often
constexpr int ComPortCount = 4;

// What the program has programmed into a UART: the divisor latch, the line format, DTR and RTS.
struct LineSettings {
  std::uint16_t divisor = 0;  // 0 counts as 65536, as the 8250's counter does
  std::uint8_t format = 0;    // LCR without DLAB and break
  std::uint8_t modem = 0;     // MCR's DTR and RTS
  bool operator==(const LineSettings&) const = default;
};

std::uint32_t EffectiveDivisor(const LineSettings& line);
int DataBits(const LineSettings& line);
int StopBits(const LineSettings& line);  // 2 for LCR bit 2 (1.5 with five data bits, counted as 2)
bool ParityEnabled(const LineSettings& line);
// One character on the wire: start bit, data bits, parity bit, stop bits, at 115200 / divisor baud.
std::uint64_t ByteTimeNs(const LineSettings& line);

class Link {
 public:
  virtual ~Link() = default;

  // Opens the transport (a TCP link may still be connecting); false with the reason.
  virtual bool Open(std::uint64_t now_ns, std::string& error) = 0;
  virtual void Close() = 0;
  // The descriptor to wait on in poll(2) and its events; -1 for a link without one.
  virtual int Fd() const { return -1; }
  virtual short WaitEvents() const { return 0; }
  // Moves what has arrived into buffer: the count (0: nothing yet), or -1 with the reason.
  virtual long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns,
                       std::string& error) = 0;
  // Whether the transport takes a byte now (false while a pty is full or a slow line busy).
  virtual bool CanSend(std::uint64_t now_ns) const = 0;
  // Hands one byte over (CanSend was true); false with the reason when the link failed.
  virtual bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) = 0;
  // Lets the transport move on (finish a connect, flush a held byte) after poll(2) reported
  // revents for Fd(); false with the whole reason ("cannot connect: Connection refused").
  virtual bool Progress(std::uint64_t /*now_ns*/, short /*revents*/, std::string& /*error*/) { return true; }
  // Whether the transport is up: false while a TCP link is still resolving or connecting.
  virtual bool Connected() const { return true; }
  virtual void Configure(const LineSettings& /*line*/) {}
  // The machine time at which the link has something to do (a scripted byte falls due).
  virtual std::uint64_t NextEventNs() const { return NoEventNs; }
};

// One COM port's link as the UART sees it.
//
//   state     event                               next
//   Closed    first UART access                   Open (opened) | Absent (open failed: notice)
//   Open      read/write error, hang-up, closed   Absent (notice)
//   Absent    LinkRetryNs after the failure       Open | Absent (notice if the reason changed)
//   Open      transport up after a failure        Open (notice "open again")
//   Missing   (no link configured: "none" or an absent script)  stays Missing
//
// While not Open the UART is absent: no bytes in, bytes out vanish, the transmitter stays empty.
class HostPort {
 public:
  HostPort() = default;  // Missing
  HostPort(int com, std::string name, std::unique_ptr<Link> link);

  // The first access opens the link; every UART access comes through here.
  void Touch(std::uint64_t now_ns) {
    if (state_ == State::Closed) {
      TryOpen(now_ns);
    }
  }
  bool TakeByte(std::uint8_t& byte, std::uint64_t now_ns);
  bool CanSend(std::uint64_t now_ns) const;
  void Send(std::uint8_t byte, std::uint64_t now_ns);
  void Configure(const LineSettings& line);

  // revents: what poll(2) reported for Fd() (0 when it was not polled).
  void Serve(std::uint64_t now_ns, short revents);
  int Fd() const;
  short WaitEvents() const;
  std::uint64_t NextEventNs() const;
  bool IsOpen() const { return state_ == State::Open; }

 private:
  enum class State { Missing, Closed, Open, Absent };

  void TryOpen(std::uint64_t now_ns);
  void Fail(const std::string& reason, std::uint64_t now_ns);
  void AnnounceIfBack();
  void Fill(std::uint64_t now_ns);
  std::string Label() const;

  State state_ = State::Missing;
  int com_ = 0;
  std::string name_;
  std::unique_ptr<Link> link_;
  LineSettings line_;
  bool configured_ = false;
  std::uint64_t retry_at_ns_ = 0;
  std::string reported_error_;
  // Bytes the link has delivered and the UART not yet taken.
  std::array<std::uint8_t, 4096> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_count_ = 0;
};

// The machine's four links, COM1..COM4 at index 0..3.
std::array<HostPort, ComPortCount>& HostPorts();
