/*
 * Moves bytes to and from a descriptor without waiting for it. What a write leaves over goes into
 * held_; while anything is there, WaitEvents also asks for POLLOUT, CanSend is false and SendBlock
 * takes nothing, until Progress has written the rest. Send does not look at held_ itself, so it
 * must follow a true CanSend: WriteOrHold replaces held_ and does not append.
 */
#include "platform/host/fd_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

FdLink::~FdLink() { FdLink::Close(); }

void FdLink::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
  held_.clear();
}

short FdLink::WaitEvents() const { return static_cast<short>(POLLIN | (held_.empty() ? 0 : POLLOUT)); }

long FdLink::Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t /*now_ns*/, std::string& error) {
  const ssize_t got = ::read(fd_, buffer, size);
  if (got > 0) {
    return got;
  }
  if (got == 0) {
    error = EndOfStream();
    return -1;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return 0;
  }
  error = std::strerror(errno);
  return -1;
}

bool FdLink::CanSend(std::uint64_t /*now_ns*/) const { return fd_ >= 0 && held_.empty(); }

bool FdLink::WriteOrHold(std::span<const std::uint8_t> bytes, std::string& error) {
  const long written = WriteBytes(bytes.data(), bytes.size());
  if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    error = std::strerror(errno);
    return false;
  }
  // If 3 of 10 bytes are written, the last 7 are held; if the write would block, all 10 are.
  const std::size_t done = written < 0 ? 0 : static_cast<std::size_t>(written);
  held_.assign(bytes.begin() + static_cast<long>(done), bytes.end());
  return true;
}

bool FdLink::Send(std::uint8_t byte, std::uint64_t /*now_ns*/, std::string& error) {
  return WriteOrHold({&byte, 1}, error);
}

long FdLink::SendBlock(std::span<const std::uint8_t> bytes, std::uint64_t /*now_ns*/, std::string& error) {
  if (bytes.empty() || !held_.empty()) return 0;
  return WriteOrHold(bytes, error) ? static_cast<long>(bytes.size()) : -1;
}

bool FdLink::Progress(std::uint64_t /*now_ns*/, short revents, std::string& error) {
  if (!held_.empty() && (revents & POLLOUT) != 0) {
    // Moved out first, because WriteOrHold assigns to held_ while it still reads from the span it
    // was given.
    const std::string tail = std::move(held_);
    return WriteOrHold({reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()}, error);
  }
  return true;
}
