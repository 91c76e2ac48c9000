// The printf functions on the format engine: bounded buffers, allocated strings and C streams;
// portable.
#include <stdio.h>
#include <string.h>

#include <zema/mem.h>

#include "internal/format.h"

// Prints formatted text into a caller's buffer of fixed size or into a newly allocated string. The
// bounded functions wrap the buffer in an RTFMTBUF for the engine; the output function here
// appends one piece to such a buffer, cuts what does not fit and keeps the text terminated. It
// needs cbLeft to be at least 1 and leaves it so: with 4 left, a piece of 5 is cut to 3. The
// allocating functions collect the pieces in an AllocOutput, then copy or shrink the result to its
// exact size.
size_t rtStrBufOutput(void *pvArg, const char *pachChars, size_t cbChars)
{
    RTFMTBUF *p = (RTFMTBUF *)pvArg;
    size_t cbCopy = cbChars < p->cbLeft - 1 ? cbChars : p->cbLeft - 1;
    rtFmtCopy(p->pch, pachChars, cbCopy);
    p->pch += cbCopy;
    p->cbLeft -= cbCopy;
    *p->pch = '\0';
    return cbCopy;
}

namespace {

/* Allocated printing: a stack buffer first, then a heap block that grows. */
const size_t RTSTRALLOC_STACK = 2048;
const size_t RTSTRALLOC_MAX_STEP = 1024 * 1024;
const size_t RTSTRALLOC_MAX_PIECE_STEP = 1024 * 1024 * 1024;

struct AllocOutput
{
    // Points into this same object while fHeap is false, so an AllocOutput must not be copied.
    char *pch;      /**< the current buffer: achStack or the heap block */
    size_t cbAlloc; /**< its size */
    size_t off;     /**< bytes used, terminator not counted */
    bool fHeap;
    // Stays set after a failure, so later pieces are dropped and leave no gap in the text.
    bool fFailed;
    const char *pszTag;
    char achStack[RTSTRALLOC_STACK];
};

size_t rtStrAllocOutput(void *pvArg, const char *pachChars, size_t cbChars)
{
    AllocOutput *p = (AllocOutput *)pvArg;
    if (p->fFailed)
        return 0;
    // An exact fit also grows the buffer, because the terminator needs a byte: with 2000 of 2048
    // used, 48 characters are already too many.
    if (cbChars >= p->cbAlloc - p->off) {
        size_t cbStep = p->cbAlloc < RTSTRALLOC_MAX_STEP ? p->cbAlloc : RTSTRALLOC_MAX_STEP;
        // The usual step doubles the buffer, by at most 1 MiB; a piece too big for that sets its
        // own step, rounded up to 4 KiB. With 2000 of 2048 used, 100 characters lead to 4096
        // bytes, and 5000 lead to 2048 + 8192 = 10240.
        if (cbChars >= p->cbAlloc - p->off + cbStep) {
            if (cbChars > RTSTRALLOC_MAX_PIECE_STEP) {
                p->fFailed = true;
                return 0;
            }
            cbStep = (cbChars + 4095) & ~(size_t)4095;
        }
        size_t cbNew = p->cbAlloc + cbStep;
        char *pchNew;
        if (cbNew < p->cbAlloc)
            pchNew = nullptr;
        else if (p->fHeap)
            pchNew = (char *)RTMemBlockRealloc(p->pch, cbNew, p->pszTag);
        else {
            pchNew = (char *)RTMemBlockAlloc(cbNew, p->pszTag);
            if (pchNew)
                memcpy(pchNew, p->pch, p->off);
        }
        if (!pchNew) {
            p->fFailed = true;
            return 0;
        }
        p->pch = pchNew;
        p->cbAlloc = cbNew;
        p->fHeap = true;
    }
    if (cbChars) {
        memcpy(&p->pch[p->off], pachChars, cbChars);
        p->off += cbChars;
    }
    p->pch[p->off] = '\0';
    return cbChars;
}

/* Printing on a C stream: the text gathers in a buffer that goes out in one fwrite when full and
 * at the end, so a report of ordinary length reaches the stream in one piece, as from fprintf. */
struct FileOutput
{
    FILE *pFile;
    size_t off;
    char ach[1024];
};

size_t rtStrFileOutput(void *pvArg, const char *pachChars, size_t cbChars)
{
    FileOutput *p = (FileOutput *)pvArg;
    if (cbChars > sizeof(p->ach) - p->off) {
        if (p->off)
            fwrite(p->ach, 1, p->off, p->pFile);
        p->off = 0;
        if (cbChars > sizeof(p->ach)) {
            fwrite(pachChars, 1, cbChars, p->pFile);
            return cbChars;
        }
    }
    if (cbChars) {
        memcpy(&p->ach[p->off], pachChars, cbChars);
        p->off += cbChars;
    }
    return cbChars;
}

} // namespace

size_t rtStrFilePrintfV(FILE *pFile, const char *pszFormat, va_list args)
{
    FileOutput out;
    out.pFile = pFile;
    out.off = 0;
    size_t cch = RTFormatV(rtStrFileOutput, &out, nullptr, nullptr, pszFormat, args);
    if (out.off)
        fwrite(out.ach, 1, out.off, pFile);
    return cch;
}

size_t rtStrFilePrintf(FILE *pFile, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    size_t cch = rtStrFilePrintfV(pFile, pszFormat, args);
    va_end(args);
    return cch;
}

size_t RTStrBufPrintfV(char *pszBuf, size_t cbBuf, const char *pszFormat, va_list args)
{
    if (!cbBuf)
        return 0;
    RTFMTBUF buf{pszBuf, cbBuf};
    // The engine takes a pointer to the list. Where va_list is an array type, a parameter has
    // decayed to a pointer and its address has the wrong type; a local copy does not.
    va_list argsCopy;
    va_copy(argsCopy, args);
    size_t cch = rtFormatBufV(&buf, pszFormat, &argsCopy);
    va_end(argsCopy);
    return cch;
}

size_t RTStrBufPrintf(char *pszBuf, size_t cbBuf, const char *pszFormat, ...)
{
    // Straight to the engine: the list is consumed once, no copy is needed.
    if (!cbBuf)
        return 0;
    RTFMTBUF buf{pszBuf, cbBuf};
    va_list args;
    va_start(args, pszFormat);
    size_t cch = rtFormatBufV(&buf, pszFormat, &args);
    va_end(args);
    return cch;
}

size_t RTStrPrintfV(char *pszBuf, size_t cbBuf, const char *pszFormat, va_list args)
{
    return RTStrBufPrintfV(pszBuf, cbBuf, pszFormat, args);
}

size_t RTStrPrintf(char *pszBuf, size_t cbBuf, const char *pszFormat, ...)
{
    if (!cbBuf)
        return 0;
    RTFMTBUF buf{pszBuf, cbBuf};
    va_list args;
    va_start(args, pszFormat);
    size_t cch = rtFormatBufV(&buf, pszFormat, &args);
    va_end(args);
    return cch;
}

int RTStrAllocPrintfV(char **ppszResult, const char *pszFormat, va_list args, const char *pszTag)
{
    AllocOutput out;
    out.pch = out.achStack;
    out.cbAlloc = sizeof(out.achStack);
    out.off = 0;
    out.fHeap = false;
    out.fFailed = false;
    out.pszTag = pszTag;
    // A format that produces no output still needs a terminated text to copy.
    out.achStack[0] = '\0';
    RTFormatV(rtStrAllocOutput, &out, nullptr, nullptr, pszFormat, args);

    char *psz = nullptr;
    if (!out.fFailed && !out.fHeap) {
        psz = (char *)RTMemBlockAlloc(out.off + 1, pszTag);
        if (psz)
            memcpy(psz, out.achStack, out.off + 1);
    } else if (!out.fFailed) {
        // A failed shrink keeps the larger block.
        psz = (char *)RTMemBlockRealloc(out.pch, out.off + 1, pszTag);
        if (!psz)
            psz = out.pch;
    } else if (out.fHeap)
        RTMemBlockFree(out.pch);
    *ppszResult = psz;
    // The length is an int: a text of 2 GiB or more cannot be reported.
    if (psz && out.off > 0x7fffffff) {
        RTMemBlockFree(psz);
        *ppszResult = nullptr;
        return -1;
    }
    return psz ? (int)out.off : -1;
}

int RTStrAllocPrintf(char **ppszResult, const char *pszTag, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int cch = RTStrAllocPrintfV(ppszResult, pszFormat, args, pszTag);
    va_end(args);
    return cch;
}
