// Runtime/internal/semrw.h: the read-write semaphore's state, shared with the tests that hold
// its guard to stop a woken writer at a chosen point.
#pragma once

#include <zema/lock.h>
#include <zema/thread.h>

#define RWSEM_MAGIC 0x19640707u ///< alive; the complement after destruction

struct RWSEM
{
    uint32_t uMagic;             ///< RWSEM_MAGIC; read and written through std::atomic_ref
    uint32_t uFiller;            ///< 0xA5A55A5A
    RTCRITSECT Guard;            ///< protects every field below
    uint32_t cSharedHolders;     ///< read holders; never any in this runtime
    uint32_t cWriteDepth;        ///< write nesting of the writer
    uint32_t cWriterSharedDepth; ///< read locks the writer took while writing
    uint32_t cWritersQueued;     ///< writers waiting on hWriterGo
    RTNATIVETHREAD idWriter;     ///< NIL_RTNATIVETHREAD when none
    RTSEMEVENTMULTI hReadersGo;  ///< set while readers may proceed
    RTSEMEVENT hWriterGo;        ///< wakes one queued writer
    bool fReadersGoStale;        ///< hReadersGo must be cleared before the next writer
};
