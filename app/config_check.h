// --check: METEOBCN.INI read as a run reads it, entry by entry, then the TNC command lines, the
// position header and the output settings, with what would not go on the air as meant. No port is
// set up, nothing is drawn.
#pragma once

// 0 when every entry is used as written and nothing is wrong, otherwise ExitCheckFellBack.
int CheckConfiguration();
