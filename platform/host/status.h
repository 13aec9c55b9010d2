// The platform's status records: each link's state and each lasting notice, handed to whoever
// listens (the outputs), as the system hands its own records.
#pragma once

#include <string>

#include "records/records.h"

using StatusTaker = void (*)(const StatusRecord& record);
void SetStatusTaker(StatusTaker taker);

void HandStatus(StatusKind kind, StatusState state, std::string subject, std::string detail);
