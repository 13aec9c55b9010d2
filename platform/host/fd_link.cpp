#include "platform/host/fd_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FdLink::~FdLink() { FdLink::Close(); }

void FdLink::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
  held_.reset();
}

short FdLink::WaitEvents() const { return static_cast<short>(POLLIN | (held_ ? POLLOUT : 0)); }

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

bool FdLink::CanSend(std::uint64_t /*now_ns*/) const { return fd_ >= 0 && !held_; }

bool FdLink::WriteOrHold(std::uint8_t byte, std::string& error) {
  if (WriteByte(byte) == 1) {
    held_.reset();
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    held_ = byte;
    return true;
  }
  error = std::strerror(errno);
  return false;
}

bool FdLink::Send(std::uint8_t byte, std::uint64_t /*now_ns*/, std::string& error) { return WriteOrHold(byte, error); }

bool FdLink::Progress(std::uint64_t /*now_ns*/, short revents, std::string& error) {
  if (held_ && (revents & POLLOUT) != 0) {
    return WriteOrHold(*held_, error);
  }
  return true;
}
