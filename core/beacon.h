// The beacon cycle: the log entry for each beacon and the line handed to the TNC.
#pragma once

#include "common/text.h"

// Longer reports get the "[Length=" note and a row of their own in the log.
constexpr int ReportFitsLogLine = 50;

// Writes the log entry, sends BeaconHeader + WxReport + CR on TncPort, restarts the count.
void SendBeacon();

// Before lines for the air: a TNC whose device came back, or that shows its prompt, is set up again.
void RenewTncSetUp();
// A line for the air and its CR on TncPort, counted lost when the port cannot take it or its
// device is away.
void WriteAirLine(const Text& line);

// Tells the copy of the log when the first beacon is due: nothing else does before it comes.
void AnnounceFirstBeacon();
