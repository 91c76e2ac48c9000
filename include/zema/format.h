// include/zema/format.h: the format engine, its number formatter and the printf functions.
//
// The engine hands every run of output to a sink; the same engine serves fixed buffers, heap
// strings, streams and the logger. Directives: the usual c, s, d, i, u, o, x, X and p, plus
//   %M  the argument (a format) replaces the rest of the current format,
//   %N  the argument format is formatted with the va_list * that follows it,
//   %R  runtime types (%Rrc, %RTbool, %Rhxd, ...; see the list at the end of this file).
// Size prefixes: hh h l L ll q j z t I I32 I64. "l" is the width of C long, "z" and "t" that of a
// pointer; on the 32-bit product all of them except L, ll, q, j and I64 read 32 bits.
// There are no floating-point conversions; unknown conversions go to the extension function, or
// are dropped (consuming no argument) without one.
#pragma once

#include <stdarg.h>
#include <zema/cdefs.h>

/** Directive flags, passed to RTFormatNumber and to the extension function. */
#define FMT_UPPER 0x0001u     /**< upper-case hex digits */
#define FMT_LEFT 0x0002u      /**< left-justify in the field ('-') */
#define FMT_ZEROPAD 0x0004u   /**< pad numbers with zeros ('0') */
#define FMT_ALT 0x0008u       /**< alternate form ('#'): 0 prefix in base 8, 0x/0X in base 16 */
#define FMT_SIGNED 0x0010u    /**< the value is signed */
#define FMT_PLUS 0x0020u      /**< '+' before non-negative signed values */
#define FMT_BLANK 0x0040u     /**< a space before non-negative signed values */
#define FMT_WIDTH 0x0080u     /**< a field width was given */
#define FMT_PRECISION 0x0100u /**< a precision was given */
#define FMT_GROUP 0x0200u     /**< group decimal digits in threes with spaces (''') */
#define FMT_HIDE 0x0400u      /**< print a mask instead of the value */
#define FMT_8BIT 0x0800u      /**< the argument was written with hh */
#define FMT_16BIT 0x1000u     /**< the argument was written with h */
#define FMT_32BIT 0x2000u     /**< the argument is 32 bits wide */
#define FMT_64BIT 0x4000u     /**< the argument is 64 bits wide */

/** Size of the buffer RTFormatNumber writes into. */
#define RTFORMAT_NUMBER_BUFFER 64

RT_C_DECLS_BEGIN

/** Output sink: receives cbChars bytes of UTF-8 at pachChars (not NUL-terminated) and returns the
 *  count it accounts for. Called once more at the end with (NULL, 0). */
typedef size_t (*PFNFMTOUTPUT)(void *pvArg, const char *pachChars, size_t cbChars);

/** Extension: called with *ppszFormat at a conversion character the engine does not know. Must
 *  advance *ppszFormat past what it consumes (at least that character), take its arguments from
 *  *pArgs, emit through pfnOutput and return the count emitted. chArgSize is the size prefix
 *  (0, 'H' for hh, 'h', 'l', 'L' for ll/q/I64, 'j', 'z' or 't'). */
typedef size_t (*PFNFMTEXTENSION)(void *pvArg, PFNFMTOUTPUT pfnOutput, void *pvOutput,
                                  const char **ppszFormat, va_list *pArgs, int cchWidth,
                                  int cchPrecision, uint32_t fFlags, char chArgSize);

/** Formats pszFormat with args through pfnOutput. pfnExtension may be null.
 *  Returns the sum of the sink's counts (the final end call not counted). Never fails: bad string
 *  pointers print markers such as "<NULL>" or "<00000010!BadStr>"; a null format prints nothing. */
size_t RTFormatV(PFNFMTOUTPUT pfnOutput, void *pvOutput, PFNFMTEXTENSION pfnExtension,
                 void *pvExtension, const char *pszFormat, va_list args);

/** RTFormatV with a variable argument list. */
size_t RTFormat(PFNFMTOUTPUT pfnOutput, void *pvOutput, PFNFMTEXTENSION pfnExtension,
                void *pvExtension, const char *pszFormat, ...);

/** Writes u64Value in uiBase (8, 10 or 16) into pszBuf, which must hold RTFORMAT_NUMBER_BUFFER
 *  (64) bytes; signed when fFlags has FMT_SIGNED. cchWidth and cchPrecision are -1 when absent.
 *  Returns the length written (at most 63, NUL-terminated); another base writes "" and gives 0. */
int RTFormatNumber(char *pszBuf, uint64_t u64Value, unsigned uiBase, int cchWidth, int cchPrecision,
                   uint32_t fFlags);

/** RTFormatNumber of a 32-bit value into a caller buffer of cbBuf bytes; only the low 11 bits of
 *  fFlags are kept and FMT_32BIT is added. Returns the length, or ERR_BUFFER_TOO_SMALL when the
 *  text does not fit, in which case the first cbBuf - 1 bytes and a NUL are stored (nothing when
 *  cbBuf is 0). */
int RTFormatU32(char *pszBuf, size_t cbBuf, uint32_t u32Value, unsigned uiBase, int cchWidth,
                int cchPrecision, uint32_t fFlags);

/** RTFormatU32 for a 64-bit value (FMT_64BIT is added). */
int RTFormatU64(char *pszBuf, size_t cbBuf, uint64_t u64Value, unsigned uiBase, int cchWidth,
                int cchPrecision, uint32_t fFlags);

/** Formats into pszBuf of cbBuf bytes. Output past cbBuf - 1 bytes is dropped (byte-wise, so a
 *  multi-byte character may be cut); the buffer is always NUL-terminated unless cbBuf is 0.
 *  Returns the number of bytes stored, NUL not counted (0 when cbBuf is 0). */
size_t RTStrBufPrintfV(char *pszBuf, size_t cbBuf, const char *pszFormat, va_list args);

/** RTStrBufPrintfV with a variable argument list. */
size_t RTStrBufPrintf(char *pszBuf, size_t cbBuf, const char *pszFormat, ...);

/** The same as RTStrBufPrintfV. */
size_t RTStrPrintfV(char *pszBuf, size_t cbBuf, const char *pszFormat, va_list args);

/** The same as RTStrBufPrintf. */
size_t RTStrPrintf(char *pszBuf, size_t cbBuf, const char *pszFormat, ...);

/** Formats into a new string allocated with pszTag (free with RTStrRelease or RTMemBlockFree).
 *  Returns the length; or -1 when memory is exhausted (or the text would pass 1 GiB in one piece),
 *  with *ppszResult set to null. */
int RTStrAllocPrintfV(char **ppszResult, const char *pszFormat, va_list args, const char *pszTag);

/** RTStrAllocPrintfV with a variable argument list; the tag comes before the format. */
int RTStrAllocPrintf(char **ppszResult, const char *pszTag, const char *pszFormat, ...);

/* --- Runtime type directives (%R) --------------------------------------------------------------
 *
 * Status codes (int): %Rrc name, %Rrs and %Rrf message, %Rra name (value) - message.
 * Windows error codes (uint32_t): %Rwc/%Rwf name, %Rwa name (0x..); %Rhrc/%Rhrf/%Rhra the same.
 * Typed values by name (%RTbool, %RX32, %RU64, %RTuuid, ...): the argument type follows the size
 *   of the type: 1, 2 and 4 bytes an int, 8 bytes a 64-bit integer; %RTfp16 a uint32_t
 *   (selector:offset16), %RTfp32 an RTFAR32, %RTfp64 an RTFAR64; %RTnaipv6, %RTmac, %RTnaddr,
 *   %RTuuid, %RTeic and %RTeim a pointer; %RTthrd, %RTnthrd, %RTsem and %RTldrm a pointer-sized
 *   handle.
 * Hex dumps: %Rhxs, %Rhxd, %RhxD of a pointer (precision = byte count, default 16; width = bytes
 *   per line, default 16); %RhXs/%RhXd/%RhXD take the pointer and a 64-bit display address.
 * Sizes (uint64_t): %Rhcb %RhcB %Rhci (with a trailing B), %Rhub %RhuB %Rhui.
 * %RAx86[cr0], %RAx86[cr4] (uint64_t), %RDtimespec (const int64_t *).
 * Escaped strings (const char *): %RMes, %RMas (XML), %Rjs (JSON), %Rpa %Rpf %Rpp %Rpq
 *   (percent-encoding).
 * %Rbn (base name of a path), %lRbs (big-endian UTF-16), %Rfn (name from a function signature).
 * %R[name] a registered custom type, one pointer-sized argument. */

/** Far pointer argument of %RTfp32. */
typedef struct RTFAR32
{
    uint32_t off;
    uint16_t sel;
} RTFAR32;

#pragma pack(push, 4)
/** Far pointer argument of %RTfp64. */
typedef struct RTFAR64
{
    uint64_t off;
    uint16_t sel;
} RTFAR64;
#pragma pack(pop)

/** Network address record of %RTnaddr. */
typedef struct RTNETADDR
{
    uint8_t abAddr[16]; /**< IPv4 in the first 4 bytes, IPv6 in all 16, MAC in the first 6 */
    uint32_t enmType;   /**< RTNETADDRTYPE_... */
    uint32_t uPort;     /**< RTNETADDR_PORT_NA when there is none */
} RTNETADDR;
#define RTNETADDRTYPE_IPV4 1u
#define RTNETADDRTYPE_IPV6 2u
#define RTNETADDRTYPE_MAC 4u
#define RTNETADDR_PORT_NA 0xFFFFFFFFu

/** Handler of a custom %R[name] type: emits pvValue through pfnOutput and returns the count. */
typedef size_t (*PFNRTSTRFORMATTYPE)(PFNFMTOUTPUT pfnOutput, void *pvOutput, const char *pszType,
                                     const void *pvValue, int cchWidth, int cchPrecision,
                                     uint32_t fFlags, void *pvUser);

/** Registers pfnHandler for %R[pszType] (a name of 1 to 31 bytes without ']', '%' or '[').
 *  Returns SUCCESS; ERR_BAD_POINTER; ERR_BAD_ARGUMENT for a bad name; ERR_EXISTS_ALREADY when the
 *  name is taken; ERR_OUT_OF_MEMORY when the table (32 types) is full; ERR_OBJECT_DESTROYED when
 *  the table's lock could not be set up at its first use (its wake-up event could not be made). */
int RTStrFormatTypeRegister(const char *pszType, PFNRTSTRFORMATTYPE pfnHandler, void *pvUser);

/** Removes the handler of pszType. Returns SUCCESS, ERR_BAD_POINTER, ERR_ITEM_MISSING or
 *  ERR_OBJECT_DESTROYED (the table's lock, as above). A format call already running on another
 *  thread may still use the old handler once. */
int RTStrFormatTypeDeregister(const char *pszType);

RT_C_DECLS_END
