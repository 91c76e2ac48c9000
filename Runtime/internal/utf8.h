// Runtime/internal/utf8.h: the text module's shared internals: the ASCII fast paths of the
// converters, and owners for converted strings used by the Windows back ends.
#pragma once

#include <zema/string.h>
#include <zema/utf8.h>

#include <atomic>

/* --- Test-only choice of the fast paths ---------------------------------------------------- */

/** The code paths of the text scans and converters, from the plain byte loop up. */
enum RTTEXTPATH
{
    RTTEXTPATH_AUTO = 0,   ///< the best the processor has (production)
    RTTEXTPATH_SCALAR = 1, ///< one byte at a time: the reference
    RTTEXTPATH_WORD = 2,   ///< a machine word at a time
    RTTEXTPATH_SSE2 = 3,
    RTTEXTPATH_AVX2 = 4,
};

/** Tests only: caps every text fast path at enmPath (a function without that path takes the
 *  best below it), so that tests and fuzz targets run what ships on every processor path,
 *  sanitizers included. RTTEXTPATH_AUTO restores the normal choice. Returns false, changing
 *  nothing, for a path this build or processor lacks. Not for use while other threads work
 *  on text. */
bool rtTextForcePath(RTTEXTPATH enmPath);

/** Whether this build and processor have enmPath. */
bool rtTextPathAvailable(RTTEXTPATH enmPath);

/** The cap of rtTextForcePath; RTTEXTPATH_AUTO (0) in production. */
extern std::atomic<int> g_enmRtTextPathCap;

/** The cap in force: RTTEXTPATH_AUTO when none. Inline: the format engine asks per literal. */
inline RTTEXTPATH rtTextForcedPath()
{
    return (RTTEXTPATH)g_enmRtTextPathCap.load(std::memory_order_relaxed);
}

/** Whether a text scan may take enmPath under the cap of rtTextForcePath. */
inline bool rtTextPathAllowed(RTTEXTPATH enmPath)
{
    RTTEXTPATH const enmCap = rtTextForcedPath();
    return enmCap == RTTEXTPATH_AUTO || enmCap >= enmPath;
}

#if defined(__x86_64__) || defined(__i386__)
/** 1 when the processor has SSE2, 0 when not, -1 until asked (the 32-bit build). */
extern std::atomic<int> g_iRtTextHaveSse2;
/** Asks the processor and records the answer in g_iRtTextHaveSse2. */
bool rtTextProbeSse2();

/** Whether the processor has SSE2: always on x86-64; the 32-bit build, which may run on
 *  processors without it, asks once. Inline: the scans of short text ask every time. */
inline bool rtTextHaveSse2()
{
#ifdef __x86_64__
    return true;
#else
    int const iHave = g_iRtTextHaveSse2.load(std::memory_order_relaxed);
    return iHave < 0 ? rtTextProbeSse2() : iHave != 0;
#endif
}
#endif

/** Returns the length of the run of bytes 0x01-0x7F at pb, at most cbMax. May read, but never
 *  uses, bytes after the run's end within the same aligned 16-byte block. */
size_t rtUtf8AsciiRun(const uint8_t *pb, size_t cbMax);

/** Widens the leading run of bytes 0x01-0x7F at pb (at most cbMax bytes) into at most cwcRoom
 *  UTF-16 units at pwc. Returns the units written. Reads like rtUtf8AsciiRun. */
size_t rtUtf8WidenAsciiRun(const uint8_t *pb, size_t cbMax, RTUTF16 *pwc, size_t cwcRoom);

/** Converts whole, valid UTF-8 forms from pbText + *poff (stopping at cchMax or a NUL) into the
 *  units at pwc + *piOut (cwcRoom units in all), 16 bytes of text per step, and advances both.
 *  Stops before any step that holds something the caller must judge byte by byte (a bad form,
 *  the NUL, the end of the text or of the room, a page boundary). Returns the offset from which
 *  another call could get further, or SIZE_MAX when none can. Reads up to 4 bytes before and 32
 *  after each step's start, within the text or its page. Units at pwc + *piOut and the
 *  following 20 may be overwritten. */
size_t rtUtf8ToUtf16Blocks(const uint8_t *pbText, size_t cchMax, size_t *poff, RTUTF16 *pwc,
                           size_t cwcRoom, size_t *piOut);

/** rtUtf8ToUtf16Blocks without output: validates and advances *poff, adding the code points to
 *  *pcCps and the UTF-16 units they need to *pcwc. */
size_t rtUtf8ScanBlocks(const uint8_t *pbText, size_t cchMax, size_t *poff, size_t *pcCps,
                        size_t *pcwc);

/** True when the 16 bytes at pb lie in one 4 KiB page, so they can be loaded even if the text
 *  ends (at its terminator) before them. */
inline bool rtUtf8BlockInPage(const uint8_t *pb)
{
    return ((uintptr_t)pb & 4095) <= 4096 - 16;
}

/** For the few loads that may run past a text's terminator but never past its page: the address
 *  and thread sanitizers cannot know the bytes there are harmless and would report them as
 *  overflows or reads of freed memory. */
#define RT_NO_SANITIZE_OVERREAD __attribute__((no_sanitize("address", "thread")))

/** Loads 8 bytes from pb in host order (little-endian on every supported machine); only for
 *  rtUtf8BlockInPage positions. The bytes may lie past the terminator, never past the page,
 *  which the address sanitizer cannot know: it is kept out of this one load. */
RT_NO_SANITIZE_OVERREAD inline uint64_t rtUtf8Load8(const uint8_t *pb)
{
    typedef uint64_t __attribute__((may_alias, aligned(1))) UNALIGNEDU64;
    return *reinterpret_cast<const UNALIGNEDU64 *>(pb);
}

/** Owns a UTF-8 string from the allocating string functions; frees it with RTStrRelease. */
class ScopedStr
{
public:
    ScopedStr() = default;
    explicit ScopedStr(char *psz) : m_psz(psz) {}
    ScopedStr(const ScopedStr &) = delete;
    ScopedStr &operator=(const ScopedStr &) = delete;
    ScopedStr(ScopedStr &&rOther) noexcept : m_psz(rOther.release()) {}
    ScopedStr &operator=(ScopedStr &&rOther) noexcept
    {
        if (this != &rOther)
            reset(rOther.release());
        return *this;
    }
    ~ScopedStr() { RTStrRelease(m_psz); }

    /** Replaces the held string with the UTF-8 form of pwsz (RTUtf16ConvToUtf8); on failure the
     *  owner is left empty. */
    int fromUtf16(const RTUTF16 *pwsz, const char *pszTag)
    {
        reset();
        return RTUtf16ConvToUtf8(pwsz, &m_psz, pszTag);
    }

    char *get() const { return m_psz; }
    char **addressOf()
    {
        reset();
        return &m_psz;
    }
    char *release()
    {
        char *psz = m_psz;
        m_psz = nullptr;
        return psz;
    }
    void reset(char *psz = nullptr)
    {
        RTStrRelease(m_psz);
        m_psz = psz;
    }

private:
    char *m_psz = nullptr;
};
