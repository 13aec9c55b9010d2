// Where the program is wired together: the records of the system and of the platform go to the
// outputs the environment chose.
#pragma once

// threaded: each output on its own thread (the live program); otherwise written as they come.
// The telemetry the environment asks for starts with them, and the system reads the host's part
// of the station's health from the TNC port's paths and the outputs.
void ConnectOutputs(bool threaded);

// The system's lasting problems (a TNC that refused a command line) as the host's lasting notices.
void ConnectProblems();
