// Runtime/common/checksum/sha256.cpp: SHA-256 digests (FIPS 180-4) with a block function on the
// x86 SHA instructions beside the scalar one; portable.
//
// The packer hashes every package it writes and the installer every package it reads, hundreds
// of megabytes each, so the block function is worth its fast path. The processor is asked once;
// the choice lives in one pointer that the first digest sets.
#include "internal/sha256.h"

#include <atomic>
#include <string.h>

// The only architecture test of the module: the SHA instructions exist on x86 only, and both
// builds (32-bit Windows, 64-bit host) may run on processors without them.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define RTSHA256_HAVE_SHANI_CODE 1
#endif

namespace {

/** Compresses cBlocks 64-byte blocks at pb into pauState. */
typedef void FNSHA256BLOCKS(uint32_t pauState[8], const uint8_t *pb, size_t cBlocks);

constexpr size_t kcbBlock = 64;
/** Where the message length goes in the last block. */
constexpr size_t kcbLengthOffset = kcbBlock - 8;

alignas(16) constexpr uint32_t kauRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kauInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t rotr(uint32_t u, unsigned c)
{
    return (u >> c) | (u << (32 - c));
}

inline uint32_t loadBe32(const uint8_t *pb)
{
    return (uint32_t)pb[0] << 24 | (uint32_t)pb[1] << 16 | (uint32_t)pb[2] << 8 | pb[3];
}

inline void storeBe32(uint8_t *pb, uint32_t u)
{
    pb[0] = (uint8_t)(u >> 24);
    pb[1] = (uint8_t)(u >> 16);
    pb[2] = (uint8_t)(u >> 8);
    pb[3] = (uint8_t)u;
}

void blocksScalar(uint32_t pauState[8], const uint8_t *pb, size_t cBlocks)
{
    for (; cBlocks > 0; cBlocks--, pb += kcbBlock) {
        uint32_t auW[64];
        for (unsigned i = 0; i < 16; i++)
            auW[i] = loadBe32(pb + 4 * i);
        for (unsigned i = 16; i < 64; i++) {
            uint32_t const uS0 = rotr(auW[i - 15], 7) ^ rotr(auW[i - 15], 18) ^ (auW[i - 15] >> 3);
            uint32_t const uS1 = rotr(auW[i - 2], 17) ^ rotr(auW[i - 2], 19) ^ (auW[i - 2] >> 10);
            auW[i] = auW[i - 16] + uS0 + auW[i - 7] + uS1;
        }
        uint32_t a = pauState[0], b = pauState[1], c = pauState[2], d = pauState[3];
        uint32_t e = pauState[4], f = pauState[5], g = pauState[6], h = pauState[7];
        for (unsigned i = 0; i < 64; i++) {
            uint32_t const uT1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g))
                                 + kauRoundConstants[i] + auW[i];
            uint32_t const uT2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + uT1;
            d = c;
            c = b;
            b = a;
            a = uT1 + uT2;
        }
        pauState[0] += a;
        pauState[1] += b;
        pauState[2] += c;
        pauState[3] += d;
        pauState[4] += e;
        pauState[5] += f;
        pauState[6] += g;
        pauState[7] += h;
    }
}

#ifdef RTSHA256_HAVE_SHANI_CODE

// The 32-bit build's callers include Windows itself (thread entry points), which keeps the stack
// only 4-byte aligned; the vector spills below need 16.
#ifdef __i386__
#define RTSHA256_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define RTSHA256_ALIGN_STACK
#endif
#define RTSHA256_SHANI __attribute__((target("sha,sse4.1")))

/** The SHA instructions, plus the byte shuffles of SSSE3 and the blend of SSE4.1 they lean on. */
bool haveShaNi()
{
    static std::atomic<int> s_iHave{-1};
    int iHave = s_iHave.load(std::memory_order_relaxed);
    if (iHave < 0) {
        constexpr unsigned kfCpuid1EcxSsse3 = 1u << 9;
        constexpr unsigned kfCpuid1EcxSse41 = 1u << 19;
        constexpr unsigned kfCpuid7EbxSha = 1u << 29;
        unsigned uEax = 0, uEbx = 0, uEcx = 0, uEdx = 0;
        bool fHave = __get_cpuid(1, &uEax, &uEbx, &uEcx, &uEdx)
                     && (uEcx & (kfCpuid1EcxSsse3 | kfCpuid1EcxSse41))
                            == (kfCpuid1EcxSsse3 | kfCpuid1EcxSse41);
        fHave =
            fHave && __get_cpuid_count(7, 0, &uEax, &uEbx, &uEcx, &uEdx) && (uEbx & kfCpuid7EbxSha);
        iHave = fHave ? 1 : 0;
        s_iHave.store(iHave, std::memory_order_relaxed);
    }
    return iHave != 0;
}

/** The state lives in two registers as the instructions want it: A B E F and C D G H. Each
 *  sha256rnds2 does two rounds; each group of four message words is made from the four groups
 *  before it by sha256msg1/msg2 and the add of words t-7..t-4 between them. */
RTSHA256_ALIGN_STACK RTSHA256_SHANI void blocksShaNi(uint32_t pauState[8], const uint8_t *pb,
                                                     size_t cBlocks)
{
    const __m128i vByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i vDcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&pauState[0]));
    __m128i vHgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&pauState[4]));
    __m128i vCdab = _mm_shuffle_epi32(vDcba, 0xB1);
    __m128i vEfgh = _mm_shuffle_epi32(vHgfe, 0x1B);
    __m128i vAbef = _mm_alignr_epi8(vCdab, vEfgh, 8);
    __m128i vCdgh = _mm_blend_epi16(vEfgh, vCdab, 0xF0);

    for (; cBlocks > 0; cBlocks--, pb += kcbBlock) {
        __m128i const vAbefSaved = vAbef, vCdghSaved = vCdgh;
        __m128i avMsg[4];
#pragma GCC unroll 16
        for (unsigned iGroup = 0; iGroup < 16; iGroup++) {
            __m128i vMsg;
            if (iGroup < 4)
                vMsg = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + 16 * iGroup)),
                    vByteSwap);
            else {
                __m128i const vPrev = avMsg[(iGroup - 1) & 3];
                vMsg = _mm_sha256msg1_epu32(avMsg[iGroup & 3], avMsg[(iGroup + 1) & 3]);
                vMsg = _mm_add_epi32(vMsg, _mm_alignr_epi8(vPrev, avMsg[(iGroup - 2) & 3], 4));
                vMsg = _mm_sha256msg2_epu32(vMsg, vPrev);
            }
            avMsg[iGroup & 3] = vMsg;
            __m128i vWk = _mm_add_epi32(vMsg, _mm_load_si128(reinterpret_cast<const __m128i *>(
                                                  &kauRoundConstants[4 * iGroup])));
            vCdgh = _mm_sha256rnds2_epu32(vCdgh, vAbef, vWk);
            vWk = _mm_shuffle_epi32(vWk, 0x0E);
            vAbef = _mm_sha256rnds2_epu32(vAbef, vCdgh, vWk);
        }
        vAbef = _mm_add_epi32(vAbef, vAbefSaved);
        vCdgh = _mm_add_epi32(vCdgh, vCdghSaved);
    }

    __m128i const vFeba = _mm_shuffle_epi32(vAbef, 0x1B);
    __m128i const vDchg = _mm_shuffle_epi32(vCdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&pauState[0]),
                     _mm_blend_epi16(vFeba, vDchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&pauState[4]), _mm_alignr_epi8(vDchg, vFeba, 8));
}

#endif // RTSHA256_HAVE_SHANI_CODE

FNSHA256BLOCKS *bestBlocks()
{
#ifdef RTSHA256_HAVE_SHANI_CODE
    if (haveShaNi())
        return blocksShaNi;
#endif
    return blocksScalar;
}

void blocksFirst(uint32_t pauState[8], const uint8_t *pb, size_t cBlocks);

/** The block function in use: blocksFirst until the first digest has asked the processor. */
std::atomic<FNSHA256BLOCKS *> g_pfnBlocks{blocksFirst};
std::atomic<int> g_enmForcedPath{RTSHA256PATH_AUTO};

void blocksFirst(uint32_t pauState[8], const uint8_t *pb, size_t cBlocks)
{
    FNSHA256BLOCKS *pfnBlocks = bestBlocks();
    g_pfnBlocks.store(pfnBlocks, std::memory_order_relaxed);
    pfnBlocks(pauState, pb, cBlocks);
}

inline void compress(RTSHA256CONTEXT *pCtx, const uint8_t *pb, size_t cBlocks)
{
    g_pfnBlocks.load(std::memory_order_relaxed)(pCtx->auState, pb, cBlocks);
}

} // namespace

bool rtSha256PathAvailable(RTSHA256PATH enmPath)
{
    switch (enmPath) {
    case RTSHA256PATH_AUTO:
    case RTSHA256PATH_SCALAR:
        return true;
#ifdef RTSHA256_HAVE_SHANI_CODE
    case RTSHA256PATH_SHANI:
        return haveShaNi();
#endif
    default:
        return false;
    }
}

bool rtSha256ForcePath(RTSHA256PATH enmPath)
{
    if (!rtSha256PathAvailable(enmPath))
        return false;
    FNSHA256BLOCKS *pfnBlocks = bestBlocks();
    if (enmPath == RTSHA256PATH_SCALAR)
        pfnBlocks = blocksScalar;
    g_pfnBlocks.store(pfnBlocks, std::memory_order_relaxed);
    g_enmForcedPath.store(enmPath, std::memory_order_relaxed);
    return true;
}

RTSHA256PATH rtSha256ForcedPath()
{
    return (RTSHA256PATH)g_enmForcedPath.load(std::memory_order_relaxed);
}

void RTSha256Init(RTSHA256CONTEXT *pCtx)
{
    memcpy(pCtx->auState, kauInitialState, sizeof(pCtx->auState));
    pCtx->cbTotal = 0;
}

void RTSha256Update(RTSHA256CONTEXT *pCtx, const void *pvBuf, size_t cbBuf)
{
    if (!cbBuf)
        return;
    const uint8_t *pb = static_cast<const uint8_t *>(pvBuf);
    size_t const cbHeld = (size_t)(pCtx->cbTotal % kcbBlock);
    pCtx->cbTotal += cbBuf;
    if (cbHeld) {
        size_t const cbFill = kcbBlock - cbHeld;
        if (cbBuf < cbFill) {
            memcpy(&pCtx->abBuffer[cbHeld], pb, cbBuf);
            return;
        }
        memcpy(&pCtx->abBuffer[cbHeld], pb, cbFill);
        compress(pCtx, pCtx->abBuffer, 1);
        pb += cbFill;
        cbBuf -= cbFill;
    }
    if (size_t const cBlocks = cbBuf / kcbBlock) {
        compress(pCtx, pb, cBlocks);
        pb += cBlocks * kcbBlock;
        cbBuf -= cBlocks * kcbBlock;
    }
    if (cbBuf)
        memcpy(pCtx->abBuffer, pb, cbBuf);
}

void RTSha256Final(RTSHA256CONTEXT *pCtx, uint8_t pabHash[RTSHA256_HASH_SIZE])
{
    size_t cbHeld = (size_t)(pCtx->cbTotal % kcbBlock);
    uint64_t const cBits = pCtx->cbTotal << 3;
    pCtx->abBuffer[cbHeld++] = 0x80;
    if (cbHeld > kcbLengthOffset) {
        memset(&pCtx->abBuffer[cbHeld], 0, kcbBlock - cbHeld);
        compress(pCtx, pCtx->abBuffer, 1);
        cbHeld = 0;
    }
    memset(&pCtx->abBuffer[cbHeld], 0, kcbLengthOffset - cbHeld);
    storeBe32(&pCtx->abBuffer[kcbLengthOffset], (uint32_t)(cBits >> 32));
    storeBe32(&pCtx->abBuffer[kcbLengthOffset + 4], (uint32_t)cBits);
    compress(pCtx, pCtx->abBuffer, 1);
    for (unsigned i = 0; i < 8; i++)
        storeBe32(&pabHash[4 * i], pCtx->auState[i]);
}

void RTSha256(const void *pvBuf, size_t cbBuf, uint8_t pabHash[RTSHA256_HASH_SIZE])
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, pvBuf, cbBuf);
    RTSha256Final(&Ctx, pabHash);
}

void RTSha256ToString(const uint8_t pabHash[RTSHA256_HASH_SIZE],
                      char pszDigest[RTSHA256_DIGEST_LEN])
{
    static const char kachHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < RTSHA256_HASH_SIZE; i++) {
        pszDigest[2 * i] = kachHex[pabHash[i] >> 4];
        pszDigest[2 * i + 1] = kachHex[pabHash[i] & 15];
    }
    pszDigest[2 * RTSHA256_HASH_SIZE] = '\0';
}
