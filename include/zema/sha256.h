// include/zema/sha256.h: SHA-256 digests, one implementation for the packer and the installer.
//
// The block function has a fast path on the processor's SHA instructions, chosen once at run
// time as the text fast paths are, and a plain scalar form beside it that tests and the fuzz
// target compare it with. None of these functions fails or allocates.
#pragma once

#include <zema/cdefs.h>

/** Size of a SHA-256 digest in bytes. */
#define RTSHA256_HASH_SIZE 32
/** Size of a digest as lower-case hex text, terminator included. */
#define RTSHA256_DIGEST_LEN 65

/** The running state of one digest. Opaque: only the functions below read or write it. */
typedef struct RTSHA256CONTEXT
{
    uint32_t auState[8];
    uint64_t cbTotal;
    uint8_t abBuffer[64];
} RTSHA256CONTEXT;

RT_C_DECLS_BEGIN

/** Starts a digest in pCtx. */
void RTSha256Init(RTSHA256CONTEXT *pCtx);

/** Adds cbBuf bytes at pvBuf (which may be null when cbBuf is 0). */
void RTSha256Update(RTSHA256CONTEXT *pCtx, const void *pvBuf, size_t cbBuf);

/** Finishes the digest into pabHash; pCtx must be started again before it is used once more. */
void RTSha256Final(RTSHA256CONTEXT *pCtx, uint8_t pabHash[RTSHA256_HASH_SIZE]);

/** The digest of cbBuf bytes at pvBuf in one call. */
void RTSha256(const void *pvBuf, size_t cbBuf, uint8_t pabHash[RTSHA256_HASH_SIZE]);

/** Writes the digest as 64 lower-case hex digits and a terminator into pszDigest. */
void RTSha256ToString(const uint8_t pabHash[RTSHA256_HASH_SIZE],
                      char pszDigest[RTSHA256_DIGEST_LEN]);

RT_C_DECLS_END
