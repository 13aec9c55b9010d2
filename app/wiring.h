// Where the program is wired together: the records of the system and of the platform go to the
// outputs the environment chose.
#pragma once

// threaded: each output on its own thread (the live program); otherwise written as they come.
void ConnectOutputs(bool threaded);
