// tests/checksum/sha256-test.cpp: SHA-256 digests: the published vectors, every block function
// against the scalar one, incremental updates, input that ends at an inaccessible page, the hex
// form.
#include <zema/sha256.h>

#include "internal/sha256.h"
#include "../fastpath-testutil.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Sha256PathTraits
{
    typedef RTSHA256PATH PATH;
    static constexpr const char *kpszEnvVar = "ZEMA_SHA256_PATH";
    static constexpr zematest::FastPathName<RTSHA256PATH> aNames[] = {
        {RTSHA256PATH_SCALAR, "scalar"}, {RTSHA256PATH_SHANI, "shani"}};
    static bool force(RTSHA256PATH enmPath) { return rtSha256ForcePath(enmPath); }
    static RTSHA256PATH forced() { return rtSha256ForcedPath(); }
    static bool available(RTSHA256PATH enmPath) { return rtSha256PathAvailable(enmPath); }
};

typedef zematest::FastPathName<RTSHA256PATH> Sha256PathName;
typedef zematest::ScopedFastPath<Sha256PathTraits> ScopedSha256Path;

std::vector<Sha256PathName> availablePaths()
{
    return zematest::availableFastPaths<Sha256PathTraits>();
}

::testing::Environment *const g_pPathEnv =
    ::testing::AddGlobalTestEnvironment(new zematest::FastPathEnvironment<Sha256PathTraits>);

std::string hexDigest(const uint8_t abHash[RTSHA256_HASH_SIZE])
{
    char szDigest[RTSHA256_DIGEST_LEN];
    RTSha256ToString(abHash, szDigest);
    return szDigest;
}

std::string digestOf(const void *pv, size_t cb)
{
    uint8_t abHash[RTSHA256_HASH_SIZE];
    RTSha256(pv, cb, abHash);
    return hexDigest(abHash);
}

std::string scalarDigestOf(const void *pv, size_t cb)
{
    ScopedSha256Path Scalar(RTSHA256PATH_SCALAR);
    return digestOf(pv, cb);
}

/** Bytes that differ at every position and from one length to the next. */
std::vector<uint8_t> patternBytes(size_t cb, unsigned uSeed)
{
    std::vector<uint8_t> ab(cb);
    uint32_t u = 0x9e3779b9u * (uSeed + 1);
    for (uint8_t &b : ab) {
        u = u * 1664525u + 1013904223u;
        b = (uint8_t)(u >> 24);
    }
    return ab;
}

/** Every length around the first four block boundaries (the padding needs one more block from
 *  56 bytes past a boundary on), and a few beyond a page. */
std::vector<size_t> boundaryLengths()
{
    std::vector<size_t> acb;
    for (size_t cbBase = 0; cbBase <= 256; cbBase += 64)
        for (size_t cb :
             {cbBase + 55, cbBase + 56, cbBase + 57, cbBase + 63, cbBase + 64, cbBase + 65})
            acb.push_back(cb);
    for (size_t cb : {0, 1, 2, 31, 32, 33, 1000, 4095, 4096})
        acb.push_back(cb);
    return acb;
}

TEST(Sha256, PublishedVectorsOnEveryPath)
{
    static const struct
    {
        const char *pszName;
        std::string strMessage;
        const char *pszDigest;
    } s_aVectors[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the length no longer fits after the padding byte, a second block follows
        {"448-bit", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 896 bits: two blocks of message, then the same padding case once more
        {"896-bit",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Sha256PathName &Path : availablePaths()) {
        ScopedSha256Path Forced(Path.enmPath);
        for (const auto &v : s_aVectors) {
            EXPECT_EQ(v.pszDigest, digestOf(v.strMessage.data(), v.strMessage.size()))
                << Path.pszName << ": " << v.pszName;
            // The same message in uneven pieces goes through the held partial block.
            RTSHA256CONTEXT Ctx;
            RTSha256Init(&Ctx);
            for (size_t off = 0, cbPiece = 1; off < v.strMessage.size();
                 off += cbPiece, cbPiece = cbPiece * 3 % 1021 + 1)
                RTSha256Update(&Ctx, v.strMessage.data() + off,
                               std::min(cbPiece, v.strMessage.size() - off));
            uint8_t abHash[RTSHA256_HASH_SIZE];
            RTSha256Final(&Ctx, abHash);
            EXPECT_EQ(v.pszDigest, hexDigest(abHash))
                << Path.pszName << ": " << v.pszName << " in pieces";
        }
    }
}

// Past 512 MiB the message's length in bits no longer fits 32 bits: the padding's high length
// word is no longer zero. The message, "abc", 8192 times a 64 KiB pattern and "xyz", is fed in
// pieces (none a whole number of blocks from the start), so nothing of its size is allocated; the
// digest was computed with another implementation when the test was written. Half a gigabyte
// takes a while on the scalar path of the sanitized build, so this runs only the path in force:
// ctest runs the program once more with each path forced.
TEST(Sha256, LengthPast512MiBGoesIntoBothLengthWords)
{
    std::vector<uint8_t> abChunk(65536);
    for (size_t j = 0; j < abChunk.size(); j++)
        abChunk[j] = (uint8_t)(j * 31 + (j >> 8));
    constexpr unsigned kcChunks = 8192; // 512 MiB of them
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, "abc", 3);
    for (unsigned i = 0; i < kcChunks; i++)
        RTSha256Update(&Ctx, abChunk.data(), abChunk.size());
    RTSha256Update(&Ctx, "xyz", 3);
    uint8_t abHash[RTSHA256_HASH_SIZE];
    RTSha256Final(&Ctx, abHash);
    EXPECT_EQ("12f7f088c1f8eb0d4f2481a7888edd32a0c54b491372fa72a8d839f902f54613", hexDigest(abHash))
        << "path forced: " << rtSha256ForcedPath();
}

TEST(Sha256, EveryPathMatchesScalarAtBlockBoundaries)
{
    for (size_t cb : boundaryLengths()) {
        std::vector<uint8_t> ab = patternBytes(cb, (unsigned)cb);
        std::string const strExpected = scalarDigestOf(ab.data(), ab.size());
        for (const Sha256PathName &Path : availablePaths()) {
            ScopedSha256Path Forced(Path.enmPath);
            EXPECT_EQ(strExpected, digestOf(ab.data(), ab.size()))
                << Path.pszName << ", " << cb << " bytes";
        }
    }
}

TEST(Sha256, FinalPadsAsTheWholeMessageFormDoes)
{
    // The padding written out in full (message, 0x80, zeros, the length in bits, big-endian, to
    // a whole number of blocks) and hashed as blocks: the state is then the digest. It checks
    // Final's padding at every fill level of the last block, which the vectors reach only at 3
    // and 56 bytes. The context is opaque to programs; the test reads its state on purpose.
    for (const Sha256PathName &Path : availablePaths()) {
        ScopedSha256Path Forced(Path.enmPath);
        for (size_t cb = 0; cb <= 3 * 64; cb++) {
            std::vector<uint8_t> ab = patternBytes(cb, 11);
            std::vector<uint8_t> abPadded = ab;
            abPadded.push_back(0x80);
            while (abPadded.size() % 64 != 56)
                abPadded.push_back(0);
            for (int iShift = 56; iShift >= 0; iShift -= 8)
                abPadded.push_back((uint8_t)((uint64_t)cb * 8 >> iShift));
            RTSHA256CONTEXT Ctx;
            RTSha256Init(&Ctx);
            RTSha256Update(&Ctx, abPadded.data(), abPadded.size());
            uint8_t abExpected[RTSHA256_HASH_SIZE];
            for (unsigned i = 0; i < 8; i++)
                for (unsigned j = 0; j < 4; j++)
                    abExpected[4 * i + j] = (uint8_t)(Ctx.auState[i] >> (24 - 8 * j));
            EXPECT_EQ(hexDigest(abExpected), digestOf(ab.data(), cb))
                << Path.pszName << ", " << cb << " bytes";
        }
    }
}

TEST(Sha256, EverySplitOfAnUpdateGivesTheOneShotDigest)
{
    for (const Sha256PathName &Path : availablePaths()) {
        ScopedSha256Path Forced(Path.enmPath);
        for (size_t cb : {0, 55, 56, 63, 64, 65, 119, 120, 128, 129, 200}) {
            std::vector<uint8_t> ab = patternBytes(cb, 7);
            std::string const strExpected = digestOf(ab.data(), ab.size());
            // Two pieces at every split point, and three with the middle one empty.
            for (size_t offSplit = 0; offSplit <= cb; offSplit++) {
                RTSHA256CONTEXT Ctx;
                RTSha256Init(&Ctx);
                RTSha256Update(&Ctx, ab.data(), offSplit);
                RTSha256Update(&Ctx, nullptr, 0);
                RTSha256Update(&Ctx, ab.data() + offSplit, cb - offSplit);
                uint8_t abHash[RTSHA256_HASH_SIZE];
                RTSha256Final(&Ctx, abHash);
                EXPECT_EQ(strExpected, hexDigest(abHash))
                    << Path.pszName << ", " << cb << " bytes split at " << offSplit;
            }
            // One byte at a time.
            RTSHA256CONTEXT Ctx;
            RTSha256Init(&Ctx);
            for (uint8_t b : ab)
                RTSha256Update(&Ctx, &b, 1);
            uint8_t abHash[RTSHA256_HASH_SIZE];
            RTSha256Final(&Ctx, abHash);
            EXPECT_EQ(strExpected, hexDigest(abHash))
                << Path.pszName << ", " << cb << " bytes one at a time";
        }
    }
}

TEST(Sha256, NoPathReadsPastTheInput)
{
    zematest::GuardedPage Page;
    ASSERT_TRUE(Page.ok());
    for (size_t cb : boundaryLengths()) {
        if (cb > Page.pageSize())
            continue;
        std::vector<uint8_t> ab = patternBytes(cb, 3);
        std::string const strExpected = scalarDigestOf(ab.data(), ab.size());
        const char *pch = cb ? Page.place(ab.data(), cb) : (const char *)Page.end();
        for (const Sha256PathName &Path : availablePaths()) {
            ScopedSha256Path Forced(Path.enmPath);
            EXPECT_EQ(strExpected, digestOf(pch, cb)) << Path.pszName << ", " << cb << " bytes";
            // The last piece, held in the context, ends at the guard too.
            RTSHA256CONTEXT Ctx;
            RTSha256Init(&Ctx);
            RTSha256Update(&Ctx, pch, cb / 2);
            RTSha256Update(&Ctx, pch + cb / 2, cb - cb / 2);
            uint8_t abHash[RTSHA256_HASH_SIZE];
            RTSha256Final(&Ctx, abHash);
            EXPECT_EQ(strExpected, hexDigest(abHash))
                << Path.pszName << ", " << cb << " bytes in two pieces";
        }
    }
}

TEST(Sha256, ContextStartedAgainForgetsTheLastDigest)
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, "something else entirely", 23);
    uint8_t abHash[RTSHA256_HASH_SIZE];
    RTSha256Final(&Ctx, abHash);
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, "abc", 3);
    RTSha256Final(&Ctx, abHash);
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              hexDigest(abHash));
}

TEST(Sha256ToString, WritesLowerCaseHexAndOneTerminator)
{
    uint8_t abHash[RTSHA256_HASH_SIZE];
    for (unsigned i = 0; i < RTSHA256_HASH_SIZE; i++)
        abHash[i] = (uint8_t)(i * 0x0B); // every digit in both places
    abHash[RTSHA256_HASH_SIZE - 1] = 0xFF;
    char szDigest[RTSHA256_DIGEST_LEN + 1];
    memset(szDigest, 'X', sizeof(szDigest));
    RTSha256ToString(abHash, szDigest);
    EXPECT_EQ('X', szDigest[RTSHA256_DIGEST_LEN]) << "wrote past its 65 bytes";
    szDigest[RTSHA256_DIGEST_LEN] = '\0';
    EXPECT_STREQ("000b16212c37424d58636e79848f9aa5b0bbc6d1dce7f2fd08131e29343f4aff", szDigest);
}

TEST(Sha256Path, ForcingAPathTheBuildLacksChangesNothing)
{
    RTSHA256PATH const enmBefore = rtSha256ForcedPath();
    EXPECT_FALSE(rtSha256ForcePath((RTSHA256PATH)99));
    EXPECT_FALSE(rtSha256PathAvailable((RTSHA256PATH)99));
    EXPECT_EQ(enmBefore, rtSha256ForcedPath());
    EXPECT_TRUE(rtSha256PathAvailable(RTSHA256PATH_SCALAR));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              digestOf("abc", 3));
}

} // namespace
