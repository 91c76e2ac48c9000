// tests/fuzz/sha256-fuzz.cpp: SHA-256 of arbitrary bytes on every block function against the
// scalar one, in one call and in pieces whose sizes the input chooses.
#include "fuzz.h"

#include <zema/sha256.h>

#include "internal/sha256.h"

#include <string.h>

#include <algorithm>

namespace {

/** Bytes from the front of the input that choose the piece sizes, not hashed themselves. */
constexpr size_t kcbPieceSizes = 8;
/** Enough for many blocks on every path without slowing the run down. */
constexpr size_t kcbMaxMessage = 16384;

void digestInPieces(const uint8_t *pbPieces, const uint8_t *pb, size_t cb,
                    uint8_t abHash[RTSHA256_HASH_SIZE])
{
    // Sizes up to four blocks, zero included, so every fill level of the held block meets every
    // kind of piece; all sizes zero means one piece.
    bool const fAnySize =
        std::any_of(pbPieces, pbPieces + kcbPieceSizes, [](uint8_t b) { return b != 0; });
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    for (size_t off = 0, i = 0; off < cb; i++) {
        size_t const cbPiece =
            fAnySize ? std::min<size_t>(cb - off, pbPieces[i % kcbPieceSizes]) : cb - off;
        RTSha256Update(&Ctx, pb + off, cbPiece);
        off += cbPiece;
    }
    RTSha256Final(&Ctx, abHash);
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    // The digest is not text: one pass suffices, whichever text path the entry point forced.
    if (rtTextForcedPath() != RTTEXTPATH_SCALAR)
        return 0;
    uint8_t abPieces[kcbPieceSizes] = {};
    memcpy(abPieces, pbData, std::min(cbData, kcbPieceSizes));
    const uint8_t *pb = pbData + std::min(cbData, kcbPieceSizes);
    size_t const cb = std::min(cbData - std::min(cbData, kcbPieceSizes), kcbMaxMessage);

    uint8_t abExpected[RTSHA256_HASH_SIZE];
    CHECK(rtSha256ForcePath(RTSHA256PATH_SCALAR));
    RTSha256(pb, cb, abExpected);
    for (RTSHA256PATH enmPath : {RTSHA256PATH_SCALAR, RTSHA256PATH_SHANI}) {
        if (!rtSha256ForcePath(enmPath))
            continue;
        uint8_t abHash[RTSHA256_HASH_SIZE];
        RTSha256(pb, cb, abHash);
        CHECK(!memcmp(abHash, abExpected, sizeof(abHash)));
        memset(abHash, 0, sizeof(abHash));
        digestInPieces(abPieces, pb, cb, abHash);
        CHECK(!memcmp(abHash, abExpected, sizeof(abHash)));
    }
    CHECK(rtSha256ForcePath(RTSHA256PATH_AUTO));

    char szDigest[RTSHA256_DIGEST_LEN];
    memset(szDigest, 'X', sizeof(szDigest));
    RTSha256ToString(abExpected, szDigest);
    CHECK(strlen(szDigest) == RTSHA256_DIGEST_LEN - 1);
    CHECK(strspn(szDigest, "0123456789abcdef") == RTSHA256_DIGEST_LEN - 1);
    return 0;
}
