/*
 * Starts the live platform first, then runs the program on it.
 */
#include "core/program.h"
#include "platform/host/startup.h"

int main() {
  StartLivePlatform();
  MeteoBcnMain();
}
