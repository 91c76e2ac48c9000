// Runtime/r3/posix/stream-posix.cpp: the host back end of the standard streams: the bytes go to
// stdio unchanged (the host's text is UTF-8 already, and there is no text mode).
#include "internal/stream.h"

#include <zema/err.h>

int rtStreamWriteNative(STREAMREC *pStream, const char *pch, size_t cch, size_t *pcbWritten,
                        bool fConvert)
{
    (void)fConvert;
    pStream->fModePending = 0;
    size_t cbWritten = fwrite(pch, 1, cch, pStream->pCStream);
    if (cbWritten < cch && (ferror(pStream->pCStream) || !pcbWritten))
        return ERR_WRITE_FAILED;
    if (pcbWritten)
        *pcbWritten = cbWritten;
    return SUCCESS;
}
