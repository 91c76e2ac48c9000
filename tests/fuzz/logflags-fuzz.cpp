// tests/fuzz/logflags-fuzz.cpp: option words. Never a failure; only bits that have a word change;
// the words locked by a fixed file name change nothing while it is fixed.
#include "fuzz.h"
#include "logconfig-fuzz.h"

namespace {
/** Every bit some option word sets or clears. */
constexpr uint64_t kfWordBits = 0x7DFF83F3ull;
} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    std::string str = fuzzText(pbData, cbData);
    static LOGINSTANCE *s_pLog = fuzzInstance();
    for (uint64_t fStart : {0ull, ~0ull & ~LOGOPT_NO_LOCK}) {
        for (uint32_t fFixed : {0u, LOGTGT_FIXED_NAME}) {
            s_pLog->fOptions = fStart;
            s_pLog->fTargets = LOGTGT_USER | fFixed;
            if (RTLogApplyFlagWords(s_pLog, str.c_str()) != SUCCESS)
                __builtin_trap();
            uint64_t fChanged = s_pLog->fOptions ^ fStart;
            if (fChanged & ~kfWordBits)
                __builtin_trap();
            if (fFixed && (fChanged & LOGOPT_APPEND))
                __builtin_trap();
        }
    }
    s_pLog->fOptions = LOGOPT_BUFFERED;
    return 0;
}
