// What each COM port is connected to, from the environment (METEOBCN_COM1..4).
#pragma once

#include "platform/host/host_port.h"

// The link of COMn from METEOBCN_COMn's value (nullptr: unset, the PC's /dev/ttyS(n-1)): a device
// path, tcp:HOST:PORT, kiss:tcp:HOST:PORT, kiss:/dev/PATH, aprs-is:HOST:PORT or none. A value that is none of these
// gets a notice and an absent port.
HostPort HostPortFromSetting(int com, const char* value);
