/*
 * Connects the outputs first, since the program's main never returns here.
 */
#include "tests/support/program_with_outputs.h"

#include "app/wiring.h"
#include "core/program.h"

void ProgramWithOutputs() {
  ConnectOutputs(false);
  MeteoBcnMain();
}
