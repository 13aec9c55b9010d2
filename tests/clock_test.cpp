/*
 * Checks the DOS clock in three ways: as calendar arithmetic on given dates, as a simulated clock
 * that follows machine time, and as the live clock of the host. The table cases hand AdvanceClock
 * a start and an elapsed count and compare every date and time field. The other tests share the
 * machine time and the installed clock source, so each sets what it needs first, and those that
 * install a simulated clock remove it again. Timer ticks are checked apart from the time of day,
 * as a clock step may move only the latter.
 */
#include "platform/dos/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

#include "platform/dos/ticks.h"
#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"

namespace {

constexpr std::uint64_t HundredthsPerSecond = 100;
constexpr std::uint64_t HundredthsPerDay = 24 * 60 * 60 * HundredthsPerSecond;

struct AdvanceCase {
  const char* name;
  // Weekdays run from 0 for Sunday to 6 for Saturday, as in tm_wday.
  ClockDate start_date;
  ClockTime start_time;
  std::uint64_t elapsed_hundredths;
  ClockDate date;
  ClockTime time;
};

void PrintTo(const AdvanceCase& c, std::ostream* out) { *out << c.name; }

class Calendar : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(Calendar, RollsOverTimeDateAndWeekday) {
  const AdvanceCase& c = GetParam();
  const ClockMoment moment = AdvanceClock(c.start_date, c.start_time, c.elapsed_hundredths);
  EXPECT_EQ(moment.date.year, c.date.year);
  EXPECT_EQ(moment.date.month, c.date.month);
  EXPECT_EQ(moment.date.day, c.date.day);
  EXPECT_EQ(moment.date.weekday, c.date.weekday);
  EXPECT_EQ(moment.time.hour, c.time.hour);
  EXPECT_EQ(moment.time.minute, c.time.minute);
  EXPECT_EQ(moment.time.second, c.time.second);
  EXPECT_EQ(moment.time.hundredths, c.time.hundredths);
}

// ManyDays by hand: 365 days lead to 5 December 2027 and 35 more to 9 January 2028; 400 mod 7 is
// 1, so weekday 6 becomes 0; 1234 hundredths are 12.34 s. The last two rows let no time pass and
// show a bad start date put right: month 13 becomes 12, day 0 becomes 1 and weekday 9 becomes 2.
INSTANTIATE_TEST_SUITE_P(
    Clock, Calendar,
    ::testing::Values(
        AdvanceCase{"NothingElapsed", {2026, 12, 5, 6}, {14, 0, 0, 0}, 0, {2026, 12, 5, 6}, {14, 0, 0, 0}},
        AdvanceCase{"HundredthsCarry", {2026, 12, 5, 6}, {14, 59, 59, 99}, 1, {2026, 12, 5, 6}, {15, 0, 0, 0}},
        AdvanceCase{"Midnight", {2026, 12, 5, 6}, {23, 59, 59, 50}, 50, {2026, 12, 6, 0}, {0, 0, 0, 0}},
        AdvanceCase{"MonthEnd", {2026, 4, 30, 4}, {12, 0, 0, 0}, HundredthsPerDay, {2026, 5, 1, 5}, {12, 0, 0, 0}},
        AdvanceCase{
            "YearEnd", {2026, 12, 31, 4}, {23, 0, 0, 0}, 3600 * HundredthsPerSecond, {2027, 1, 1, 5}, {0, 0, 0, 0}},
        AdvanceCase{"LeapDay", {2028, 2, 28, 1}, {0, 0, 0, 0}, HundredthsPerDay, {2028, 2, 29, 2}, {0, 0, 0, 0}},
        AdvanceCase{"NoLeapDay", {2026, 2, 28, 6}, {0, 0, 0, 0}, HundredthsPerDay, {2026, 3, 1, 0}, {0, 0, 0, 0}},
        AdvanceCase{
            "CenturyWithoutLeapDay", {2100, 2, 28, 0}, {0, 0, 0, 0}, HundredthsPerDay, {2100, 3, 1, 1}, {0, 0, 0, 0}},
        AdvanceCase{
            "FourHundredYearLeapDay", {2000, 2, 28, 1}, {0, 0, 0, 0}, HundredthsPerDay, {2000, 2, 29, 2}, {0, 0, 0, 0}},
        AdvanceCase{"ManyDays",
                    {2026, 12, 5, 6},
                    {14, 0, 0, 0},
                    400 * HundredthsPerDay + 1234,
                    {2028, 1, 9, 0},
                    {14, 0, 12, 34}},
        AdvanceCase{"DayPastMonthEndRollsOn", {2026, 2, 31, 2}, {0, 0, 0, 0}, 0, {2026, 3, 3, 2}, {0, 0, 0, 0}},
        AdvanceCase{"BadMonthAndDayPulledIn", {2026, 13, 0, 9}, {0, 0, 0, 0}, 0, {2026, 12, 1, 2}, {0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(Clock, SimulatedClockRunsWithMachineTime) {
  ResetMachine(DefaultPollTickNs);
  UseSimulatedClock({2026, 12, 5, 6}, {23, 59, 58, 0});
  EXPECT_EQ(GetTime().second, 58);
  // Milliseconds: 2010 of them take 23:59:58.00 over midnight to 00:00:00.01, where weekday 6
  // wraps to 0.
  MachineDelay(2'010);
  const ClockTime time = GetTime();
  const ClockDate date = GetDate();
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.minute, 0);
  EXPECT_EQ(time.second, 0);
  EXPECT_EQ(time.hundredths, 1);
  EXPECT_EQ(date.day, 6);
  EXPECT_EQ(date.weekday, 0);
  // Puts the live clock back; the source is shared, so the simulated one would otherwise stay for
  // the tests that follow.
  SetClockSource(nullptr);
}

// A step back across the start's midnight gives the day before; the timer's count goes on as if
// nothing happened, about 18.2 ticks a second.
TEST(Clock, ClockStepsMoveTheClockOfDayNotTheTimer) {
  ResetMachine(DefaultPollTickNs);
  // Each step is a moment in ms and a shift in seconds. At 10 s, 00:00:40 less 60 s is 23:59:40 on
  // the 4th. At 70 s both shifts count: 00:01:40 - 60 s + 3600 s is 01:00:40 on the 5th.
  UseSimulatedClock({2026, 12, 5, 6}, {0, 0, 30, 0}, {{10'000, -60}, {70'000, 3600}});
  EXPECT_EQ(TimerTicks(), 0u);
  MachineDelay(10'000);
  ClockTime time = GetTime();
  ClockDate date = GetDate();
  EXPECT_EQ(date.day, 4);
  EXPECT_EQ(date.weekday, 5);
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 40);
  EXPECT_EQ(TimerTicks(), 182u);  // 10 s
  MachineDelay(60'000);
  time = GetTime();
  EXPECT_EQ(GetDate().day, 5);
  EXPECT_EQ(time.hour, 1);
  EXPECT_EQ(time.minute, 0);
  EXPECT_EQ(time.second, 40);
  EXPECT_EQ(TimerTicks(), 1274u);  // 70 s
  EXPECT_EQ(TicksInSeconds(60), 1092u);
  SetClockSource(nullptr);
}

// The timer's count from machine time far on (the counts are 64 bits on every architecture, armhf
// too): its 32 bits wrap after about 7.5 years, as the BIOS's did, and it counts right until the
// product of milliseconds and the timer's rate leaves 64 bits, after about 489 years.
TEST(Clock, TimerCountsRightForCenturiesOfMachineTime) {
  constexpr std::uint64_t NsPerYear = 31'556'952'000'000'000;                   // 365.2425 days
  constexpr std::uint64_t MsPerTickCycle = std::uint64_t{TimerDivisor} * 1000;  // ms of TimerHz ticks
  // 7 and 8 years lie on either side of the 32-bit wrap; 489 years are about 1.54e19 ns, still
  // within 64 bits.
  for (const std::uint64_t at_ns : {7 * NsPerYear, 8 * NsPerYear, 100 * NsPerYear, 489 * NsPerYear}) {
    ResetMachine(DefaultPollTickNs);
    machine_state::poll_clock.now_ns = at_ns;
    // Ticks = ms * TimerHz / (TimerDivisor * 1000), worked out in two parts that each fit 64 bits.
    const std::uint64_t ms = at_ns / 1'000'000;
    // A full cycle holds exactly TimerHz ticks, so the first part loses nothing and only the last
    // division rounds down.
    const std::uint64_t ticks = ms / MsPerTickCycle * TimerHz + ms % MsPerTickCycle * TimerHz / MsPerTickCycle;
    EXPECT_EQ(TimerTicks(), static_cast<std::uint32_t>(ticks)) << at_ns / NsPerYear << " years";
  }
  ResetMachine(DefaultPollTickNs);
}

// Reads the full-resolution clock: on Linux, time() may lag it by a tick after a second turns,
// which would upset the before/after bracket.
time_t RealtimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(Clock, LiveClockIsLocalTime) {
  SetClockSource(nullptr);
  const time_t before = RealtimeSeconds();
  const ClockDate date = GetDate();
  const ClockTime time = GetTime();
  const time_t after = RealtimeSeconds();
  // The reads fall between two readings of the system clock; either may be the one they saw.
  bool matches = false;
  for (const time_t moment : {before, after}) {
    tm local{};
    localtime_r(&moment, &local);
    matches = matches || (date.year == local.tm_year + 1900 && date.month == local.tm_mon + 1 &&
                          date.day == local.tm_mday && date.weekday == local.tm_wday && time.hour == local.tm_hour &&
                          time.minute == local.tm_min && time.second == local.tm_sec);
  }
  EXPECT_TRUE(matches) << date.year << "-" << date.month << "-" << date.day << " " << time.hour << ":" << time.minute
                       << ":" << time.second;
  EXPECT_LT(time.hundredths, 100);
}

}  // namespace
