// bench/sha256-bench.cpp: SHA-256 of a 64 MiB buffer against OpenSSL's EVP SHA-256 of the same
// buffer, with the block function the processor gets and with the scalar one forced.
//   sha256.64m.openssl          speedup = OpenSSL's time / ours
//   sha256.64m.scalar.openssl   the same with the scalar block function (reported, no target)
#include <zema/sha256.h>

#include "internal/sha256.h"

#include <openssl/evp.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr size_t kcbBuffer = size_t(64) << 20;
/** Rounds of the three digests in turn; the figures are their medians. */
constexpr int kRounds = 9;

struct Timing
{
    const char *pszName;
    std::vector<double> adSeconds;
    double median() const
    {
        std::vector<double> ad = adSeconds;
        std::sort(ad.begin(), ad.end());
        return ad[ad.size() / 2];
    }
    double best() const { return *std::min_element(adSeconds.begin(), adSeconds.end()); }
    double worst() const { return *std::max_element(adSeconds.begin(), adSeconds.end()); }
};

template <typename FN> double timeOnce(FN fn)
{
    auto const t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool opensslDigest(const std::vector<uint8_t> &ab, uint8_t abHash[RTSHA256_HASH_SIZE])
{
    EVP_MD_CTX *pCtx = EVP_MD_CTX_new();
    unsigned cbHash = 0;
    bool const fOk = pCtx && EVP_DigestInit_ex(pCtx, EVP_sha256(), nullptr) == 1
                     && EVP_DigestUpdate(pCtx, ab.data(), ab.size()) == 1
                     && EVP_DigestFinal_ex(pCtx, abHash, &cbHash) == 1
                     && cbHash == RTSHA256_HASH_SIZE;
    EVP_MD_CTX_free(pCtx);
    return fOk;
}

void ourDigest(const std::vector<uint8_t> &ab, RTSHA256PATH enmPath,
               uint8_t abHash[RTSHA256_HASH_SIZE])
{
    rtSha256ForcePath(enmPath);
    RTSha256(ab.data(), ab.size(), abHash);
    rtSha256ForcePath(RTSHA256PATH_AUTO);
}

void printFigure(const char *pszId, const Timing &Peer, const Timing &Ours, const char *pszTarget)
{
    // The spread: the ratio of the peer's median to our slowest and fastest round.
    printf(
        "%s: ours %.1f ms median (%.1f-%.1f), %s %.1f ms median (%.1f-%.1f), speedup %.3f-%.3f\n",
        pszId, Ours.median() * 1e3, Ours.best() * 1e3, Ours.worst() * 1e3, Peer.pszName,
        Peer.median() * 1e3, Peer.best() * 1e3, Peer.worst() * 1e3, Peer.median() / Ours.worst(),
        Peer.median() / Ours.best());
    printf("BENCH %s speedup=%.3f target=%s\n", pszId, Peer.median() / Ours.median(), pszTarget);
}

} // namespace

int main()
{
    std::vector<uint8_t> ab(kcbBuffer);
    uint32_t u = 12345;
    for (uint8_t &b : ab) {
        u = u * 1664525u + 1013904223u;
        b = (uint8_t)(u >> 24);
    }

    // The same digest from both, and a warm-up of each.
    uint8_t abOurs[RTSHA256_HASH_SIZE], abScalar[RTSHA256_HASH_SIZE], abPeer[RTSHA256_HASH_SIZE];
    ourDigest(ab, RTSHA256PATH_AUTO, abOurs);
    ourDigest(ab, RTSHA256PATH_SCALAR, abScalar);
    if (!opensslDigest(ab, abPeer) || memcmp(abOurs, abPeer, sizeof(abPeer))
        || memcmp(abScalar, abPeer, sizeof(abPeer))) {
        fprintf(stderr, "sha256-bench: the digests differ\n");
        return 1;
    }

    Timing Ours{"ours", {}}, Scalar{"scalar", {}}, Peer{"OpenSSL", {}};
    for (int iRound = 0; iRound < kRounds; iRound++) {
        Ours.adSeconds.push_back(timeOnce([&] { ourDigest(ab, RTSHA256PATH_AUTO, abOurs); }));
        Peer.adSeconds.push_back(timeOnce([&] { opensslDigest(ab, abPeer); }));
        Scalar.adSeconds.push_back(timeOnce([&] { ourDigest(ab, RTSHA256PATH_SCALAR, abScalar); }));
    }
    printf("sha256: block function %s\n",
           rtSha256PathAvailable(RTSHA256PATH_SHANI) ? "SHA instructions" : "scalar");
    printFigure("sha256.64m.openssl", Peer, Ours, "0.9");
    // target=0: reported for the record, no target to meet.
    printFigure("sha256.64m.scalar.openssl", Peer, Scalar, "0");
    return 0;
}
