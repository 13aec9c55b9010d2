// What lets this user open a serial device it may not read and write, for --check's warning and
// the run's "cannot open: Permission denied". A group is named only when joining it gives access:
// a device of the group tty is a console's or a login's, which no group joins.
#pragma once

#include <sys/types.h>

#include <string>

// What the advice is made of: the device as stat(2) gives it, with its owner's and group's names.
struct DeviceAccess {
  mode_t mode = 0;  // the permission bits
  std::string owner;
  std::string group;
  bool pseudo_terminal = false;  // a /dev/pts/N (Dire Wolf's -p, a terminal window)
  std::string user;              // who asks, as adduser takes the name
};

// What gives the user access, in one clause for a person to read.
std::string AccessAdvice(const DeviceAccess& device);

// The same for the device at path, looked at without opening it: "" when this user may read and
// write it, or when it cannot be looked at.
std::string DeviceAccessAdvice(const std::string& path);
