/*
 * Plays a TNC one byte at a time: bytes gather into a line, and a carriage return files that line
 * as a command or as a packet, depending on the mode. Receive returns what the device answers,
 * which is nothing until a command line ends. TncResponder answers a link as it runs, while
 * ReplayTnc puts recorded bytes through the same code, so that the filed lines can be examined
 * afterwards.
 */
#include "tests/support/tnc_model.h"

#include <cctype>
#include <utility>

namespace {

constexpr std::uint8_t CtrlC = 0x03;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;

bool IsConverseCommand(const std::string& line) {
  std::string upper;
  for (const char c : line) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "CONV" || upper == "CONVERSE" || upper == "K";
}

}  // namespace

TncModel::TncModel(TncModelOptions options) : options_(std::move(options)) {}

std::string TncModel::Receive(std::uint8_t byte, std::uint64_t at_ms) {
  // The reset has no timer: it happens at the first byte sent at or after its time, before that
  // byte is handled, and drops a half-typed line.
  if (!reset_done_ && at_ms >= options_.reset_at_ms) {
    reset_done_ = true;
    command_mode_ = true;
    line_.clear();
  }
  if (byte == CtrlC) {
    command_mode_ = true;
    line_.clear();
    return {};
  }
  if (byte == LineFeed) return {};
  if (byte != CarriageReturn) {
    line_ += static_cast<char>(byte);
    return {};
  }
  // The line is stamped with the time of its carriage return, and the exchange leaves line_ empty
  // for the next one.
  ReceivedLine done{at_ms, std::exchange(line_, {})};
  if (!command_mode_) {
    packets_.push_back(std::move(done));
    return {};
  }
  const bool converse = IsConverseCommand(done.text);
  commands_.push_back(std::move(done));
  if (converse) {
    command_mode_ = false;
    return {};
  }
  std::string answer;
  if (!banner_sent_) {
    answer = options_.banner;
    banner_sent_ = true;
  }
  return answer + "\r\n" + options_.prompt;
}

Responder TncResponder(TncModelOptions options) {
  // Copies of the returned function share this one model, so the mode and a half-typed line carry
  // over between them.
  auto model = std::make_shared<TncModel>(std::move(options));
  return [model](std::uint8_t sent, std::uint64_t at_ms) { return model->Receive(sent, at_ms); };
}

TncModel ReplayTnc(const std::vector<SentByte>& sent, TncModelOptions options) {
  TncModel model(std::move(options));
  for (const SentByte& s : sent) model.Receive(s.byte, s.at_ms);
  return model;
}

std::vector<ScriptedBytes> ChannelFlood(std::uint64_t from_ms, std::uint64_t to_ms) {
  constexpr std::uint64_t PieceGapMs = 10;
  constexpr std::size_t PieceLength = 9;
  const std::string packets = "IZ0XYZ>APRS,WIDE2-1:>busy channel\r";
  std::vector<ScriptedBytes> flood;
  std::size_t next = 0;
  for (std::uint64_t at_ms = from_ms; at_ms < to_ms; at_ms += PieceGapMs) {
    std::string piece;
    // The index runs on from piece to piece, so packets straddle them: with 34 characters to a
    // packet, the fourth piece holds its last 7 and the first 2 of the next.
    for (std::size_t i = 0; i < PieceLength; ++i, ++next) piece += packets[next % packets.size()];
    flood.push_back({at_ms, piece});
  }
  return flood;
}
