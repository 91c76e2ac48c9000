// Runtime/internal/critsect.h: critical section values shared by the generic locks and tests.
#pragma once

#include <zema/lock.h>

#define RTCRITSECT_MAGIC 0x19790326u      ///< set up and usable
#define RTCRITSECT_MAGIC_DEAD 0xE686FCD9u ///< torn down (the complement)
