// Runtime/internal/dirsec-win.h: the security descriptor of owner-only directories; Win32 back
// end, shared with its tests.
#pragma once

#include "internal/win.h"

#include <stdint.h>

/** A protected security descriptor granting full control to the calling user, SYSTEM and the
 *  Administrators group only, inherited by files and directories below. */
class OwnerOnlySecurity
{
public:
    /** Builds the descriptor for the calling user. Returns SUCCESS or the converted NT failure. */
    int init();
    SECURITY_ATTRIBUTES *get() { return &m_SecAttr; }

private:
    alignas(8) uint8_t m_abUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(8) uint8_t m_abAcl[512];
    SECURITY_DESCRIPTOR m_SecDesc;
    SECURITY_ATTRIBUTES m_SecAttr;
};
