// The beacon cycle: the log entry for each beacon and the line handed to the TNC.
#pragma once

// Longer reports get the "[Length=" note and a row of their own in the log.
constexpr int ReportFitsLogLine = 50;

// Writes the log entry, sends BeaconHeader + WxReport + CR on TncPort, restarts the count.
void SendBeacon();

// Tells the copy of the log when the first beacon is due: nothing else does before it comes.
void AnnounceFirstBeacon();
