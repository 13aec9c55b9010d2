/*
 * Feeds each byte the program sends to a tnc2 interpreter and keeps its own record of command
 * lines and packets, stamped with the machine time passed in. Receive does the work: it applies a
 * due reset, records the byte by the mode in force before it is fed, then rewrites the prompt in
 * the reply. TncResponder shares one model across a link's calls, and ReplayTnc runs Receive over
 * the sent bytes to rebuild the record afterwards.
 */
#include "sim/tnc_model.h"

#include <string_view>
#include <utility>

namespace {

constexpr std::uint8_t CtrlC = 0x03;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::string_view ModelPrompt = "cmd:";

}  // namespace

TncModel::TncModel(TncModelOptions options)
    : options_(std::move(options)), tnc_(tnc2::CommandInterpreter::Mode::Converse, false) {}

std::string TncModel::Receive(std::uint8_t byte, std::uint64_t at_ms) {
  // Time moves only with arriving bytes, so the first byte at or after reset_at_ms is already
  // taken in command mode.
  if (!reset_done_ && at_ms >= options_.reset_at_ms) {
    reset_done_ = true;
    tnc_ = tnc2::CommandInterpreter(tnc2::CommandInterpreter::Mode::Command, false);
    line_.clear();
  }
  if (byte == CtrlC) {
    line_.clear();
  } else if (InCommandMode() && byte == CarriageReturn) {
    // Recorded before Feed, so a line whose CR changes the mode still counts as a command.
    commands_.push_back({at_ms, std::exchange(line_, {})});
  } else if (InCommandMode()) {
    line_ += static_cast<char>(byte);
  }
  const char text[1] = {static_cast<char>(byte)};
  tnc2::CommandInterpreter::Output out = tnc_.Feed(std::string_view(text, 1));
  for (tnc2::Packet& packet : out.packets) packets_.push_back({at_ms, std::move(packet.info)});
  std::string& answer = out.reply;
  const std::size_t prompt = answer.find(ModelPrompt);
  if (prompt != std::string::npos) {
    answer.replace(prompt, ModelPrompt.size(), options_.prompt);
    if (!banner_sent_) answer.insert(0, options_.banner);
    banner_sent_ = true;
  }
  return answer;
}

Responder TncResponder(TncModelOptions options) {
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
    // next runs on across pieces: the text has 34 characters, so the fourth piece holds its last 7
    // and the first 2 of the repeat.
    for (std::size_t i = 0; i < PieceLength; ++i, ++next) piece += packets[next % packets.size()];
    flood.push_back({at_ms, piece});
  }
  return flood;
}
