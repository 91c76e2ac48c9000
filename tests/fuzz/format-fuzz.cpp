// tests/fuzz/format-fuzz.cpp: the format engine on directives drawn from an alphabet whose
// arguments the target knows, with arbitrary flags, widths, precisions, strings and dump data.
// Every piece is printed into a bounded buffer of arbitrary size between guard bytes and into an
// allocated string; the bounded result must be a terminated prefix of the allocated one.
#include <stdarg.h>
#include <string.h>
#include <string>
#include <vector>

#include <zema/errinfo.h>
#include <zema/format.h>
#include <zema/mem.h>
#include <zema/utf8.h>

#include "fuzz.h"
#include "internal/format.h"

namespace {

struct Input
{
    const uint8_t *pb;
    size_t cb;
    uint8_t byte() { return cb ? (cb--, *pb++) : 0; }
    uint32_t u32()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; i++)
            u = u << 8 | byte();
        return u;
    }
    uint64_t u64() { return (uint64_t)u32() << 32 | u32(); }
    /** Up to cchMax bytes of raw input. */
    std::string bytes(size_t cchMax)
    {
        size_t cch = byte() % (cchMax + 1);
        if (cch > cb)
            cch = cb;
        std::string str((const char *)pb, cch);
        pb += cch;
        cb -= cch;
        return str;
    }
};

size_t g_cbBuf;
/** Everything one run printed, for comparing the text paths. */
std::string g_strTranscript;

/** What the staged output hands its sink: the pieces joined, and the end calls counted. */
struct StagedText
{
    std::string str;
    size_t cbLongest = 0;
    unsigned cEnds = 0;
};

size_t stagedSink(void *pv, const char *pach, size_t cch)
{
    auto *p = static_cast<StagedText *>(pv);
    if (!pach && !cch)
        p->cEnds++;
    p->str.append(pach ? pach : "", cch);
    p->cbLongest = cch > p->cbLongest ? cch : p->cbLongest;
    return cch;
}

void stagedPrint(StagedText *p, size_t cbStage, const char *pszFormat, ...)
{
    std::vector<char> abStage(cbStage);
    RTFMTSTAGE Stage = {abStage.data(), cbStage, 0, stagedSink, p};
    va_list args;
    va_start(args, pszFormat);
    rtFormatStagedV(&Stage, nullptr, nullptr, pszFormat, &args);
    va_end(args);
}

#if defined(__i386__) || defined(__x86_64__)
/** The line formatter, where it takes a format, prints the engine's text (pchWant) and stays
 *  within its room and slack; it may leave any format to the engine. */
__attribute__((target("sse2"))) void CheckLine(const char *pchWant, size_t cchWant,
                                               const char *pszFormat, ...)
{
    constexpr size_t kcbRoom = 128;
    char abBuf[kcbRoom + RTFMT_LINE_SLACK + 16];
    memset(abBuf, '\x5a', sizeof(abBuf));
    va_list args;
    va_start(args, pszFormat);
    bool fLineEnd = false;
    char *pchEnd = rtFormatLineSse2(abBuf, kcbRoom, pszFormat, &args, &fLineEnd);
    va_end(args);
    if (fLineEnd != (pchEnd && pchEnd > abBuf && pchEnd[-1] == '\n'))
        __builtin_trap();
    for (size_t i = kcbRoom + RTFMT_LINE_SLACK; i < sizeof(abBuf); i++)
        if (abBuf[i] != '\x5a')
            __builtin_trap();
    if (pchEnd
        && ((size_t)(pchEnd - abBuf) != cchWant || cchWant > kcbRoom
            || memcmp(abBuf, pchWant, cchWant)))
        __builtin_trap();
}
#endif

template <typename... Args> void Check(const char *pszFormat, Args... args)
{
    char *pszAlloc = nullptr;
    int cchAlloc = RTStrAllocPrintf(&pszAlloc, "tests/fuzz/format-fuzz", pszFormat, args...);
    if (cchAlloc < 0 || !pszAlloc)
        __builtin_trap();
    size_t cbBuf = g_cbBuf;
    std::vector<char> abBuf(cbBuf + 32, '\x5a');
    size_t cch = RTStrBufPrintf(&abBuf[16], cbBuf, pszFormat, args...);
    if (cbBuf == 0) {
        if (cch != 0)
            __builtin_trap();
    } else {
        size_t cchWant = (size_t)cchAlloc < cbBuf - 1 ? (size_t)cchAlloc : cbBuf - 1;
        if (cch != cchWant || abBuf[16 + cch] != '\0' || memcmp(&abBuf[16], pszAlloc, cch))
            __builtin_trap();
    }
    // The staged output: the same bytes, one end call; the pieces may only pass the stage's
    // size by being larger themselves, which the allocated text cannot show, so only a stage
    // larger than the text must take it in one piece.
    StagedText Staged;
    size_t const cbStage = cbBuf % 64 + 1;
    stagedPrint(&Staged, cbStage, pszFormat, args...);
    if (Staged.str != std::string(pszAlloc, (size_t)cchAlloc) || Staged.cEnds != 1
        || ((size_t)cchAlloc < cbStage && Staged.cbLongest != (size_t)cchAlloc))
        __builtin_trap();
#if defined(__i386__) || defined(__x86_64__)
    CheckLine(pszAlloc, (size_t)cchAlloc, pszFormat, args...);
#endif
    g_strTranscript.append(pszAlloc, (size_t)cchAlloc).push_back('\n');
    for (size_t i = 0; i < 16; i++)
        if (abBuf[i] != '\x5a' || abBuf[16 + cbBuf + i] != '\x5a')
            __builtin_trap();
    RTMemBlockFree(pszAlloc);
}

/** Width and precision given as digits, or as '*' arguments in front of the value. */
struct Spec
{
    std::string strPrefix; // "%" + flags + width + precision (with '*' where chosen)
    bool fStarW, fStarP;
    int iW, iP;
};

/** One directive with its star arguments in front of the values it consumes. */
template <typename... Args>
void Run(const Spec &spec, const char *pszConv, const std::string &strTail, Args... args)
{
    std::string strFormat = spec.strPrefix + pszConv + strTail;
    const char *psz = strFormat.c_str();
    if (spec.fStarW && spec.fStarP)
        Check(psz, spec.iW, spec.iP, args...);
    else if (spec.fStarW)
        Check(psz, spec.iW, args...);
    else if (spec.fStarP)
        Check(psz, spec.iP, args...);
    else
        Check(psz, args...);
}

void NestedCheck(const char *pszOuter, ...)
{
    va_list args;
    va_start(args, pszOuter);
    Check(pszOuter, "%s|%d|%Rrc", &args);
    va_end(args);
}

std::string Terminated(const std::string &str)
{
    return std::string(str.c_str()); // up to the first NUL
}

/** Input text made safe to splice into a format: every '%' is followed by a conversion that
 * consumes no argument, and a trailing '%' is dropped since it would join what follows. Any text
 * the engine may read as format must pass through here, or a directive in it reads arguments that
 * were never passed. */
std::string ConsumingNothing(std::string str)
{
    static const char s_achSafe[] = "%yZ";
    for (size_t i = 0; i + 1 < str.size(); i++)
        if (str[i] == '%')
            str[i + 1] = s_achSafe[(uint8_t)str[i + 1] % 3];
    if (!str.empty() && str.back() == '%')
        str.pop_back();
    return str;
}

} // namespace

namespace {

void runInput(const uint8_t *pbData, size_t cbData)
{
    Input in{pbData, cbData};
    g_cbBuf = in.byte() % 80;

    while (in.cb) {
        // Flags, width and precision.
        Spec spec;
        spec.strPrefix = "%";
        uint8_t fFlags = in.byte();
        static const char s_achFlags[] = " #'+-0";
        for (int i = 0; i < 6; i++)
            if (fFlags & (1 << i))
                spec.strPrefix += s_achFlags[i];
        uint8_t bWP = in.byte();
        spec.fStarW = (bWP & 3) == 1;
        spec.fStarP = (bWP & 12) == 4;
        // Widths stay bounded so a run never spends its time on padding.
        spec.iW = (int)(in.byte() % 200) - (bWP & 0x40 ? 100 : 0);
        spec.iP = (int)(in.byte() % 200) - (bWP & 0x80 ? 100 : 0);
        if (spec.fStarW)
            spec.strPrefix += '*';
        else if ((bWP & 3) == 2)
            spec.strPrefix += std::to_string(spec.iW < 0 ? -spec.iW : spec.iW);
        if (spec.fStarP)
            spec.strPrefix += ".*";
        else if ((bWP & 12) == 8)
            spec.strPrefix += "." + std::to_string(spec.iP < 0 ? 0 : spec.iP);
        else if ((bWP & 12) == 12)
            spec.strPrefix += ".";

        // A tail of literal text that may hold directives consuming nothing.
        std::string strTail = ConsumingNothing(Terminated(in.bytes(12)));

        std::string strText = Terminated(in.bytes(64));
        uint64_t u64 = in.u64();
        uint8_t bSel = in.byte();
        switch (in.byte() % 20) {
        case 0: {
            static const char *const s_apszInt[] = {"d",  "i",   "u",    "x", "X", "o",
                                                    "hd", "hhu", "I32x", "c", "%", "y"};
            Run(spec, s_apszInt[bSel % RT_ELEMENTS(s_apszInt)], strTail, (int)u64);
            break;
        }
        case 1: {
            static const char *const s_apsz64[] = {"lld", "llu", "qx", "I64X", "Lo", "jd"};
            Run(spec, s_apsz64[bSel % RT_ELEMENTS(s_apsz64)], strTail, (long long)u64);
            break;
        }
        case 2:
            Run(spec, bSel & 1 ? "zu" : "zd", strTail, (size_t)u64);
            Run(spec, bSel & 2 ? "td" : "tx", strTail, (ptrdiff_t)u64);
            Run(spec, bSel & 4 ? "ld" : "lx", strTail, (long)u64);
            Run(spec, "p", strTail, (void *)(uintptr_t)u64);
            break;
        case 3: {
            // Strings: the text, null, or a pointer in one of the refused ranges.
            const char *psz = bSel % 4 == 0   ? nullptr
                              : bSel % 4 == 1 ? (const char *)(uintptr_t)(bSel * 16)
                                              : strText.c_str();
            Run(spec, "s", strTail, psz);
            break;
        }
        case 4: {
            std::vector<RTUTF16> awsz(strText.size() / 2 + 1, 0);
            memcpy(awsz.data(), strText.data(), strText.size() / 2 * 2);
            Run(spec, "ls", strTail, bSel & 1 ? (const RTUTF16 *)nullptr : awsz.data());
            Run(spec, "lRbs", strTail, (const RTUTF16 *)awsz.data());
            std::vector<RTUNICP> auc(strText.size() / 4 + 1, 0);
            memcpy(auc.data(), strText.data(), strText.size() / 4 * 4);
            Run(spec, "Ls", strTail, (const RTUNICP *)auc.data());
            break;
        }
        case 5: {
            static const char *const s_apszRc[] = {"Rrc", "Rrs", "Rrf", "Rra", "Rrq"};
            Run(spec, s_apszRc[bSel % RT_ELEMENTS(s_apszRc)], strTail,
                bSel & 0x80 ? (int)(int16_t)u64 : (int)u64);
            break;
        }
        case 6: {
            static const char *const s_apszWin[] = {"Rwc", "Rwf", "Rwa", "Rhrc", "Rhra", "Rwz"};
            Run(spec, s_apszWin[bSel % RT_ELEMENTS(s_apszWin)], strTail, (uint32_t)u64);
            break;
        }
        case 7: {
            static const char *const s_apszTyped32[] = {
                "RCi",    "RCr",     "RCu",    "RCv",   "RCx",    "RHi",     "RHr",      "RHu",
                "RHv",    "RHx",     "RI16",   "RI32",  "RI8",    "RKv",     "RRv",      "RTbool",
                "RTfile", "RTfmode", "RTfp16", "RTgid", "RTint",  "RTiop",   "RTnaipv4", "RTproc",
                "RTreg",  "RTsel",   "RTsock", "RTuid", "RTuint", "RTunicp", "RTutf16",  "RTxint",
                "RU16",   "RU32",    "RU8",    "RX16",  "RX32",   "RX8",     "RTnope",   "RQ"};
            Run(spec, s_apszTyped32[bSel % RT_ELEMENTS(s_apszTyped32)], strTail, (uint32_t)u64);
            break;
        }
        case 8: {
            static const char *const s_apszTyped64[] = {
                "RCp",  "RGi",  "RGp",        "RGr",        "RGu",        "RGv",
                "RGx",  "RHp",  "RI64",       "RTfoff",     "RTino",      "RTptr",
                "RU64", "RX64", "Rhcb",       "RhcB",       "Rhci",       "Rhub",
                "RhuB", "Rhui", "RAx86[cr0]", "RAx86[cr4]", "RAx86[cr2]", "RAarm[cr0]"};
            Run(spec, s_apszTyped64[bSel % RT_ELEMENTS(s_apszTyped64)], strTail, u64);
            break;
        }
        case 9: {
            static const char *const s_apszHandle[] = {"RTthrd", "RTnthrd", "RTsem", "RTldrm"};
            Run(spec, s_apszHandle[bSel % 4], strTail, (void *)(uintptr_t)u64);
            break;
        }
        case 10: {
            RTFAR32 far32 = {(uint32_t)u64, (uint16_t)(u64 >> 32)};
            RTFAR64 far64 = {u64, (uint16_t)bSel};
            Run(spec, "RTfp32", strTail, far32);
            Run(spec, "RTfp64", strTail, far64);
            break;
        }
        case 11: {
            // Records behind pointers: 16 bytes of input each.
            uint8_t ab[sizeof(RTNETADDR)] = {0};
            memcpy(ab, strText.data(), strText.size() < sizeof(ab) ? strText.size() : sizeof(ab));
            static const char *const s_apszPtr[] = {"RTnaipv6", "RTmac", "RTuuid", "RTnaddr"};
            const void *pv = bSel & 0x80 ? (const void *)nullptr : ab;
            if (bSel & 0x40) {
                RTNETADDR addr;
                memcpy(&addr, ab, sizeof(addr));
                addr.enmType = bSel % 5;
                memcpy(ab, &addr, sizeof(addr));
            }
            Run(spec, s_apszPtr[bSel % 4], strTail, pv);
            break;
        }
        case 12: {
            char szText[24];
            RTERRINFO info;
            RTErrInfoInit(&info, szText, (size_t)(bSel % 24));
            if (bSel & 1)
                RTErrInfoSetF(&info, (int)(int16_t)u64, "%s", strText.c_str());
            if (bSel & 2)
                info.fInfoFlags = (uint32_t)u64;
            Run(spec, bSel & 4 ? "RTeic" : "RTeim", strTail, (const void *)&info);
            break;
        }
        case 13: {
            // Hex dumps read exactly the precision's bytes: the precision is always explicit here.
            std::string strDump = in.bytes(255);
            std::string strFormat = "%";
            if (fFlags & 2)
                strFormat += '#';
            if (fFlags & 4)
                strFormat += '\'';
            if (spec.iW > 0)
                strFormat += std::to_string(spec.iW);
            strFormat += "." + std::to_string(strDump.size());
            static const char *const s_apszDump[] = {"Rhxs", "Rhxd", "RhxD", "Rhxq"};
            static const char *const s_apszDumpX[] = {"RhXs", "RhXd", "RhXD"};
            // The dump prints its data's address: the same one on every path's run.
            static char s_abDump[256];
            memcpy(s_abDump, strDump.data(), strDump.size());
            Check((strFormat + s_apszDump[bSel % 4] + strTail).c_str(), s_abDump);
            Check((strFormat + s_apszDumpX[bSel % 3] + strTail).c_str(), s_abDump, u64);
            break;
        }
        case 14: {
            static const char *const s_apszEsc[] = {"RMes", "RMas", "Rjs", "Rpa",  "Rpf", "Rpp",
                                                    "Rpq",  "Rbn",  "Rfn", "RMxs", "Rbx"};
            Run(spec, s_apszEsc[bSel % RT_ELEMENTS(s_apszEsc)], strTail,
                bSel & 0x80 ? (const char *)nullptr : strText.c_str());
            break;
        }
        case 15: {
            int64_t iNs = (int64_t)u64;
            Run(spec, "RDtimespec", strTail, bSel & 1 ? (const int64_t *)nullptr : &iNs);
            break;
        }
        case 16: {
            // Named types: the name is input text up to the first ']'. A name the engine does not
            // take (one holding '%' or '[') is printed as format text, so it is sanitised too.
            std::string strName = ConsumingNothing(strText.substr(0, strText.find(']')));
            Run(spec, ("R[" + strName + "]").c_str(), strTail, (void *)nullptr);
            break;
        }
        case 17: {
            // %M with a format that consumes nothing.
            std::string strM = ConsumingNothing(strText);
            Run(spec, "M", strTail, strM.c_str(), 0);
            break;
        }
        case 18:
            NestedCheck("a%Nb", strText.c_str(), (int)u64, (int)(u64 >> 32));
            break;
        default: {
            // Directives that consume nothing: cut-off formats and unknown conversions.
            std::string strFormat = spec.strPrefix;
            if (spec.fStarW || spec.fStarP)
                break;
            static const char *const s_apszEnd[] = {"",   "h",  "ll", "I",  "I6", "y", "R", "Rh",
                                                    "RA", "RD", "RM", "Rp", "R[", "k", "f"};
            Check((strFormat + s_apszEnd[bSel % RT_ELEMENTS(s_apszEnd)]).c_str());
            break;
        }
        }
    }
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    if (cbData > 4096)
        return 0;
    // Every path must print what the scalar one, which runs first, printed.
    static std::string s_strReference;
    g_strTranscript.clear();
    runInput(pbData, cbData);
    if (rtTextForcedPath() == RTTEXTPATH_SCALAR)
        s_strReference.swap(g_strTranscript);
    else if (g_strTranscript != s_strReference)
        __builtin_trap();
    return 0;
}
