// A TNC stand-in: a link that carries each converse line of the program as a packet on one or more
// paths that speak only packets (a KISS TNC over TCP or a serial line, an APRS-IS server), with the
// same information bytes on every path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/tnc2/command_interpreter.h"
#include "platform/host/link.h"
#include "platform/host/packet_path.h"
#include "platform/host/status.h"

// Who holds the dialogue:
// - the TNC-2 model: it answers the program (its prompts, its answers), and the packets heard on
//   the paths come back as monitor lines while MONITOR is on, once in converse mode;
// - a real TNC on a raw link (a device, tcp:): its answers are what the program sees, and a
//   listening model follows what the program sends it (MYCALL, UNPROTO, converse mode) to mirror
//   each converse line to the paths. Lines heard on the paths come back only between the real
//   TNC's lines, and only in converse mode, so that they never cut into its prompt.
//
// The UART sees the state of the dialogue holder alone: the model is always there, a raw link is
// there while it is open. A path's failures never reach the UART, so they never re-run the set-up;
// the raw link's failure is a lasting problem, tried again every LinkRetryNs.
class TncStandIn final : public Link {
 public:
  TncStandIn(std::string com, std::vector<std::unique_ptr<PacketPath>> paths);
  TncStandIn(std::string com, std::string raw_label, std::unique_ptr<Link> raw,
             std::vector<std::unique_ptr<PacketPath>> paths);
  ~TncStandIn() override;
  TncStandIn(const TncStandIn&) = delete;
  TncStandIn& operator=(const TncStandIn&) = delete;

  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Close() override;
  int Fd() const override;
  short WaitEvents() const override;
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t now_ns) const override;
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) override;
  bool Progress(std::uint64_t now_ns, short revents, std::string& error) override;
  bool Connected() const override;
  void Configure(const LineSettings& line) override;
  std::uint64_t NextEventNs() const override;
  // The real TNC's link, when there is one, then each path; their packets lost.
  void AddBeaconPaths(HostHealth& health, bool present) const override;

  const PacketPath& Path(std::size_t index) const { return *paths_[index]; }

  // Most bytes kept for the program; beyond, answers and heard lines are lost.
  static constexpr std::size_t BufferLimit = 16384;

 private:
  void Step(std::uint64_t now_ns, bool look);
  std::map<int, short> Ready() const;
  void StepRaw(std::uint64_t now_ns, short revents);
  void OpenRaw(std::uint64_t now_ns);
  void RawFailed(const std::string& reason, std::uint64_t now_ns);
  void ReportRaw(StatusState state, const std::string& detail);
  void CollectHeard();
  void ReleaseHeard();
  void Answer(const std::string& text);
  // The members' descriptors registered in the epoll set, as they are now.
  void Watch(bool full);

  std::string com_;
  std::vector<std::unique_ptr<PacketPath>> paths_;
  tnc2::CommandInterpreter tnc_;
  bool opened_ = false;
  bool on_radio_ = false;     // a path or the raw link transmits on the radio
  bool on_internet_ = false;  // a path sends to the Internet
  bool named_ = false;        // more than one source: heard lines carry their path's name

  std::string raw_label_;
  std::unique_ptr<Link> raw_;
  bool raw_open_ = false;
  std::uint64_t raw_retry_at_ns_ = 0;
  std::string raw_error_;  // the reason last said
  bool raw_at_line_start_ = true;
  bool raw_readable_ = false;  // reported readable and not yet read empty
  LinkStatus raw_status_{""};
  std::optional<LineSettings> line_;

  std::string answers_;  // for the program
  std::string heard_;    // heard lines waiting for converse mode (and the end of a real TNC's line)

  int epoll_fd_ = -1;
  std::map<int, short> watched_;
};
