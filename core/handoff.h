// Where the weather leaves the system beside the screen and the TNC: each record is handed to one
// taker, which the host registers (its outputs); the system knows nothing of who listens.
#pragma once

#include "records/records.h"

void SetRecordTaker(RecordTaker taker);
// No identity handed yet; the taker stays registered.
void ResetHandoffState();

// The identity at start-up, and again when the TNC set-up learnt another callsign.
void HandIdentity();
// A record built elsewhere in the system (the observation, by the weather window).
void HandRecord(const Record& record);
// Whether anyone takes the records: a record nobody takes need not be built.
bool RecordsTaken();
// The line just sent, without its CR.
void HandBeacon(const Text& line);
// After the minute tick's work.
void HandMinute();
