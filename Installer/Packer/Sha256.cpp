// Installer/Packer/Sha256.cpp: INTERIM stand-in for the runtime's SHA-256 module (the same
// interface, include/zema/sha256.h), scalar only, until that module is merged; then it goes.
#include <zema/sha256.h>

#include <string.h>

namespace {

// Computes a SHA-256 digest incrementally. update gathers input into 64-byte blocks, block folds
// each full one into the eight state words, and finishHex sends the padding through update before
// printing the state as hex. Bytes short of a block wait in m_abBuf, so callers may split the
// input anywhere. finishHex alters the state, so an object serves one digest.
constexpr uint32_t s_auK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// c must lie in 1 to 31, since a count of 0 would shift left by 32, which is undefined here.
inline uint32_t ror(uint32_t u, int c)
{
    return (u >> c) | (u << (32 - c));
}

void shaBlock(uint32_t *m_auState, const uint8_t *pb)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(pb[4 * i]) << 24 | uint32_t(pb[4 * i + 1]) << 16
               | uint32_t(pb[4 * i + 2]) << 8 | pb[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_auState[0], b = m_auState[1], c = m_auState[2], d = m_auState[3];
    uint32_t e = m_auState[4], f = m_auState[5], g = m_auState[6], h = m_auState[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 =
            h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + s_auK[i] + w[i];
        uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_auState[0] += a;
    m_auState[1] += b;
    m_auState[2] += c;
    m_auState[3] += d;
    m_auState[4] += e;
    m_auState[5] += f;
    m_auState[6] += g;
    m_auState[7] += h;
}

} // namespace

void RTSha256Init(RTSHA256CONTEXT *pCtx)
{
    static const uint32_t s_auInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(pCtx->auState, s_auInit, sizeof(s_auInit));
    pCtx->cbTotal = 0;
}

void RTSha256Update(RTSHA256CONTEXT *pCtx, const void *pvBuf, size_t cb)
{
    const uint8_t *pb = static_cast<const uint8_t *>(pvBuf);
    size_t cbBuf = pCtx->cbTotal % 64;
    pCtx->cbTotal += cb;
    if (cbBuf) {
        size_t cbTake = cb < 64 - cbBuf ? cb : 64 - cbBuf;
        memcpy(&pCtx->abBuffer[cbBuf], pb, cbTake);
        cbBuf += cbTake;
        pb += cbTake;
        cb -= cbTake;
        if (cbBuf < 64)
            return;
        shaBlock(pCtx->auState, pCtx->abBuffer);
    }
    for (; cb >= 64; pb += 64, cb -= 64)
        shaBlock(pCtx->auState, pb);
    if (cb)
        memcpy(pCtx->abBuffer, pb, cb);
}

void RTSha256Final(RTSHA256CONTEXT *pCtx, uint8_t pabHash[RTSHA256_HASH_SIZE])
{
    uint64_t cBits = pCtx->cbTotal * 8;
    static const uint8_t s_abPad[64] = {0x80};
    size_t cbBuf = pCtx->cbTotal % 64;
    RTSha256Update(pCtx, s_abPad, cbBuf < 56 ? 56 - cbBuf : 120 - cbBuf);
    uint8_t abLen[8];
    for (int i = 0; i < 8; i++)
        abLen[i] = static_cast<uint8_t>(cBits >> (56 - 8 * i));
    RTSha256Update(pCtx, abLen, 8);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 4; j++)
            pabHash[4 * i + j] = static_cast<uint8_t>(pCtx->auState[i] >> (24 - 8 * j));
}

void RTSha256(const void *pvBuf, size_t cbBuf, uint8_t pabHash[RTSHA256_HASH_SIZE])
{
    RTSHA256CONTEXT ctx;
    RTSha256Init(&ctx);
    RTSha256Update(&ctx, pvBuf, cbBuf);
    RTSha256Final(&ctx, pabHash);
}

void RTSha256ToString(const uint8_t pabHash[RTSHA256_HASH_SIZE],
                      char pszDigest[RTSHA256_DIGEST_LEN])
{
    static const char s_szHex[] = "0123456789abcdef";
    for (int i = 0; i < RTSHA256_HASH_SIZE; i++) {
        pszDigest[2 * i] = s_szHex[pabHash[i] >> 4];
        pszDigest[2 * i + 1] = s_szHex[pabHash[i] & 15];
    }
    pszDigest[2 * RTSHA256_HASH_SIZE] = '\0';
}
