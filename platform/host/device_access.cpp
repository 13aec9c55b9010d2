#include "platform/host/device_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// The majors of the pseudo-terminals' slave ends, /dev/pts/N (UNIX98_PTY_SLAVE_MAJOR and the 7
// majors after it).
constexpr unsigned FirstPtyMajor = 136;
constexpr unsigned LastPtyMajor = 143;

constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;

// "0600".
std::string Octal(mode_t mode) {
  char digits[8] = {};
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(mode & 07777), 8);
  const std::string shown(digits, error == std::errc{} ? end : digits);
  return std::string(4 - std::min<std::size_t>(4, shown.size()), '0') + shown;
}

std::string OwnerName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::string AccessAdvice(const DeviceAccess& device) {
  if (device.pseudo_terminal) {
    return "it is a pseudo-terminal of the user " + device.owner +
           ", which only that user may open (Dire Wolf's -p makes one for the user it runs as): run both as one "
           "user, or use KISS over TCP";
  }
  // A serial console (or a login on the port) keeps it in the group tty, which may only write.
  if (device.group == "tty") {
    return "the serial console holds it (group tty): turn the console off on that port, with raspi-config on a Pi "
           "(Interface Options, Serial Port: no login shell, the port's hardware on) or by taking its console= out "
           "of the kernel command line, then reboot";
  }
  if ((device.mode & GroupReadWrite) == GroupReadWrite) {
    return "its group " + device.group + " may read and write it: sudo adduser " + device.user + " " + device.group +
           ", then log in again";
  }
  return "no group may read and write it (mode " + Octal(device.mode) + ", owner " + device.owner + ", group " +
         device.group +
         "), so joining one gives no access: a udev rule can give it to the group dialout "
         "(GROUP=\"dialout\", MODE=\"0660\")";
}

std::string DeviceAccessAdvice(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "";
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return "";
  const unsigned device_major = major(status.st_rdev);
  const DeviceAccess device{status.st_mode, OwnerName(status.st_uid), GroupName(status.st_gid),
                            S_ISCHR(status.st_mode) && device_major >= FirstPtyMajor && device_major <= LastPtyMajor,
                            OwnerName(::geteuid())};
  return AccessAdvice(device);
}
