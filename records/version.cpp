/*
 * Holds the build's version macro in one linkable constant.
 */
#include "records/version.h"

// The header's extern gives this const external linkage.
const char* const ProgramVersion = METEOBCN_VERSION;
