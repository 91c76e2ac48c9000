// include/zema/getopt.h: the option parser over an argument vector, its error printer, and the
// splitting of one command string into an argument vector.
//
// The parser knows an option's forms only through the caller's table: the leading "--", "-" or
// "/" is part of each long name as written there, and one logical option is listed under several
// names with one identifier. It never copies or changes the argument strings, but it reorders the
// caller's array of pointers in place, so the array must be writable and outlive the state.
#pragma once

#include <zema/cdefs.h>

/* --- Option definitions -------------------------------------------------------------------------
 */

/** Value kinds, bits 0-4 of RTOPTIONDEF::fFlags. */
#define RTOPT_KIND_NOTHING 0u         /**< no value; only pMatchedDef is set */
#define RTOPT_KIND_STRING 1u          /**< the text as is: pszText */
#define RTOPT_KIND_INT8 2u            /**< v8s */
#define RTOPT_KIND_UINT8 3u           /**< v8u */
#define RTOPT_KIND_INT16 4u           /**< v16s */
#define RTOPT_KIND_UINT16 5u          /**< v16u */
#define RTOPT_KIND_INT32 6u           /**< v32s */
#define RTOPT_KIND_UINT32 7u          /**< v32u */
#define RTOPT_KIND_INT64 8u           /**< v64s */
#define RTOPT_KIND_UINT64 9u          /**< v64u */
#define RTOPT_KIND_IPV4ADDR 10u       /**< dotted address: Ipv4 */
#define RTOPT_KIND_IPV4CIDR 11u       /**< a[.b[.c[.d]]][/n]: Ipv4Net */
#define RTOPT_KIND_MACADDR 14u        /**< twelve hex digits or six ':'-separated fields: Mac */
#define RTOPT_KIND_UUID 15u           /**< xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, braces allowed */
#define RTOPT_KIND_BOOL_ONOFF 16u     /**< "on" or "off": fBool */
#define RTOPT_KIND_BOOL 17u           /**< true/false word lists: fBool */
#define RTOPT_KIND_UINT32_PAIR 18u    /**< two numbers: Pair32 */
#define RTOPT_KIND_UINT64_PAIR 19u    /**< two numbers: Pair64 */
#define RTOPT_KIND_UINT32_OPTPAIR 20u /**< one or two numbers: Pair32 */
#define RTOPT_KIND_UINT64_OPTPAIR 21u /**< one or two numbers: Pair64 */
#define RTOPT_KIND_MASK 0x1fu

/** Modifier bits of RTOPTIONDEF::fFlags. */
#define RTOPT_BASE_HEX 0x00010000u /**< integer and pair kinds: base 16 */
#define RTOPT_BASE_OCT 0x00020000u /**< integer and pair kinds: base 8 */
#define RTOPT_BASE_DEC 0x00040000u /**< integer and pair kinds: strictly base 10 */
#define RTOPT_BASE_MASK 0x00070000u
#define RTOPT_INDEXED 0x00080000u          /**< the long name is followed by a decimal index */
#define RTOPT_CASE_INSENSITIVE 0x00100000u /**< the long name matches with ASCII case folded */

/** RTOptParseInit flags. */
#define RTOPTINIT_OPTIONS_FIRST 0x1u /**< non-options are set aside until all options are read */
#define RTOPTINIT_NO_STANDARD 0x2u   /**< no built-in --help/-help/--version/-version, -h/-V/-? */

/** One entry of the caller's option table. */
typedef struct RTOPTIONDEF
{
    /** Long name with its prefix ("--path", "/?"); null: reachable only as a short option. */
    const char *pszName;
    /** Returned when the option is met; positive. Printable ASCII also serves as the short letter.
     */
    int32_t iId;
    /** RTOPT_KIND_xxx | RTOPT_BASE_xxx | RTOPT_INDEXED | RTOPT_CASE_INSENSITIVE. */
    uint32_t fFlags;
} RTOPTIONDEF;

/** A UUID as the parser stores it: the first three groups as host-order integers. */
typedef struct RTOPTUUID
{
    uint32_t u32First;  /**< first group of eight hex digits */
    uint16_t u16Second; /**< second group */
    uint16_t u16Third;  /**< third group */
    uint8_t abRest[8];  /**< the remaining sixteen digits, in text order */
} RTOPTUUID;

/** The value of one parsed option; all members overlay one another from the start. */
typedef union RTOPTIONVALUE
{
    /** The matched definition (value-less options and the failures that name a definition). */
    const RTOPTIONDEF *pMatchedDef;
    /** Text: a string value, a non-option argument or the unrecognised argument. */
    const char *pszText;
    uint8_t fBool;
    int8_t v8s;
    uint8_t v8u;
    int16_t v16s;
    uint16_t v16u;
    int32_t v32s;
    uint32_t v32u;
    int64_t v64s;
    uint64_t v64u;
    /** IPv4 address, bytes in the order written. */
    struct
    {
        uint8_t ab[4];
    } Ipv4;
    /** IPv4 network; the first dotted byte is the most significant. */
    struct
    {
        uint32_t uNetAddr;
        uint32_t uNetMask;
    } Ipv4Net;
    /** MAC address, bytes in the order written. */
    struct
    {
        uint8_t ab[6];
    } Mac;
    RTOPTUUID UuidVal;
    struct
    {
        uint32_t uLeft;
        uint32_t uRight;
    } Pair32;
    struct
    {
        uint64_t uLeft;
        uint64_t uRight;
    } Pair64;
} RTOPTIONVALUE;

/** cSetAside value meaning every remaining argument is a non-option. */
#define RTOPT_SET_ASIDE_ALL 2147483647

/** Parser state, owned by the caller (usually on its stack); holds no resources. */
typedef struct RTOPTIONSTATE
{
    int32_t iCursor;             /**< index of the next argument to examine */
    char **papszArgs;            /**< the caller's vector, reordered in place */
    int32_t cArgs;               /**< number of arguments */
    const RTOPTIONDEF *paDefs;   /**< the caller's definitions */
    uint32_t cDefs;              /**< number of caller definitions */
    const char *pszCluster;      /**< inside "-abc": the next letter; null otherwise */
    const RTOPTIONDEF *pLastDef; /**< definition of the last successful call, or null */
    uint32_t uOptIndex;          /**< index of the last indexed option; UINT32_MAX when none */
    uint32_t fFlags;             /**< RTOPTINIT_xxx */
    int32_t cSetAside; /**< options-first: non-options set aside; or RTOPT_SET_ASIDE_ALL */
} RTOPTIONSTATE;

RT_C_DECLS_BEGIN

/** Prepares pState to walk papszArgs[iStart..cArgs-1] under the table paDefs (cDefs entries).
 *  Returns SUCCESS, or ERR_BAD_ARGUMENT (state untouched) when fFlags has bits other than
 *  RTOPTINIT_OPTIONS_FIRST and RTOPTINIT_NO_STANDARD. Nothing else is checked. */
int RTOptParseInit(RTOPTIONSTATE *pState, int cArgs, char **papszArgs, const RTOPTIONDEF *paDefs,
                   uint32_t cDefs, int iStart, uint32_t fFlags);

/** Reads the next option into *pValue. Returns:
 *  - a positive identifier: an option; *pValue holds its converted value (pMatchedDef for
 *    value-less kinds), pState->pLastDef its definition, pState->uOptIndex its index if indexed;
 *  - 0: no arguments left; *pValue is zeroed (and stays so on later calls);
 *  - INF_NOT_AN_OPTION: pValue->pszText is a non-option argument;
 *  - ERR_OPTION_UNKNOWN: pValue->pszText is the unrecognised argument (in a short cluster the
 *    rest of the cluster from the unknown letter), or the unrecognised word of a boolean kind;
 *  - ERR_OPTION_VALUE_MISSING, ERR_OPTION_VALUE_MALFORMED, ERR_OPTION_INDEX_MISSING,
 *    ERR_INCONSISTENT (unsupported kind or kind/base combination): pValue->pMatchedDef is the
 *    definition concerned.
 *  A failure does not reset the state; the caller is expected to stop. */
int RTOptParseNext(RTOPTIONSTATE *pState, RTOPTIONVALUE *pValue);

/** Prints the one-line error message for a result of RTOptParseNext that the caller did not
 *  handle, through RTProgMsgError (program name and "error: " first). Returns 2, the exit code of
 *  a syntax error. */
int RTOptParsePrintError(int rc, const RTOPTIONVALUE *pValue);

/* --- Argument string splitting ------------------------------------------------------------------
 */

/** RTCmdLineSplit flags: the quoting style in bits 0-1 (2 and 3 are invalid), in-place in bit 2. */
#define RTCMDLINE_STYLE_MS 0u     /**< the Microsoft runtime library's argument rules */
#define RTCMDLINE_STYLE_BOURNE 1u /**< Bourne shell quoting */
#define RTCMDLINE_STYLE_MASK 3u
#define RTCMDLINE_F_IN_PLACE 4u /**< write the arguments over the input string */

/** The default separators: space, tab, line feed and carriage return. */
#define RTCMDLINE_DEFAULT_SEPARATORS " \t\n\r"

/** Splits the UTF-8 pszCmdLine into arguments. pszSeparators (null: the default set) may hold any
 *  code points. Unless RTCMDLINE_F_IN_PLACE is given the input is copied into one block (tag
 *  "Runtime/common/misc/getoptargv") that the first argument starts at; in place, the arguments
 *  are written over pszCmdLine, which must then be writable (it is left unchanged on failure).
 *  On success *ppapszArgs is a null-terminated array (same tag) and *pcArgs its count; free the
 *  array with RTMemBlockFree and, unless in place and when *pcArgs > 0, (*ppapszArgs)[0] as well.
 *  Without arguments the array holds only the null pointer.
 *  Returns SUCCESS; ERR_BAD_POINTER; ERR_BAD_FLAGS (style 2 or 3, or unknown bits);
 *  ERR_BAD_ARGUMENT (empty separator set); ERR_NO_MEMORY_FOR_UTF8 (the copy);
 *  ERR_OUT_OF_MEMORY (the array); or the UTF-8 decoder's status for invalid input or separators.
 *  On failure nothing is allocated and *ppapszArgs / *pcArgs are null and 0. */
int RTCmdLineSplit(char ***ppapszArgs, int *pcArgs, const char *pszCmdLine, uint32_t fFlags,
                   const char *pszSeparators);

RT_C_DECLS_END
