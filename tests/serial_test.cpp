// The serial driver against the PC model, at register level: what it writes to which port and in
// which order, which vectors it hooks, what the 8259 mask holds, and how bytes move through the
// interrupt routine into the rings.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/shared.h"
#include "platform/dos/exit.h"
#include "platform/dos/platform_end.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "serial/serial_internal.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"
#include "tests/support/case_names.h"

namespace {

// Index 0 is a filler, so port numbers 1 to 4 index the tables directly. Ports 1 and 3 share IRQ
// 4, and ports 2 and 4 share IRQ 3; the sharing and removal tests depend on these pairs.
constexpr std::array<std::uint16_t, PortCount + 1> StandardBase{0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<std::uint8_t, PortCount + 1> StandardIrq{0, 4, 3, 4, 3};
constexpr std::uint8_t Irq3Vector = IrqVectorBase + 3;
constexpr std::uint8_t Irq4Vector = IrqVectorBase + 4;
// In the 8259 mask a set bit blocks its line, so unmasking IRQ 4 clears this bit: a mask of 0xFF
// would become 0xEF.
constexpr std::uint8_t Irq4Bit = 1u << 4;

// Handlers standing for what was on a vector before the driver: only their identity matters.
void EarlierIrq3Handler() {}
void EarlierIrq4Handler() {}
// Put on a vector after the driver has hooked or restored it: if the driver wrote the vector a
// second time, this handler would be gone.
void Decoy() {}

struct Access {
  bool out;
  std::uint16_t port;
  std::uint8_t value;
  bool interrupts_enabled;
};

// Records every port access while it lives.
class Trace {
 public:
  // The callback holds this object's address, so the object can't be copied and its destructor has
  // to take the callback away. Tests put a trace in its own block, so that their later register
  // reads aren't recorded.
  Trace() {
    TracePorts([this](const PortAccess& access) {
      accesses_.push_back({access.out, access.port, access.value, InterruptsEnabled()});
    });
  }
  ~Trace() { TracePorts(nullptr); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  const std::vector<Access>& All() const { return accesses_; }
  std::vector<std::pair<std::uint16_t, std::uint8_t>> Writes() const {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (const Access& access : accesses_) {
      if (access.out) writes.emplace_back(access.port, access.value);
    }
    return writes;
  }
  // A UART takes eight consecutive addresses, so for base 0x3F8 this covers 0x3F8 to 0x3FF.
  bool Touches(std::uint16_t base) const {
    return std::any_of(accesses_.begin(), accesses_.end(),
                       [base](const Access& a) { return a.port >= base && a.port < base + 8; });
  }
  int CountWrites(std::uint16_t port, std::uint8_t value) const {
    return static_cast<int>(std::count_if(accesses_.begin(), accesses_.end(), [&](const Access& a) {
      return a.out && a.port == port && a.value == value;
    }));
  }

 private:
  std::vector<Access> accesses_;
};

// The driver's tables and the vectors of IRQ 0..7, to show that a refused operation changed nothing.
struct DriverState {
  std::array<bool, PortCount + 1> installed;
  std::array<bool, PortCount + 1> dtr_rts_enabled;
  std::array<InterruptHandler, PortCount + 1> saved_vector;
  std::array<std::uint16_t, PortCount + 1> head;
  std::array<std::uint16_t, PortCount + 1> tail;
  std::uint8_t hooked;
  std::array<InterruptHandler, 8> irq_vectors;
  bool operator==(const DriverState&) const = default;
};

// The initialisers follow the order of the members. Several neighbours have the same type, so
// swapping two of them would still compile and would mislabel the state.
DriverState CaptureDriverState() {
  DriverState state{PortInstalled, DtrRtsEnabled, SavedIrqVector, RxHead, RxTail, IrqHooked, {}};
  for (std::uint8_t irq = 0; irq < 8; ++irq) state.irq_vectors[irq] = GetIntVec(IrqVectorBase + irq);
  return state;
}

// Register sums such as base + UART_LCR are int in C++; narrowing them here gives pairs of the
// same type as Trace::Writes returns.
std::pair<std::uint16_t, std::uint8_t> Write(int port, int value) {
  return {static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)};
}

std::array<LinkScript, 5> PresentPorts() {
  std::array<LinkScript, 5> com;
  for (int port = 1; port <= PortCount; ++port) com[port].present = true;
  return com;
}

// Reads the divisor back from the UART itself. With DLAB set, the first two addresses are the
// divisor latch; the old LCR is put back so that later checks still see the driver's value.
std::uint16_t Divisor(std::uint16_t base) {
  const std::uint8_t lcr = PortIn(base + UART_LCR);
  PortOut(base + UART_LCR, lcr | UART_LCR_DLAB);
  // The high byte is shifted above the low one: DLL 0x80 and DLM 0x01 give 0x180, which is 384.
  const std::uint16_t divisor = static_cast<std::uint16_t>(PortIn(base + UART_DLL) | (PortIn(base + UART_DLM) << 8));
  PortOut(base + UART_LCR, lcr);
  return divisor;
}

// With interrupts off, lets machine time run until the UART holds a received byte.
void HoldReceivedByte(std::uint16_t base) {
  // Interrupts stay off on return, so that the driver's interrupt routine can't take the byte
  // before the test is ready. The caller has to enable them again.
  DisableInterrupts();
  // The limit turns a byte that never comes into a failed check instead of an endless loop.
  for (int poll = 0; poll < 100'000 && (PortIn(base + UART_LSR) & UART_LSR_DR) == 0; ++poll) {
  }
  ASSERT_NE(PortIn(base + UART_LSR) & UART_LSR_DR, 0) << "no byte reached the UART at " << base;
}

// Stops at the first failed read. On an installed port that is a time-out, so SerialStatus is left
// at SerialReadTimeout.
std::string Drain(std::uint8_t port) {
  std::string read;
  std::uint8_t byte = 0;
  while (TimedReadCOM(port, byte)) read += static_cast<char>(byte);
  return read;
}

// Walks from head to tail without moving either, so a test can see what the interrupt routine
// stored and still read it afterwards. Equal indices mean an empty ring.
std::string RingContents(std::uint8_t port) {
  std::string contents;
  for (std::uint16_t i = RxHead[port]; i != RxTail[port]; i = RingNext(i)) {
    contents += static_cast<char>(RxRing[port][i]);
  }
  return contents;
}

class SerialDriver : public ::testing::Test {
 protected:
  void SetUp() override { Start(PresentPorts()); }
  void TearDown() override { TracePorts(nullptr); }

  // Static and repeatable, so a test can begin each of its cases on a new machine. The earlier
  // handlers go onto the vectors before any InstallInt, because that call saves the handler it
  // finds and the tests compare against these two.
  static void Start(const std::array<LinkScript, 5>& com) {
    StartSimulatedMachine(com);
    PortBase = StandardBase;
    PortIrq = StandardIrq;
    SerialStartup();
    SetIntVec(Irq3Vector, EarlierIrq3Handler);
    SetIntVec(Irq4Vector, EarlierIrq4Handler);
  }
  // Restarts the machine, so it has to come before the test installs ports or changes registers.
  // Each pair becomes one burst on its port, by default at 1 ms.
  static void StartWithIncoming(std::vector<std::pair<int, std::string>> incoming, std::uint64_t at_ms = 1) {
    auto com = PresentPorts();
    for (auto& [port, bytes] : incoming) com[port].incoming.push_back({at_ms, bytes});
    Start(com);
  }
};

using SetupComPort = SerialDriver;
using PortInstallation = SerialDriver;
using StatusCodes = SerialDriver;
using BufferedIo = SerialDriver;
using Isr = SerialDriver;

// The divisor is 115200 over the baud rate: 9600 gives 12 and 300 gives 384. The format byte for 7
// data bits, even parity and 2 stop bits is 0x02 + 0x18 + 0x04 = 0x1E.
struct LineCase {
  std::uint8_t index, data_bits, parity, stop_bits;
  std::uint16_t divisor;
  std::uint8_t lcr;
};

TEST_F(SetupComPort, WritesDivisorThenLineFormatThroughTheLatch) {
  const LineCase cases[] = {
      {7, 8, 0, 1, 12, 0x03},   // the station: 9600 8N1
      {2, 7, 3, 2, 384, 0x1E},  // 300 baud, 7 data bits, even parity, 2 stop bits
      {7, 5, 0, 1, 12, 0x00},   // 5N1
      {9, 8, 0, 1, 3, 0x03},    // the table's last entry
      {10, 8, 0, 1, 24, 0x03},  // outside the table: 4800 baud
      {255, 8, 0, 1, 24, 0x03},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << int{c.index} << " lcr " << int{c.lcr});
    Start(PresentPorts());
    const std::uint16_t base = PortBase[2];
    PortOut(base + UART_LCR, 0x1B);  // whatever was there: DLAB is ORed into it
    PortOut(base + UART_MCR, UART_MCR_DTR);
    // IER and the high divisor byte share one address. If the latch were closed when the high byte
    // is written, it would land here and the receive interrupt bit checked below would be lost.
    PortOut(base + UART_IER, UART_IER_RDI);
    {
      Trace trace;
      SetupCOMPort(2, c.index, c.data_bits, c.parity, c.stop_bits);
      // For index 2 the four writes carry 0x9B, 0x80, 0x01 and 0x1E. The last one both sets the
      // format and closes the latch, as no expected format has the DLAB bit.
      const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{
          Write(base + UART_LCR, 0x1B | UART_LCR_DLAB), Write(base + UART_DLL, c.divisor & 0xFF),
          Write(base + UART_DLM, c.divisor >> 8), Write(base + UART_LCR, c.lcr)};
      EXPECT_EQ(trace.Writes(), expected);
      // SetupCOMPort is expected to leave interrupts on throughout, unlike InstallInt and
      // RemoveInt.
      EXPECT_TRUE(
          std::all_of(trace.All().begin(), trace.All().end(), [](const Access& a) { return a.interrupts_enabled; }));
    }
    EXPECT_EQ(SerialStatus, SerialOk);
    EXPECT_EQ(Divisor(base), c.divisor);
    EXPECT_EQ(PortIn(base + UART_LCR), c.lcr);
    EXPECT_EQ(PortIn(base + UART_MCR), UART_MCR_DTR);
    EXPECT_EQ(PortIn(base + UART_IER), UART_IER_RDI);
  }
}

TEST_F(SerialDriver, DtrAndRtsChangeOnlyWhenEnabledForThePort) {
  // OUT2 has to survive both raising and dropping the lines, since on a PC it gates the UART's
  // interrupt. In the last row the drop is asked for but not enabled, so both lines stay up.
  struct Case {
    bool enabled, drop;
    std::uint8_t before, after;
  };
  const Case cases[] = {
      {true, false, UART_MCR_OUT2, UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS},
      {true, true, UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS, UART_MCR_OUT2},
      {false, false, UART_MCR_OUT2, UART_MCR_OUT2},
      {false, true, UART_MCR_DTR | UART_MCR_RTS, UART_MCR_DTR | UART_MCR_RTS},
  };
  const std::uint16_t mcr = PortBase[2] + UART_MCR;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " drop " << c.drop);
    PortOut(mcr, c.before);
    DtrRtsEnabled[2] = c.enabled;
    {
      Trace trace;
      Set_DTR_RTS(2, c.drop);
      // A port that isn't enabled must not even have its MCR read.
      if (!c.enabled) {
        EXPECT_TRUE(trace.All().empty());
      }
    }
    EXPECT_EQ(SerialStatus, SerialOk);
    EXPECT_EQ(PortIn(mcr), c.after);
  }
}

TEST_F(PortInstallation, SharedIrqIsHookedAndUnmaskedOnce) {
  // DTR and RTS are on and OUT2 is off beforehand, so the later check can tell a bit added to MCR
  // from a register overwritten.
  PortOut(PortBase[1] + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
  // The latch is left open on purpose: InstallInt has to close it before writing IER, or the value
  // would go into the divisor's high byte.
  PortOut(PortBase[1] + UART_LCR, 0x03 | UART_LCR_DLAB);
  const std::uint8_t mask_before = PortIn(PicMaskPort);
  // If the line were already unmasked, the count of unmasking writes below would prove nothing.
  ASSERT_NE(mask_before & Irq4Bit, 0);
  {
    Trace trace;
    InstallInt(1);
    EXPECT_EQ(SerialStatus, SerialOk);
    EXPECT_EQ(trace.CountWrites(PicMaskPort, mask_before & ~Irq4Bit), 1);
    // Everything between the check and the end runs with interrupts off; the final enable is a poll.
    EXPECT_TRUE(
        std::none_of(trace.All().begin(), trace.All().end(), [](const Access& a) { return a.interrupts_enabled; }));
  }
  EXPECT_EQ(GetIntVec(Irq4Vector), &SerialIsr);
  // The saved vectors are indexed by port number, not by IRQ: entry 1 holds what was on IRQ 4 when
  // port 1 hooked it.
  EXPECT_EQ(SavedIrqVector[1], &EarlierIrq4Handler);
  EXPECT_EQ(PortIn(PicMaskPort), mask_before & ~Irq4Bit);
  EXPECT_EQ(IrqHooked, Irq4Bit);

  // Stand-ins show whether the second port on IRQ 4 hooks or unmasks again.
  SetIntVec(Irq4Vector, Decoy);
  // The line is masked again behind the driver's back while IrqHooked still has its bit. The
  // second installation must go by IrqHooked and leave both the mask and the decoy alone.
  PortOut(PicMaskPort, mask_before);
  {
    Trace trace;
    InstallInt(3);
    EXPECT_FALSE(
        std::any_of(trace.All().begin(), trace.All().end(), [](const Access& a) { return a.port == PicMaskPort; }));
  }
  EXPECT_EQ(GetIntVec(Irq4Vector), &Decoy);
  EXPECT_EQ(PortIn(PicMaskPort), mask_before);
  EXPECT_EQ(IrqHooked, Irq4Bit);
  for (std::uint8_t port : {1, 3}) {
    SCOPED_TRACE(int{port});
    EXPECT_TRUE(PortInstalled[port]);
    EXPECT_EQ(PortIn(PortBase[port] + UART_IER), UART_IER_RDI);
    EXPECT_EQ(PortIn(PortBase[port] + UART_LCR) & UART_LCR_DLAB, 0);
    EXPECT_NE(PortIn(PortBase[port] + UART_MCR) & UART_MCR_OUT2, 0);
  }
  EXPECT_EQ(PortIn(PortBase[1] + UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  EXPECT_EQ(GetIntVec(Irq3Vector), &EarlierIrq3Handler);
}

TEST_F(PortInstallation, InstallDiscardsStaleLineStatusAndByte) {
  // The byte is due at 0 ms, so it reaches the UART while the port isn't installed yet.
  StartWithIncoming({{1, "s"}}, 0);
  HoldReceivedByte(PortBase[1]);
  // HoldReceivedByte left interrupts off; the installation is to start with them on, as in normal
  // use.
  EnableInterrupts();
  InstallInt(1);
  EXPECT_EQ(PortIn(PortBase[1] + UART_LSR) & UART_LSR_DR, 0);
  // An empty UART alone could mean that the interrupt routine had moved the byte into the ring.
  // The empty ring shows it was thrown away.
  EXPECT_FALSE(RxDataWaiting(1));
}

// The first removal on a shared IRQ masks it and gives the vector back, whichever port hooked it.
class RemovalOrder : public SerialDriver, public ::testing::WithParamInterface<std::array<std::uint8_t, 2>> {};

TEST_P(RemovalOrder, FirstRemovalOnSharedIrqRestoresTheEarlierVectorOnce) {
  // Taken before either installation, so it is the value the first removal has to write back.
  const std::uint8_t mask_before = PortIn(PicMaskPort);
  InstallInt(1);
  InstallInt(3);
  const auto [first, second] = GetParam();
  // DTR is set next to OUT2 to show that the removal clears just the one bit.
  PortOut(PortBase[first] + UART_MCR, UART_MCR_OUT2 | UART_MCR_DTR);
  {
    Trace trace;
    RemoveInt(first);
    EXPECT_EQ(trace.CountWrites(PicMaskPort, mask_before), 1);
    EXPECT_TRUE(
        std::none_of(trace.All().begin(), trace.All().end(), [](const Access& a) { return a.interrupts_enabled; }));
  }
  EXPECT_EQ(SerialStatus, SerialOk);
  EXPECT_EQ(GetIntVec(Irq4Vector), &EarlierIrq4Handler);
  EXPECT_EQ(PortIn(PicMaskPort), mask_before);
  EXPECT_EQ(IrqHooked, 0);
  EXPECT_FALSE(PortInstalled[first]);
  EXPECT_EQ(PortIn(PortBase[first] + UART_IER), 0);
  EXPECT_EQ(PortIn(PortBase[first] + UART_MCR), UART_MCR_DTR) << "OUT2 off, DTR kept";
  // The other port still counts as installed although the shared line is now masked and its vector
  // given back. It therefore needs its own RemoveInt, which stops its UART.
  EXPECT_TRUE(PortInstalled[second]);

  // The first removal cleared the bit in IrqHooked, so the second one has no vector to restore;
  // writing the saved one again would replace the decoy.
  SetIntVec(Irq4Vector, Decoy);
  {
    Trace trace;
    RemoveInt(second);
    EXPECT_FALSE(
        std::any_of(trace.All().begin(), trace.All().end(), [](const Access& a) { return a.port == PicMaskPort; }));
  }
  EXPECT_EQ(GetIntVec(Irq4Vector), &Decoy);
  EXPECT_FALSE(PortInstalled[second]);
  EXPECT_EQ(PortIn(PortBase[second] + UART_IER), 0);
  EXPECT_EQ(PortIn(PortBase[second] + UART_MCR) & UART_MCR_OUT2, 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RemovalOrder,
                         ::testing::Values(std::array<std::uint8_t, 2>{1, 3}, std::array<std::uint8_t, 2>{3, 1}),
                         [](const auto& info) {
                           return CaseName(info.index, "Com" + std::to_string(info.param[0]) + "First");
                         });

TEST_F(PortInstallation, IrqAboveSevenIsRefusedWithoutTouchingAnything) {
  // 8 is the first number past the eight lines of one 8259, and a bit for it wouldn't fit in the
  // 8-bit mask.
  for (std::uint8_t irq : {8, 9, 255}) {
    SCOPED_TRACE(int{irq});
    // Start puts the standard IRQ table back, so the bad number has to be set after it.
    Start(PresentPorts());
    PortIrq[2] = irq;
    const DriverState before = CaptureDriverState();
    const std::uint8_t mask_before = PortIn(PicMaskPort);
    {
      Trace trace;
      InstallInt(2);
      EXPECT_TRUE(trace.All().empty());
    }
    EXPECT_EQ(SerialStatus, SerialBadPort);
    EXPECT_EQ(CaptureDriverState(), before);
    EXPECT_EQ(PortIn(PicMaskPort), mask_before);
  }
}

TEST_F(PortInstallation, RemovalWithAnIrqAboveSevenOnlyStopsTheUart) {
  InstallInt(2);
  // The port was installed on a valid line and its table entry changes afterwards. The removal
  // must still stop the UART, but can't work out a mask bit or a vector from 255.
  PortIrq[2] = 255;
  const std::uint8_t mask = PortIn(PicMaskPort);
  RemoveInt(2);
  EXPECT_EQ(SerialStatus, SerialOk);
  EXPECT_FALSE(PortInstalled[2]);
  EXPECT_EQ(PortIn(PortBase[2] + UART_IER), 0);
  EXPECT_EQ(PortIn(PicMaskPort), mask) << "no mask bit of another line is touched";
}

// A refused operation: its status, and what it was allowed to do to the hardware on the way.
struct RefusalCase {
  const char* name;
  // Runs after the restart and before the state is captured, so what it changes isn't counted
  // against the refused operation.
  std::function<void()> prepare;
  std::function<bool()> operation;  // false: the operation reported failure (or has no result)
  std::uint8_t status;
  bool may_read_hardware;  // the time-outs poll a register or the ring before giving up
};

// At namespace scope so that the stored operations can write to it without capturing anything. The
// test sets it to Untouched first, and a refused read has to leave it so.
std::uint8_t output_byte = 0;
constexpr std::uint8_t Untouched = 0xA5;

std::vector<RefusalCase> RefusalCases() {
  auto none = [] {};
  auto install_1 = [] { InstallInt(1); };
  std::vector<RefusalCase> cases;
  // The values just below and just above the valid range 1 to 4, and the largest a port number can
  // hold.
  for (std::uint8_t port : {0, 5, 255}) {
    cases.push_back({"SetupCOMPort", none,
                     [port] {
                       SetupCOMPort(port, 7, 8, 0, 1);
                       return false;
                     },
                     SerialBadPort, false});
    // Every flag is on, so a refusal can't come from the port merely not being enabled.
    cases.push_back({"Set_DTR_RTS", [] { DtrRtsEnabled.fill(true); },
                     [port] {
                       Set_DTR_RTS(port, false);
                       return false;
                     },
                     SerialBadPort, false});
    cases.push_back({"InstallInt", none,
                     [port] {
                       InstallInt(port);
                       return false;
                     },
                     SerialBadPort, false});
    cases.push_back({"RemoveInt", none,
                     [port] {
                       RemoveInt(port);
                       return false;
                     },
                     SerialBadPort, false});
    cases.push_back({"WriteCOM", none, [port] { return WriteCOM(port, "x"); }, SerialBadPort, false});
    cases.push_back({"TimedReadCOM", none, [port] { return TimedReadCOM(port, output_byte); }, SerialBadPort, false});
    cases.push_back({"LinkBackCOM", none, [port] { return LinkBackCOM(port); }, SerialBadPort, false});
  }
  cases.push_back({"InstallInt twice", install_1,
                   [] {
                     InstallInt(1);
                     return false;
                   },
                   SerialAlreadyInstalled, false});
  cases.push_back({"RemoveInt not installed", none,
                   [] {
                     RemoveInt(1);
                     return false;
                   },
                   SerialNotInstalled, false});
  // Setting the speed and format doesn't make a port usable: WriteCOM also needs InstallInt.
  cases.push_back({"WriteCOM set up, not installed", [] { SetupCOMPort(1, 7, 8, 0, 1); },
                   [] { return WriteCOM(1, "x"); }, SerialNotInstalled, false});
  cases.push_back(
      {"TimedReadCOM not installed", none, [] { return TimedReadCOM(1, output_byte); }, SerialNotInstalled, false});
  cases.push_back({"LinkBackCOM not installed", none, [] { return LinkBackCOM(1); }, SerialNotInstalled, false});
  // A line of 1.76 baud (divisor latch 0 counts 65536): the transmitter takes one byte, holds a
  // second, and stays full far longer than 65 535 polls.
  cases.push_back({"WriteCOM time-out",
                   [] {
                     // The port is installed first because the WriteCOM at the end of this
                     // preparation is refused on a port that isn't.
                     InstallInt(1);
                     PortOut(PortBase[1] + UART_LCR, UART_LCR_DLAB);
                     PortOut(PortBase[1] + UART_DLL, 0);
                     PortOut(PortBase[1] + UART_DLM, 0);
                     PortOut(PortBase[1] + UART_LCR, 0x03);
                     // At 1.76 baud a byte of 10 bits takes about 5.7 seconds. These two fill the
                     // transmitter, so the operation under test finds no room for its first byte.
                     WriteCOM(1, "ab");
                   },
                   [] { return WriteCOM(1, "cd"); }, SerialWriteTimeout, true});
  cases.push_back(
      {"TimedReadCOM time-out", install_1, [] { return TimedReadCOM(1, output_byte); }, SerialReadTimeout, true});
  return cases;
}

TEST_F(StatusCodes, RefusedOperationSetsItsCodeAndChangesNothingElse) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    Start(PresentPorts());
    c.prepare();
    output_byte = Untouched;
    // Captured outside the trace and after the preparation, so the state compared is the one the
    // operation itself found.
    const DriverState before = CaptureDriverState();
    const std::size_t sent_before = ScriptedSent(1).size();
    {
      Trace trace;
      EXPECT_FALSE(c.operation());
      // Even the operations that time out may only read; a write here would mean that part of the
      // work was done before giving up.
      EXPECT_TRUE(trace.Writes().empty());
      if (!c.may_read_hardware) {
        EXPECT_TRUE(trace.All().empty());
      }
    }
    EXPECT_EQ(SerialStatus, c.status);
    EXPECT_EQ(CaptureDriverState(), before);
    EXPECT_EQ(output_byte, Untouched);
    EXPECT_EQ(ScriptedSent(1).size(), sent_before);

    // A valid call on another port is enough, because there is one status for all ports and each
    // operation sets it anew.
    Set_DTR_RTS(2, false);
    EXPECT_EQ(SerialStatus, SerialOk) << "the next operation's check clears the code";
  }
}

TEST_F(BufferedIo, WriteComSendsEveryByteToTheTransmitterEvenWithTheLatchOpen) {
  SetupCOMPort(2, 7, 8, 0, 1);
  InstallInt(2);
  // With the latch open, a byte written to the transmit address would change the divisor instead
  // of being sent.
  PortOut(PortBase[2] + UART_LCR, 0x03 | UART_LCR_DLAB);
  const Text line = "MYCALL IK0XYZ\r";
  const std::uint16_t base = PortBase[2];
  std::vector<std::pair<std::uint16_t, std::uint8_t>> expected;
  // The latch is closed before every character, not once per line, so the 14 characters of this
  // text give 28 writes.
  for (char c : line.View()) {
    expected.push_back(Write(base + UART_LCR, 0x03));
    expected.push_back(Write(base + UART_TX, static_cast<std::uint8_t>(c)));
  }
  {
    Trace trace;
    EXPECT_TRUE(WriteCOM(2, line));
    EXPECT_EQ(trace.Writes(), expected);
  }
  EXPECT_EQ(SerialStatus, SerialOk);
  // Still 12, the divisor for 9600 baud: no character went into the latch.
  EXPECT_EQ(Divisor(base), 12);
}

TEST_F(BufferedIo, WriteComOfEmptyTextSucceedsWithoutTouchingTheUart) {
  InstallInt(2);
  // An old error code is left in place to show that writing nothing still counts as a successful
  // operation and clears it.
  SerialStatus = SerialWriteTimeout;
  Trace trace;
  EXPECT_TRUE(WriteCOM(2, ""));
  EXPECT_EQ(SerialStatus, SerialOk);
  EXPECT_TRUE(trace.All().empty());
}

TEST_F(BufferedIo, ReadersTakeBytesInArrivalOrder) {
  StartWithIncoming({{1, "\x8F\x01\x02"}, {2, "cmd:"}});
  InstallInt(1);
  InstallInt(2);
  // ReadStationByte takes no port number; it reads from the port in WxPort.
  WxPort = 1;
  std::uint8_t byte = 0;
  ASSERT_TRUE(TimedReadCOM(1, byte));
  EXPECT_EQ(byte, 0x8F);
  // A code that a successful read has no reason to set, so any write to the status would show. The
  // bytes read next aren't zero, because zero is also what ReadStationByte gives when nothing
  // comes.
  SerialStatus = SerialNotInstalled;
  EXPECT_EQ(ReadStationByte(), 0x01);
  EXPECT_EQ(ReadStationByte(), 0x02);
  EXPECT_EQ(SerialStatus, SerialNotInstalled) << "ReadStationByte leaves the status alone";
  EXPECT_TRUE(RxDataWaiting(2));
  EXPECT_EQ(Drain(2), "cmd:");
  EXPECT_FALSE(RxDataWaiting(2));
}

TEST_F(BufferedIo, ReadStationByteGivesZeroWhenNothingComes) {
  InstallInt(1);
  // Port 1 is installed but silent, while 0 and 9 are no ports at all; the caller gets the same
  // zero for all three.
  for (std::uint8_t port : {1, 0, 9}) {
    SCOPED_TRACE(int{port});
    WxPort = port;
    EXPECT_EQ(ReadStationByte(), 0);
    EXPECT_EQ(RxHead[1], RxTail[1]);
  }
}

// Ports 5 and 255 lie past the end of the ring index tables, which run from 0 to 4, so the port
// has to be checked before any look-up.
TEST_F(BufferedIo, WaitingDataTestIsFalseOutsideThePorts) {
  for (std::uint8_t port : {0, 5, 255}) EXPECT_FALSE(RxDataWaiting(port)) << int{port};
}

using ModemStatus = SerialDriver;

// The device behind COM2 is away from 1 s to 3 s and from 7 s to 8 s; it is opened again 5 s after
// each loss, at 6 s and 12 s.
struct LookCase {
  const char* name;
  // Machine times in ascending order, one for each entry in back. The test waits for the
  // difference from the current time, which is unsigned and would wrap for a moment already past.
  std::vector<std::uint64_t> looks_at_ms;
  std::vector<bool> back;
};

class LinkBack : public SerialDriver, public ::testing::WithParamInterface<LookCase> {};

TEST_P(LinkBack, TrueOnceAtTheFirstLookAfterTheDeviceCameBack) {
  const LookCase& c = GetParam();
  auto com = PresentPorts();
  com[2].away = {{1'000, 3'000}, {7'000, 8'000}};
  Start(com);
  InstallInt(2);  // its first access opens the link: no news, as the device was there from the start
  std::vector<bool> back;
  for (const std::uint64_t at_ms : c.looks_at_ms) {
    // Waits until an absolute machine time, so the time used by the installation and earlier looks
    // doesn't add up and shift the later ones.
    MachineDelay(static_cast<unsigned>(at_ms - MachineTimeNs() / 1'000'000));
    back.push_back(LinkBackCOM(2));
    EXPECT_EQ(SerialStatus, SerialOk);
  }
  EXPECT_EQ(back, c.back);
}

// What counts is the reopening, not the device's return: at 5 s the device has been there for 2 s,
// yet the look is false until the link opens at 6 s. Two returns between looks, at 6 s and 12 s,
// give a single true at 13 s.
INSTANTIATE_TEST_SUITE_P(
    ModemStatus, LinkBack,
    ::testing::Values(LookCase{"NothingHappened", {0, 500, 900}, {false, false, false}},
                      LookCase{"LostAndBackBetweenLooks", {500, 6'500, 6'600}, {false, true, false}},
                      LookCase{"LookWhileAwayThenBack", {2'000, 5'000, 6'500, 6'600}, {false, false, true, false}},
                      LookCase{"TwiceAwayBetweenLooks", {500, 13'000, 13'500}, {false, true, false}}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

TEST_F(ModemStatus, DeviceAbsentAtInstallationCountsWhenItArrives) {
  auto com = PresentPorts();
  com[2].away = {{0, 2'000}};
  Start(com);
  InstallInt(2);
  // The device is there from 2 s, but the link is next tried 5 s after the failed opening at the
  // start, so at 4.9 s there is no news yet.
  MachineDelay(4'900);
  EXPECT_FALSE(LinkBackCOM(2));
  MachineDelay(200);  // opened again at 5 s
  EXPECT_TRUE(LinkBackCOM(2));
  EXPECT_FALSE(LinkBackCOM(2));
}

TEST_F(ModemStatus, PortWithoutDeviceNeverComesBack) {
  auto com = PresentPorts();
  com[2].present = false;
  Start(com);
  InstallInt(2);
  // The looks are 6 s apart, longer than the 5 s between attempts to open a link.
  for (int look = 0; look < 3; ++look) {
    EXPECT_FALSE(LinkBackCOM(2));
    MachineDelay(6'000);
  }
}

TEST_F(Isr, OneInterruptTakesOneBytePerInstalledPortOfTheIrqInService) {
  StartWithIncoming({{1, "ab"}, {3, "x"}});
  InstallInt(1);
  InstallInt(3);
  // Interrupts stay off from here on, so both UARTs hold a byte when IRQ 4 is finally taken and a
  // single interrupt has work on both ports.
  HoldReceivedByte(PortBase[1]);
  HoldReceivedByte(PortBase[3]);
  // A latch left open would make base + 0 read the divisor instead of the byte.
  PortOut(PortBase[3] + UART_LCR, 0x03 | UART_LCR_DLAB);
  const std::uint8_t mask = PortIn(PicMaskPort);
  {
    Trace trace;
    EnableInterrupts();  // the one poll at which IRQ 4 is taken
    DisableInterrupts();
    EXPECT_EQ(trace.CountWrites(PicCommandPort, PicEoi), 1);
    // The ports are served with interrupts on, so the driver first masks every line it has hooked;
    // otherwise its own routine could be entered again from a line of higher priority.
    EXPECT_EQ(trace.CountWrites(PicMaskPort, mask | IrqHooked), 1);
    ASSERT_FALSE(trace.Writes().empty());
    EXPECT_EQ(trace.Writes().back(), std::make_pair(PicCommandPort, PicEoi));
    // The old mask goes back before the end-of-interrupt command, which is the very last write.
    EXPECT_EQ(trace.Writes()[trace.Writes().size() - 2], std::make_pair(PicMaskPort, mask));
    std::vector<std::uint16_t> iir_reads;
    for (const Access& a : trace.All()) {
      if (!a.out && (a.port == PortBase[1] + UART_IIR || a.port == PortBase[3] + UART_IIR)) {
        iir_reads.push_back(a.port);
        EXPECT_TRUE(a.interrupts_enabled) << "the ports are served with interrupts on";
      }
    }
    const std::vector<std::uint16_t> port_order{static_cast<std::uint16_t>(PortBase[1] + UART_IIR),
                                                static_cast<std::uint16_t>(PortBase[3] + UART_IIR)};
    EXPECT_EQ(iir_reads, port_order);
  }
  EXPECT_EQ(RingContents(1), "a");
  EXPECT_EQ(RingContents(3), "x");
  EXPECT_EQ(PortIn(PortBase[3] + UART_LCR), 0x03);
  EXPECT_EQ(PortIn(PicMaskPort), mask);
  // This command makes the next read of the command port return the in-service register. Zero
  // shows that the acknowledgement really ended IRQ 4.
  PortOut(PicCommandPort, PicReadIsr);
  EXPECT_EQ(PortIn(PicCommandPort), 0);

  // The second byte of port 1 needs an interrupt of its own: the routine takes one byte from a
  // port and doesn't loop until the UART is empty.
  HoldReceivedByte(PortBase[1]);
  EnableInterrupts();
  DisableInterrupts();
  EXPECT_EQ(RingContents(1), "ab");
  EXPECT_EQ(RingContents(3), "x");
}

TEST_F(Isr, ServesOnlyInstalledPortsOnTheIrqInService) {
  // Port 2 (IRQ 3) outranks port 1 (IRQ 4); port 3 shares IRQ 4 but is not installed.
  StartWithIncoming({{1, "a"}, {2, "q"}, {3, "x"}});
  InstallInt(1);
  InstallInt(2);
  HoldReceivedByte(PortBase[1]);
  HoldReceivedByte(PortBase[2]);
  {
    Trace trace;
    // Both lines are pending, and the 8259 hands over the lower number first. Port 1 must not be
    // touched yet, as its IRQ 4 isn't the one in service.
    EnableInterrupts();
    DisableInterrupts();
    EXPECT_TRUE(trace.Touches(PortBase[2]));
    EXPECT_FALSE(trace.Touches(PortBase[1]));
    EXPECT_FALSE(trace.Touches(PortBase[3]));
  }
  EXPECT_EQ(RingContents(2), "q");
  EXPECT_EQ(RingContents(1), "");
  {
    Trace trace;
    // Now IRQ 4 gets its turn. Port 3 is on the same line, but its registers must stay unread
    // because it isn't installed.
    EnableInterrupts();
    DisableInterrupts();
    EXPECT_TRUE(trace.Touches(PortBase[1]));
    EXPECT_FALSE(trace.Touches(PortBase[3]));
  }
  EXPECT_EQ(RingContents(1), "a");
  EXPECT_EQ(RingContents(3), "");
}

TEST_F(Isr, WithNothingInServiceServesNoPortButRestoresMaskAndAcknowledges) {
  InstallInt(1);
  DisableInterrupts();
  const std::uint8_t mask = PortIn(PicMaskPort);
  Trace trace;
  // Called as a plain function, so the 8259 has no line in service and the routine finds no IRQ to
  // serve ports for.
  SerialIsr();
  EXPECT_FALSE(trace.Touches(PortBase[1]));
  EXPECT_EQ(trace.CountWrites(PicCommandPort, PicEoi), 1);
  EXPECT_EQ(PortIn(PicMaskPort), mask);
  // The routine has to end with interrupts off, as it was entered, on this path too.
  EXPECT_FALSE(InterruptsEnabled());
}

// The bytes go 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after 256 bytes, so a
// lost or shifted byte shows up in a comparison.
std::string Pattern(int length) {
  std::string bytes;
  for (int i = 0; i < length; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

TEST_F(Isr, FullRingDropsTheNewByteAndKeepsItsContents) {
  // One slot always stays free, because equal indices already mean empty. A ring of 1025 slots
  // therefore holds 1024 bytes.
  const std::string first = Pattern(RxRingSize - 1);
  auto com = PresentPorts();
  com[1].incoming = {{1, first}, {1200, "!"}};
  Start(com);
  InstallInt(1);
  // This moment lies after the last pattern byte and before the extra one sent at 1200 ms.
  MachineDelay(1150);  // 1024 bytes at their line's speed
  ASSERT_EQ(RingNext(RxTail[1]), RxHead[1]) << "1024 bytes fill the ring";
  // A copy of the whole ring, so the comparison after the extra byte also covers the free slot.
  const auto ring = RxRing[1];
  const std::uint16_t tail = RxTail[1];

  MachineDelay(100);  // the extra byte arrives
  // The byte has to be read even though there is no room for it: left in the UART, it would keep
  // the receive interrupt pending.
  EXPECT_EQ(PortIn(PortBase[1] + UART_LSR) & UART_LSR_DR, 0) << "the dropped byte was read";
  EXPECT_EQ(RxTail[1], tail);
  EXPECT_EQ(RxRing[1], ring);
  EXPECT_EQ(Drain(1), first);
  EXPECT_EQ(SerialStatus, SerialReadTimeout);
}

TEST_F(Isr, RingIndicesWrapAtTheRingSize) {
  StartWithIncoming({{1, "wxyz"}});
  // Starts three slots before the end, at 1022 of 1025: w, x and y go to 1022, 1023 and 1024, z to
  // 0, and the tail ends at 1. The installation must leave the indices as they are for this to
  // hold.
  RxHead[1] = RxTail[1] = RxRingSize - 3;
  InstallInt(1);
  MachineDelay(5);
  EXPECT_EQ(RxTail[1], 1);
  EXPECT_EQ(RxRing[1][RxRingSize - 1], 'y');
  EXPECT_EQ(RxRing[1][0], 'z');
  EXPECT_EQ(Drain(1), "wxyz");
  EXPECT_EQ(RxHead[1], 1);
}

// The end of the program other than its normal end: a child installs every port and ends; an
// exit routine registered before the driver's sees, through the port trace, what the driver did.
std::vector<Access>* shutdown_trace = nullptr;
// The exit routine takes no arguments, so the pipe and the trace reach it through these two
// variables.
int report_fd = -1;

void ReportAfterShutdown() {
  std::string report;
  // The port bases are multiples of 8, so the low three bits give the register. Listing the ports
  // as they were written makes the report show the order of the removals as well.
  for (const Access& a : *shutdown_trace) {
    if (a.out && (a.port & 7) == UART_IER && a.value == 0) report += std::to_string(a.port) + " ";
  }
  report += "installed";
  for (int port = 1; port <= PortCount; ++port) report += PortInstalled[port] ? " 1" : " 0";
  report += " hooked " + std::to_string(IrqHooked);
  report += GetIntVec(Irq3Vector) == &EarlierIrq3Handler ? " irq3 back" : " irq3 lost";
  report += GetIntVec(Irq4Vector) == &EarlierIrq4Handler ? " irq4 back" : " irq4 lost";
  // This read passes through the port trace too and may add an entry, so it must stay after the
  // loop over the accesses.
  report += " mask " + std::to_string(PortIn(PicMaskPort));
  (void)!write(report_fd, report.data(), report.size());
}

// The end under test finishes the whole process, so it runs in a forked child and its report comes
// back through a pipe.
std::string EndChildWithPortsInstalled(const std::function<void()>& end) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    report_fd = fds[1];
    StartSimulatedMachine(PresentPorts());
    SetIntVec(Irq3Vector, EarlierIrq3Handler);
    SetIntVec(Irq4Vector, EarlierIrq4Handler);
    // Registered before SerialStartup because exit routines run in reverse order: this one then
    // runs after the driver's clean-up and sees its result.
    SetExitRoutine(ReportAfterShutdown);
    SerialStartup();
    for (std::uint8_t port = 1; port <= PortCount; ++port) InstallInt(port);
    // Static, so it outlives this block and the trace callback can reach it without a capture.
    static std::vector<Access> accesses;
    shutdown_trace = &accesses;
    // Set after the installations, so only the accesses of the shutdown are recorded. The
    // interrupt flag isn't used in the report and is simply false.
    TracePorts([](const PortAccess& a) { accesses.push_back({a.out, a.port, a.value, false}); });
    end();
    // Reached only if the end under test returns. No exit routine runs then, so the report stays
    // empty and the comparison fails.
    _exit(99);
  }
  // The parent has to close its copy of the write end, or the read loop would never see the end of
  // the data.
  close(fds[1]);
  std::string report;
  char buffer[256];
  // Reads until the child has closed the pipe and only then waits for it, so a child with much to
  // write can't get stuck on a full pipe.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return report;
}

TEST(ExitCleanUp, RemovesStillInstalledPortsInOrderAtAnyEnd) {
  // The mask of a newly started machine, before any port is installed; each child has to end with
  // the same value.
  const std::uint8_t boot_mask = [] {
    StartSimulatedMachine(PresentPorts());
    return PortIn(PicMaskPort);
  }();
  // The port numbers appear in decimal, in the order of ports 1 to 4: 1017, 761, 1001 and 745.
  const std::string expected = std::to_string(0x3F8 + UART_IER) + " " + std::to_string(0x2F8 + UART_IER) + " " +
                               std::to_string(0x3E8 + UART_IER) + " " + std::to_string(0x2E8 + UART_IER) +
                               " installed 0 0 0 0 hooked 0 irq3 back irq4 back mask " + std::to_string(boot_mask);
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"halt after a port error", [] { Halt(0); }},
      {"break key",
       [] {
         RequestBreak();
         ServeBreak();
       }},
      {"run-time error",
       [] {
         // By default std::terminate calls abort, which runs no exit routines, so the handlers
         // have to be in place first.
         InstallFatalHandlers();
         std::terminate();
       }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    EXPECT_EQ(EndChildWithPortsInstalled(end), expected);
  }
}

}  // namespace
