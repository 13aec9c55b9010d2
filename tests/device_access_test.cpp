// The advice for a device this user may not open: a group named only where joining it gives
// access, the serial console and a pseudo-terminal told for what they are; and the run's own
// "Permission denied" gives the advice --check gives.
#include "platform/host/device_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/host/link_setting.h"
#include "platform/host/tty_link.h"

namespace {

// One row of the table: the device as the program would see it and the whole advice expected for
// it. In the device's braces come the file mode, the owner, the group, whether it is a
// pseudo-terminal, and the user who wants to open it, whose name goes into the adduser command.
struct AdviceCase {
  const char* name;
  DeviceAccess device;
  std::string advice;
};

// gtest prints a parameter through this; without it a failing row would be shown as the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& os, const AdviceCase& c) { return os << c.name; }

class Advice : public testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, NamesAGroupOnlyWhereJoiningItGivesAccess) {
  EXPECT_EQ(AccessAdvice(GetParam().device), GetParam().advice);
}

// Two rows expect this text, with modes 0620 and 0660: for the group tty the mode must not change
// the advice.
const std::string Console =
    "the serial console holds it (group tty): turn the console off on that port, with raspi-config on a Pi "
    "(Interface Options, Serial Port: no login shell, the port's hardware on) or by taking its console= out of the "
    "kernel command line, then reboot";
const std::string Udev =
    "so joining one gives no access: a udev rule can give it to the group dialout "
    "(GROUP=\"dialout\", MODE=\"0660\")";

// A group is named only if its bits give both reading and writing: 0660 does, while 0640 and 0600
// lead to the udev advice. The group tty is told apart before the mode is looked at, and the
// pseudo-terminal flag before the group: 0620 with tty gives the console text when the flag is
// false and the text naming the owner when it is true.
INSTANTIATE_TEST_SUITE_P(
    Devices, Advice,
    testing::Values(
        AdviceCase{"UsbAdapterOfDialout",
                   {S_IFCHR | 0660, "root", "dialout", false, "pi"},
                   "its group dialout may read and write it: sudo adduser pi dialout, then log in again"},
        AdviceCase{"DeviceOfAnotherGroup",
                   {S_IFCHR | 0660, "root", "uucp", false, "meteobcn"},
                   "its group uucp may read and write it: sudo adduser meteobcn uucp, then log in again"},
        AdviceCase{"RootOnly",
                   {S_IFCHR | 0600, "root", "root", false, "pi"},
                   "no group may read and write it (mode 0600, owner root, group root), " + Udev},
        AdviceCase{"GroupMayOnlyRead",
                   {S_IFCHR | 0640, "root", "dialout", false, "pi"},
                   "no group may read and write it (mode 0640, owner root, group dialout), " + Udev},
        AdviceCase{"SerialConsole", {S_IFCHR | 0620, "root", "tty", false, "pi"}, Console},
        AdviceCase{"SerialConsoleEvenWithGroupWrite", {S_IFCHR | 0660, "root", "tty", false, "pi"}, Console},
        AdviceCase{"PseudoTerminalOfAnotherUser",
                   {S_IFCHR | 0620, "direwolf", "tty", true, "meteobcn"},
                   "it is a pseudo-terminal of the user direwolf, which only that user may open (Dire Wolf's -p "
                   "makes one for the user it runs as): run both as one user, or use KISS over TCP"}),
    [](const testing::TestParamInfo<AdviceCase>& info) { return std::string(info.param.name); });

// A file no one but root may open stands for the device: root opens everything, so as root the
// looking and opening is done by a child that has become nobody.
TEST(DeviceAccess, RunAndCheckGiveTheSameAdvice) {
  // mkdtemp writes the directory's name over the six X in place, so the path is taken from this
  // string only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "meteobcn-device-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path directory = pattern;
  // mkdtemp makes the directory with mode 0700. The child that becomes nobody must be able to pass
  // through it, or it would be refused at the directory and not at the file.
  ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
  const std::string device = (directory / "ttyUSB0").string();
  std::ofstream(device).put('\n');
  // With no bits set, even the owner is refused, so the test also holds for an ordinary user who
  // made the file.
  ASSERT_EQ(::chmod(device.c_str(), 0000), 0);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t Nobody = 65534;
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (::getuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) _exit(2);
    TtyLink link(device);
    std::string error;
    const bool opened = link.Open(0, error);
    const LinkSettingCheck check = CheckLinkSetting(1, device.c_str(), true);
    // Two lines go to the parent, the run's error and the check's first warning. The second stays
    // empty when there is no warning, so the parent can always split at the first newline.
    const std::string said = error + "\n" + (check.warnings.empty() ? "" : check.warnings[0]) + "\n";
    // The child leaves by _exit, so that it neither goes on with the other tests nor flushes
    // output buffers copied from the parent.
    if (opened || ::write(pipe_ends[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(3);
    _exit(0);
  }
  ::close(pipe_ends[1]);
  std::string said;
  char buffer[1024];
  // Reading ends only when no write end is open, which is why the parent closes its own first. It
  // reads to the end before waiting for the child, which therefore can't hang on a full pipe.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Removed before the assertion below, which would return from the test and leave the directory
  // behind.
  std::filesystem::remove_all(directory);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;

  const std::size_t end = said.find('\n');
  const std::string run = said.substr(0, end);
  // Takes the second line without its newline: for "E\nW\n" the size is 4 and end is 1, so one
  // character is taken from position 2, the "W".
  const std::string check = said.substr(end + 1, said.size() - end - 2);
  // Stops before the owner's name, which depends on who runs the test.
  const std::string advice_start = "no group may read and write it (mode 0000, owner ";
  EXPECT_EQ(run.rfind("Permission denied: " + advice_start, 0), 0u) << run;
  EXPECT_EQ(check.rfind(device + ": this user may not read and write it: " + advice_start, 0), 0u) << check;
  // From the common start on, owner and group included, both texts must be equal to the last
  // character.
  EXPECT_EQ(run.substr(run.find(advice_start)), check.substr(check.find(advice_start)));
}

}  // namespace
