// How much longer the tests wait on the wall clock: METEOBCN_TEST_TIME_SCALE, a whole number from
// 1 to 100 (1 when unset or anything else), for runs slower than a native one, as under qemu-user
// (scripts/cross.sh sets it). Machine time and simulated clocks are not scaled: they do not depend
// on the speed of the run.
#pragma once

#include <chrono>

int TestTimeScale();

template <class Rep, class Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> bound) {
  return bound * TestTimeScale();
}
