// include/zema/log.h: logger instances: creation, the three configuration languages (option
// words, target words, group specifications), output to file, ring, standard streams and the
// debugger, and the process-wide default and release instances.
//
// An instance turns formatted messages into lines and sends them to its targets. Each message
// carries level bits and belongs to a group (a numbered component name); one mask word per group
// decides what passes. Output is serialised by the instance's own lock.
#pragma once
#include <stdarg.h>
#include <stdbool.h>
#include <zema/cdefs.h>
#include <zema/err.h>
#include <zema/errinfo.h>
#include <zema/file.h>
#include <zema/lock.h>

/** @name Option bits (LOGINSTANCE::fOptions) and the option words that set them.
 *  @{ */
#define LOGOPT_DISABLED 0x1ull            ///< "disabled"; "enabled" inverted: nothing is written
#define LOGOPT_BUFFERED 0x2ull            ///< "buffered"; "unbuffered" inverted
#define LOGOPT_CRLF 0x10ull               ///< "usecrlf"; "uself" inverted: lines end in CR LF
#define LOGOPT_APPEND 0x20ull             ///< "append"; "overwrite" inverted; locked by FIXED_NAME
#define LOGOPT_REL_TIME 0x40ull           ///< "rel"; "abs" inverted: time fields show differences
#define LOGOPT_DECIMAL 0x80ull            ///< "dec"; "hex" inverted: time fields in decimal
#define LOGOPT_WRITE_THROUGH 0x100ull     ///< "writethru", "writethrough"
#define LOGOPT_FLUSH 0x200ull             ///< "flush": the file is synced after every write
#define LOGOPT_GROUP_LIMITS 0x400ull      ///< creation only: per-group message counters
#define LOGOPT_SHOW_LOCKS 0x8000ull       ///< "lockcnts": read/write lock counts of the thread
#define LOGOPT_SHOW_CPU 0x10000ull        ///< "cpuid": initial APIC id
#define LOGOPT_SHOW_PID 0x20000ull        ///< "pid"
#define LOGOPT_SHOW_FLAGS 0x40000ull      ///< "flagno": the message's level bits as a number
#define LOGOPT_SHOW_GROUP_NAME 0x80000ull ///< "flag"
#define LOGOPT_SHOW_GROUP_NUM 0x100000ull ///< "groupno"
#define LOGOPT_SHOW_LEVEL 0x200000ull     ///< "group": the level word
#define LOGOPT_SHOW_TID 0x400000ull       ///< "tid"
#define LOGOPT_SHOW_THREAD 0x800000ull    ///< "thread": registered thread name
#define LOGOPT_SHOW_CUSTOM 0x1000000ull   ///< "custom": the prefix hook's output
#define LOGOPT_SHOW_UPTIME 0x4000000ull   ///< "timeprog": h:m:s.microseconds since start
#define LOGOPT_SHOW_TIME 0x8000000ull     ///< "time": UTC time of day
#define LOGOPT_SHOW_UPTIME_MS 0x10000000ull  ///< "msprog": milliseconds since start
#define LOGOPT_SHOW_TSC 0x20000000ull        ///< "tsc": processor time-stamp counter
#define LOGOPT_SHOW_NANOTS 0x40000000ull     ///< "ts": monotonic nanoseconds
#define LOGOPT_NO_LOCK 0x8000000000000000ull ///< creation only: the instance gets no lock
/** The options that make the prefixing sink necessary (CR LF and every prefix field). */
#define LOGOPT_PREFIX_MASK 0x7DFF8010ull
/** @} */

/** @name Target bits (LOGINSTANCE::fTargets).
 *  @{ */
#define LOGTGT_FILE 0x1u             ///< "file", "dir"
#define LOGTGT_STDOUT 0x2u           ///< "stdout"
#define LOGTGT_STDERR 0x4u           ///< "stderr"
#define LOGTGT_DEBUGGER 0x8u         ///< "debugger"
#define LOGTGT_SERIAL 0x10u          ///< "com": recorded, nothing reaches it
#define LOGTGT_RING 0x20u            ///< "ringbuf": output collects in the in-memory ring
#define LOGTGT_SHARE_DELETE 0x10000u ///< "nodeny": the file is opened with delete sharing
#define LOGTGT_DEFER_FILE 0x20000u   ///< the file is not opened; text accumulates in the slot
#define LOGTGT_FIXED_NAME 0x1000000u ///< file name and append mode no longer change by words
#define LOGTGT_FIXED_DIR 0x2000000u  ///< the directory no longer changes by words
#define LOGTGT_USER 0x40000000u      ///< "user": recorded, nothing reaches it
/** @} */

/** @name Level bits of a message and of the group masks.
 *  @{ */
#define LOGLVL_ENABLED 0x1u
#define LOGLVL_FLOW 0x2u
#define LOGLVL_WARN 0x4u
#define LOGLVL_1 0x10u
#define LOGLVL_2 0x20u
#define LOGLVL_3 0x40u
#define LOGLVL_4 0x80u
#define LOGLVL_5 0x100u
#define LOGLVL_6 0x200u
#define LOGLVL_7 0x400u
#define LOGLVL_8 0x800u
#define LOGLVL_9 0x1000u
#define LOGLVL_10 0x2000u
#define LOGLVL_11 0x4000u
#define LOGLVL_12 0x8000u
#define LOGLVL_RESTRICT 0x40000000u ///< subject to the per-group limit
/** @} */

/** Group number of a message that belongs to no group. */
#define LOGGROUP_NONE 0xFFFFFFFFu
/** RTLogReleaseForGroup: argument values from this one on select no group. */
#define LOGGROUPLVL_NONE 0xFFFF0000u

/** @name Limits and fixed values of the instance record.
 *  @{ */
#define LOGINSTANCE_MAGIC 0x19320731u
#define LOGINSTANCE_MAGIC_DEAD 0x19320732u
#define LOGINSTANCE_LAYOUT_REVISION 12u
#define LOGBUFSLOT_MAGIC 0x19281207u
#define LOG_MAX_GROUPS 8192u         ///< the group count must be below this
#define LOG_MAX_SLOTS 128u           ///< the slot count must not exceed this
#define LOG_MAX_KEEP_FILES 0x100000u ///< the count of kept files must be below this
#define LOG_SLOT_MIN 1024u
#define LOG_SLOT_MAX 67108864u
#define LOG_DEFAULT_SLOT_SIZE 0x20000u
#define LOG_PATH_MAX 4100u        ///< size of szLogPath, terminator included
#define LOG_RING_DEFAULT 0x80000u ///< ring size when none is given
#define LOG_RING_MIN 0x1000u
#define LOG_RING_MAX 0x40000000u
/** @} */

/** @name Phases reported to the phase hook.
 *  @{ */
#define LOGHOOK_OPENED 0u
#define LOGHOOK_CLOSING 1u
#define LOGHOOK_BEFORE_ROTATE 2u
#define LOGHOOK_AFTER_ROTATE 3u
/** @} */

RT_C_DECLS_BEGIN

typedef struct LOGINSTANCE LOGINSTANCE;

/** State shared with a reader of a slot. */
typedef struct LOGBUFSHARE
{
    volatile uint8_t fConsumed; ///< set by the reader after taking the text
    volatile uint32_t cbUsed;   ///< mirror of the slot's cbUsed; 0 after a write-out
} LOGBUFSHARE;

/** One output buffer of an instance. */
typedef struct LOGBUFSLOT
{
    uint32_t uMagic;      ///< LOGBUFSLOT_MAGIC
    uint32_t uMustBeZero; ///< 0
    uint32_t cbCapacity;  ///< LOG_SLOT_MIN to LOG_SLOT_MAX bytes
    uint32_t cbUsed;      ///< text in the buffer; 0 when handed in
    char *pchText;        ///< the buffer, or null for the instance to allocate
    LOGBUFSHARE *pShared; ///< optional reader state
} LOGBUFSLOT;

/** A print function of the hooks: writes to the instance it was given for (without taking the
 *  lock the caller holds). */
typedef int FNLOGHOOKPRINT(LOGINSTANCE *pLog, const char *pszFormat, ...);
/** Informed of the phases LOGHOOK_XXX; runs with the instance's lock held and must print only
 *  through pfnPrint. */
typedef void FNLOGPHASEHOOK(LOGINSTANCE *pLog, uint32_t uPhase, FNLOGHOOKPRINT *pfnPrint);
/** Produces the custom prefix field: writes at most cchRoom characters at pchOut and returns how
 *  many it wrote. */
typedef size_t FNLOGPREFIXHOOK(LOGINSTANCE *pLog, char *pchOut, size_t cchRoom, void *pvUser);
/** Called after a slot's text was written out; false makes the instance go on in the next slot. */
typedef bool FNLOGSLOTFULL(LOGINSTANCE *pLog, LOGBUFSLOT *pSlot);
/** The per-instance print entry: writes the format to its own instance as RTLogWriteV with level
 *  bits 0 and no group, and returns that status. */
typedef int (*PFNLOGBOUNDPRINT)(const char *pszFormat, ...);

/** The instance record. Creation builds it in one block with the group masks (and counters and
 *  buffers) behind it; callers read fields and may set the hooks, but change the option and
 *  target bits only through the configuration languages. */
struct LOGINSTANCE
{
    uint32_t uMagic;                    ///< LOGINSTANCE_MAGIC while alive
    PFNLOGBOUNDPRINT pfnBoundPrint;     ///< per-instance print entry
    uint32_t uLayoutRevision;           ///< LOGINSTANCE_LAYOUT_REVISION
    uint32_t cbLayout;                  ///< sizeof(LOGINSTANCE) as built
    uint64_t fOptions;                  ///< LOGOPT_XXX
    uint32_t fTargets;                  ///< LOGTGT_XXX
    uint8_t cSlots;                     ///< number of buffer slots
    uint8_t iCurSlot;                   ///< index of the slot in use
    LOGBUFSLOT *paSlots;                ///< the slots
    LOGBUFSLOT *pCurSlot;               ///< the slot in use
    RTSPINMUTEX hLock;                  ///< serialises output; null with LOGOPT_NO_LOCK
    FNLOGSLOTFULL *pfnSlotFull;         ///< may be null
    FNLOGPREFIXHOOK *pfnPrefixHook;     ///< may be null
    void *pvPrefixHookArg;              ///< argument of pfnPrefixHook
    bool fAtLineStart;                  ///< a prefix is due before the next character
    bool fReady;                        ///< creation finished
    uint32_t cGroupNames;               ///< entries of papszGroupNames
    const char *const *papszGroupNames; ///< group names by number; not copied
    uint32_t *pacGroupCount;            ///< per-group counters (LOGOPT_GROUP_LIMITS), else null
    uint32_t cMaxPerGroup;              ///< limit of restricted groups; UINT32_MAX for none
    uint32_t cbRing;                    ///< ring size with its two 16-byte markers; 0 for none
    uint64_t cbRingPending;             ///< bytes written into the ring since the last drain
    char *pchRing;                      ///< the ring block, or null
    char *pchRingPos;                   ///< next byte to write in the ring's data area
    FNLOGPHASEHOOK *pfnPhaseHook;       ///< may be null
    RTFILE hLogFile;                    ///< the open log file, or NIL_RTFILE
    uint64_t cbRotateSize;              ///< rotation size; UINT64_MAX for never
    uint64_t cbFileWritten;             ///< bytes in the current file
    uint32_t cSecsRotateSlot;           ///< rotation time slot in seconds; UINT32_MAX for none
    uint32_t uCurTimeSlot;              ///< time slot in which the current file was started
    uint32_t cKeepFiles;                ///< rotated files kept ("%s.%u", 1 = newest); 0 = none
    char szLogPath[LOG_PATH_MAX];       ///< log file name
    uint32_t cGroupMasks;               ///< number of groups
    uint32_t afGroupMask[1];            ///< cGroupMasks entries (at least one word is reserved)
};

/* --- Creation and destruction ----------------------------------------------------------------- */

/** Creates an instance in *ppLog. pszEnvBase (optional) names the environment variables read
 *  after the arguments: base + "_DEST" (target words), base + "_FLAGS" (option words), the base
 *  (group specification), base + "_MAX_PER_GROUP" (the limit). fOptions: LOGOPT_XXX;
 *  pszGroupSpec: optional; cGroups below LOG_MAX_GROUPS with papszGroups (required when cGroups
 *  is not 0); cMaxPerGroup 0 for none; cSlots at most LOG_MAX_SLOTS with paSlots (null: one
 *  internal slot of 128 KiB; slots with null pchText get internal buffers); fTargets LOGTGT_XXX;
 *  cKeepFiles below LOG_MAX_KEEP_FILES; cbRotateSize and cSecsRotateSlot 0 for none; pErrInfo
 *  optional; pszFileFmt (optional) formats the log file name, and a non-empty name sets
 *  LOGTGT_FILE.
 *  Returns SUCCESS; ERR_BAD_POINTER; ERR_VALUE_OUT_OF_BOUNDS (a count or slot size out of range);
 *  ERR_WRONG_MAGIC or ERR_BAD_ARGUMENT (a bad slot); ERR_OUT_OF_MEMORY; ERR_BAD_ARGUMENT and the
 *  other failures of the file, ring and lock set-up. On failure *ppLog is null and nothing stays
 *  allocated or open. The host build ties bound print entries to a pool of 64: a 65th instance
 *  alive at once fails with ERR_OUT_OF_MEMORY. */
int RTLogInstanceCreate(LOGINSTANCE **ppLog, const char *pszEnvBase, uint64_t fOptions,
                        const char *pszGroupSpec, uint32_t cGroups, const char *const *papszGroups,
                        uint32_t cMaxPerGroup, uint32_t cSlots, LOGBUFSLOT *paSlots,
                        uint32_t fTargets, FNLOGPHASEHOOK *pfnPhaseHook, uint32_t cKeepFiles,
                        uint64_t cbRotateSize, uint32_t cSecsRotateSlot, RTERRINFO *pErrInfo,
                        const char *pszFileFmt, ...);
/** RTLogInstanceCreate with the file name arguments in a va_list. */
int RTLogInstanceCreateV(LOGINSTANCE **ppLog, const char *pszEnvBase, uint64_t fOptions,
                         const char *pszGroupSpec, uint32_t cGroups, const char *const *papszGroups,
                         uint32_t cMaxPerGroup, uint32_t cSlots, LOGBUFSLOT *paSlots,
                         uint32_t fTargets, FNLOGPHASEHOOK *pfnPhaseHook, uint32_t cKeepFiles,
                         uint64_t cbRotateSize, uint32_t cSecsRotateSlot, RTERRINFO *pErrInfo,
                         const char *pszFileFmt, va_list args);
/** RTLogInstanceCreate with no limit, no slots, no phase hook, no history and no error record. */
int RTLogInstanceCreateSimple(LOGINSTANCE **ppLog, uint64_t fOptions, const char *pszGroupSpec,
                              const char *pszEnvBase, uint32_t cGroups,
                              const char *const *papszGroups, uint32_t fTargets,
                              const char *pszFileFmt, ...);
/** Writes out what is pending, calls the phase hook with LOGHOOK_CLOSING, closes the file and
 *  frees the instance. Null and dead instances are ignored. */
void RTLogInstanceDestroy(LOGINSTANCE *pLog);

/* --- Configuration languages: a null instance means the default instance -----------------------
 */

/** Applies option words ("buffered nousecrlf -flush ..."). Unknown text is skipped. Returns
 *  SUCCESS, or INF_NO_LOGGER when there is no instance. */
int RTLogApplyFlagWords(LOGINSTANCE *pLog, const char *pszText);
/** Applies target words ("file=x.log history=3 stderr nostdout ..."). Returns SUCCESS;
 *  INF_NO_LOGGER; ERR_BAD_ARGUMENT (unknown word, a value where none is allowed, a value after
 *  "nofile", "nodir" or "noringbuf", an empty file name); ERR_VALUE_OUT_OF_BOUNDS (a name too
 *  long, a history count too large); ERR_BUFFER_TOO_SMALL; the number parser's failure for a
 *  value that is not a clean number (the setting then stays unchanged); ERR_OUT_OF_MEMORY
 *  (ring). Settings applied before a failure stay applied. */
int RTLogApplyTargets(LOGINSTANCE *pLog, const char *pszText);
/** Applies a group specification ("+all -dev* grp.e.l3 x=7"). Unknown names match nothing.
 *  Returns SUCCESS, or INF_NO_LOGGER when there is no instance. */
int RTLogApplyGroupSpec(LOGINSTANCE *pLog, const char *pszText);

/* --- Output ----------------------------------------------------------------------------------- */

/** Writes a message with level bits fLevels to group iGroup (LOGGROUP_NONE for none; a number
 *  beyond the count is group 0) of pLog (null: the default instance). Returns SUCCESS;
 *  INF_LOG_SUPPRESSED (filtered, disabled, no targets or an empty format); INF_NO_LOGGER;
 *  ERR_WRONG_MAGIC; ERR_LOGGER_LAYOUT_MISMATCH; ERR_NESTING_FORBIDDEN (called from a hook of the
 *  same instance). */
int RTLogWriteV(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat,
                va_list args);
/** RTLogWriteV with variable arguments. */
int RTLogWrite(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat, ...);
/** Writes to the default instance (created if missing) with level bits 0 and no group. */
void RTLogPrintV(const char *pszFormat, va_list args);
/** RTLogPrintV with variable arguments. */
void RTLogPrint(const char *pszFormat, ...);
/** Writes to the release instance with level bits 0 and no group; nothing without one. */
void RTLogReleasePrintV(const char *pszFormat, va_list args);
/** RTLogReleasePrintV with variable arguments. */
void RTLogReleasePrint(const char *pszFormat, ...);
/** Writes out the current slot and drains the ring. Returns SUCCESS, INF_NO_LOGGER,
 *  ERR_WRONG_MAGIC, ERR_LOGGER_LAYOUT_MISMATCH or the lock's failure. */
int RTLogInstanceFlush(LOGINSTANCE *pLog);

/* --- Process-wide instances ------------------------------------------------------------------- */

/** Returns the default instance, creating it on first demand (a file in the current directory,
 *  configured by the TOLV_LOG variables); null when it cannot be created or another thread is
 *  creating it. A failed creation is not retried. */
LOGINSTANCE *RTLogDefault(void);
/** Returns the default instance or null, never creating one. */
LOGINSTANCE *RTLogDefaultPeek(void);
/** Returns the release instance or null. */
LOGINSTANCE *RTLogReleasePeek(void);
/** Returns the release instance when it exists, is enabled and the group (high 16 bits of
 *  uGroupAndLevels; LOGGROUPLVL_NONE and above for none; beyond the count group 0) has every
 *  level bit of the low 16 bits plus LOGLVL_ENABLED; else null. */
LOGINSTANCE *RTLogReleaseForGroup(uint32_t uGroupAndLevels);
/** Installs pLog (null removes it) as the release instance and returns the previous one. Unmapped
 *  native error numbers are reported to it from then on. The program itself installs none. */
LOGINSTANCE *RTLogReleaseSet(LOGINSTANCE *pLog);

/** Stores the parent process id of process idProcess in *pidParent. Returns SUCCESS,
 *  ERR_BAD_POINTER, or the converted native failure (*pidParent untouched). */
int RTProcParentId(uint32_t idProcess, uint32_t *pidParent);

RT_C_DECLS_END
