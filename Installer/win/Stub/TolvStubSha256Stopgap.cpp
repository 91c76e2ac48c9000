// Installer/win/Stub/TolvStubSha256Stopgap.cpp: a plain SHA-256 behind include/zema/sha256.h
// until the runtime's own lands; removed then.
#include <zema/sha256.h>

#include <string.h>

namespace {

// Computes SHA-256 digests, either in one call or over data that arrives in pieces. Init loads the
// starting state, Update feeds whole 64-byte blocks to the compression function and keeps a
// partial block in the context, and Final pads the message through Update and writes the state out
// big-endian. The byte total in the context also gives the fill of the partial block, so the calls
// must run in the order Init, any number of Updates, Final.
const uint32_t s_auK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// c must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t ror(uint32_t u, unsigned c)
{
    return (u >> c) | (u << (32 - c));
}

// Folds one 64-byte block into the eight state words. The bytes are assembled by shifts, so pb
// needs no alignment and the host's byte order does not matter.
void block(uint32_t *pau, const uint8_t *pb)
{
    uint32_t w[64];
    for (unsigned i = 0; i < 16; i++)
        w[i] = (uint32_t)pb[4 * i] << 24 | (uint32_t)pb[4 * i + 1] << 16
               | (uint32_t)pb[4 * i + 2] << 8 | pb[4 * i + 3];
    for (unsigned i = 16; i < 64; i++) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = pau[0], b = pau[1], c = pau[2], d = pau[3], e = pau[4], f = pau[5], g = pau[6],
             h = pau[7];
    for (unsigned i = 0; i < 64; i++) {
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
    // The working variables are added to the old state, not stored over it; this chains each block
    // to those before it.
    pau[0] += a, pau[1] += b, pau[2] += c, pau[3] += d, pau[4] += e, pau[5] += f, pau[6] += g,
        pau[7] += h;
}

} // namespace

void RTSha256Init(RTSHA256CONTEXT *pCtx)
{
    static const uint32_t s_auInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(pCtx->auState, s_auInit, sizeof(s_auInit));
    pCtx->cbTotal = 0;
}

void RTSha256Update(RTSHA256CONTEXT *pCtx, const void *pvBuf, size_t cbBuf)
{
    const uint8_t *pb = static_cast<const uint8_t *>(pvBuf);
    // Taken before the total grows, since it is where the buffered partial block ends.
    size_t off = pCtx->cbTotal % 64;
    pCtx->cbTotal += cbBuf;
    while (cbBuf) {
        // With nothing buffered, full blocks are hashed straight from the caller's memory.
        // Otherwise the buffer is filled first: with 60 bytes held and 10 arriving, 4 complete the
        // block and 6 start the next.
        if (off == 0 && cbBuf >= 64) {
            block(pCtx->auState, pb);
            pb += 64, cbBuf -= 64;
            continue;
        }
        size_t cb = 64 - off < cbBuf ? 64 - off : cbBuf;
        memcpy(pCtx->abBuffer + off, pb, cb);
        pb += cb, cbBuf -= cb, off += cb;
        if (off == 64) {
            block(pCtx->auState, pCtx->abBuffer);
            off = 0;
        }
    }
}

void RTSha256Final(RTSHA256CONTEXT *pCtx, uint8_t pabHash[RTSHA256_HASH_SIZE])
{
    // Must be read before the padding, which Update counts into cbTotal too.
    uint64_t cBits = pCtx->cbTotal * 8;
    static const uint8_t s_ab80 = 0x80, s_abZero[64] = {};
    RTSha256Update(pCtx, &s_ab80, 1);
    size_t off = pCtx->cbTotal % 64;
    // Zeros run up to byte 56 of a block, leaving 8 for the length. A 3-byte message has off 4 and
    // gets 52 zeros; a 60-byte one has off 61, too far along, and gets 59, reaching byte 56 of the
    // next block.
    RTSha256Update(pCtx, s_abZero, off <= 56 ? 56 - off : 120 - off);
    uint8_t abLen[8];
    for (unsigned i = 0; i < 8; i++)
        abLen[i] = (uint8_t)(cBits >> (56 - 8 * i));
    RTSha256Update(pCtx, abLen, 8);
    for (unsigned i = 0; i < 8; i++)
        for (unsigned j = 0; j < 4; j++)
            pabHash[4 * i + j] = (uint8_t)(pCtx->auState[i] >> (24 - 8 * j));
}

void RTSha256(const void *pvBuf, size_t cbBuf, uint8_t pabHash[RTSHA256_HASH_SIZE])
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, pvBuf, cbBuf);
    RTSha256Final(&Ctx, pabHash);
}
