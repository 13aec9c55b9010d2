/*
 * Starts the live platform, then runs the program on it.
 */
#include "core/program.h"
#include "platform/startup.h"

int main() {
  StartLivePlatform();
  MeteoBcnMain();
}
