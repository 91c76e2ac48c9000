// Runtime/r3/generic/semspinmutex-r3-generic.cpp: the spin mutex, a non-nesting critical section
// in a block of its own. Generic ring-3 code on the critical section.
#include <zema/lock.h>
#include <zema/mem.h>

/** The block: 32 bytes on 32-bit Windows, where the section fits them. */
struct SPINMUTEX
{
    union
    {
        RTCRITSECT CritSect;
        uint8_t abPadding[32];
    };
};
static_assert(sizeof(void *) != 4 || sizeof(SPINMUTEX) == 32, "the block is 32 bytes");

int RTSpinMutexMake(RTSPINMUTEX *phSpinMtx, uint32_t fFlags)
{
    if (!RT_VALID_PTR(phSpinMtx))
        return ERR_BAD_POINTER;
    if (fFlags > SPINMUTEX_FLAGS_INTERRUPT_SAFE)
        return ERR_BAD_ARGUMENT;
    auto *pThis = static_cast<SPINMUTEX *>(
        RTMemBlockAllocZ(sizeof(SPINMUTEX), "Runtime/r3/generic/semspinmutex-r3-generic"));
    if (!pThis)
        return ERR_OUT_OF_MEMORY;
    int rc = RTCritSectSetUp(&pThis->CritSect, CS_NO_NESTING | CS_NO_VALIDATION, NIL_RTLOCKVALCLASS,
                             0, "RTSemSpinMutex");
    if (RT_FAILURE(rc)) {
        RTMemBlockFree(pThis);
        return rc;
    }
    *phSpinMtx = pThis;
    return SUCCESS;
}

int RTSpinMutexTake(RTSPINMUTEX hSpinMtx)
{
    if (!RT_VALID_PTR(hSpinMtx))
        return ERR_BAD_HANDLE;
    return RTCritSectAcquire(&hSpinMtx->CritSect);
}

int RTSpinMutexGive(RTSPINMUTEX hSpinMtx)
{
    if (!RT_VALID_PTR(hSpinMtx))
        return ERR_BAD_HANDLE;
    return RTCritSectLeave(&hSpinMtx->CritSect);
}

int RTSpinMutexFree(RTSPINMUTEX hSpinMtx)
{
    if (hSpinMtx == NIL_RTSPINMUTEX)
        return ERR_BAD_ARGUMENT;
    if (!RT_VALID_PTR(hSpinMtx))
        return ERR_BAD_HANDLE;
    int rc = RTCritSectTearDown(&hSpinMtx->CritSect);
    if (RT_SUCCESS(rc))
        RTMemBlockFree(hSpinMtx);
    return rc;
}
