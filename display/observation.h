// The observation record: what the weather window shows of the groups just displayed, as values.
#pragma once

#include "records/records.h"

ObservationRecord CurrentObservation(UtcMs at_ms);
// After a pass that published a complete set: the observation to whoever takes the records.
void HandObservation();
