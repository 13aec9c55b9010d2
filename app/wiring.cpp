#include "app/wiring.h"

#include "core/handoff.h"
#include "outputs/outputs.h"
#include "platform/host/status.h"

void ConnectOutputs(bool threaded) {
  StartOutputs(threaded);
  SetRecordTaker(HandToOutputs);
  SetStatusTaker(HandStatusToOutputs);
}
