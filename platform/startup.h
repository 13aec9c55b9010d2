// Brings up the live platform (terminal console and keyboard, local clock, the PC with its
// host links) before the system's first statement.
#pragma once

void StartLivePlatform();
