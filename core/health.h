// The station's health: what the system sees of it (the station's line, the lines it sends for
// the air) and what the host tells (the paths, the outputs) through the reader it registers, so
// that the system knows nothing of the host. One set of figures, handed as a health record and
// sent on air by the telemetry.
#pragma once

#include <cstdint>

#include "records/records.h"

// Fills what the host knows for the TNC on tnc_port; nullptr: nobody, the host's figures stay empty.
using HostHealthReader = void (*)(std::uint8_t tnc_port, HostHealth& health);
// The reader stays registered across ResetHealthState.
void SetHostHealthReader(HostHealthReader reader);

// A health record at least this often, whether the station sends or not.
constexpr std::uint32_t HealthEverySeconds = 60;

bool StationSending();
// The figures now, the host's read through its reader.
HealthRecord CurrentHealth();

// A line went out for the air (a beacon, a telemetry line); lost: it never reached a TNC.
void NoteAirLine(bool lost);
// A beacon was sent, now.
void NoteBeacon();
bool AnyBeaconSent();

// A step of the pass: a health record each HealthEverySeconds, and at once when the station
// starts or stops sending.
void HealthStep();
// A health record now (after a telemetry report).
void HandHealth();

// No line sent, nothing handed; the reader stays.
void ResetHealthState();
