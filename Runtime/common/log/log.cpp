// Runtime/common/log/log.cpp: logger instances, their configuration languages and the
// process-wide instance pointers; portable.
#include "internal/log.h"

int RTLogInstanceCreateV(LOGINSTANCE **ppLog, const char *, uint64_t, const char *, uint32_t,
                         const char *const *, uint32_t, uint32_t, LOGBUFSLOT *, uint32_t,
                         FNLOGPHASEHOOK *, uint32_t, uint64_t, uint32_t, RTERRINFO *, const char *,
                         va_list)
{
    if (!RT_VALID_PTR(ppLog))
        return ERR_BAD_POINTER;
    *ppLog = nullptr;
    return ERR_UNIMPLEMENTED;
}

int RTLogInstanceCreate(LOGINSTANCE **ppLog, const char *pszEnvBase, uint64_t fOptions,
                        const char *pszGroupSpec, uint32_t cGroups,
                        const char *const *papszGroups, uint32_t cMaxPerGroup, uint32_t cSlots,
                        LOGBUFSLOT *paSlots, uint32_t fTargets, FNLOGPHASEHOOK *pfnPhaseHook,
                        uint32_t cKeepFiles, uint64_t cbRotateSize, uint32_t cSecsRotateSlot,
                        RTERRINFO *pErrInfo, const char *pszFileFmt, ...)
{
    va_list va;
    va_start(va, pszFileFmt);
    int rc = RTLogInstanceCreateV(ppLog, pszEnvBase, fOptions, pszGroupSpec, cGroups, papszGroups,
                                  cMaxPerGroup, cSlots, paSlots, fTargets, pfnPhaseHook,
                                  cKeepFiles, cbRotateSize, cSecsRotateSlot, pErrInfo, pszFileFmt,
                                  va);
    va_end(va);
    return rc;
}

int RTLogInstanceCreateSimple(LOGINSTANCE **ppLog, uint64_t fOptions, const char *pszGroupSpec,
                              const char *pszEnvBase, uint32_t cGroups,
                              const char *const *papszGroups, uint32_t fTargets,
                              const char *pszFileFmt, ...)
{
    va_list va;
    va_start(va, pszFileFmt);
    int rc = RTLogInstanceCreateV(ppLog, pszEnvBase, fOptions, pszGroupSpec, cGroups, papszGroups,
                                  0, 0, nullptr, fTargets, nullptr, 0, 0, 0, nullptr, pszFileFmt,
                                  va);
    va_end(va);
    return rc;
}

void RTLogInstanceDestroy(LOGINSTANCE *) {}
int RTLogApplyFlagWords(LOGINSTANCE *, const char *) { return INF_NO_LOGGER; }
int RTLogApplyTargets(LOGINSTANCE *, const char *) { return INF_NO_LOGGER; }
int RTLogApplyGroupSpec(LOGINSTANCE *, const char *) { return INF_NO_LOGGER; }
int RTLogWriteV(LOGINSTANCE *, uint32_t, uint32_t, const char *, va_list) { return INF_NO_LOGGER; }
int RTLogWrite(LOGINSTANCE *, uint32_t, uint32_t, const char *, ...) { return INF_NO_LOGGER; }
void RTLogPrintV(const char *, va_list) {}
void RTLogPrint(const char *, ...) {}
void RTLogReleasePrintV(const char *, va_list) {}
void RTLogReleasePrint(const char *, ...) {}
int RTLogInstanceFlush(LOGINSTANCE *) { return INF_NO_LOGGER; }
LOGINSTANCE *RTLogDefault(void) { return nullptr; }
LOGINSTANCE *RTLogDefaultPeek(void) { return nullptr; }
LOGINSTANCE *RTLogReleasePeek(void) { return nullptr; }
LOGINSTANCE *RTLogReleaseForGroup(uint32_t) { return nullptr; }
LOGINSTANCE *RTLogReleaseSet(LOGINSTANCE *) { return nullptr; }
int RTProcParentId(uint32_t, uint32_t *) { return ERR_UNIMPLEMENTED; }
void rtLogFlushAtExit(void) {}
