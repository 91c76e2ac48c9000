// Status codes and the three native error converters; runs in both builds.
#include <zema/err.h>
#include "internal/err.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(StatusSuccessRule, HoldsForZeroAndEveryInformationalValue)
{
    static const int s_aiInformational[] = {
        SUCCESS,           INF_ALREADY_SET_UP, INF_NUMBER_OVERFLOW,
        INF_SIGN_DROPPED,  INF_TRAILING_TEXT,  INF_TRAILING_BLANKS,
        INF_NOT_AN_OPTION, INF_LOG_SUPPRESSED, INF_NO_LOGGER};
    for (int rc : s_aiInformational) {
        EXPECT_TRUE(RT_SUCCESS(rc)) << rc;
        EXPECT_TRUE(RT_SUCCESS_NP(rc)) << rc;
        EXPECT_FALSE(RT_FAILURE(rc)) << rc;
    }
    EXPECT_TRUE(RT_SUCCESS(INT32_MAX));
}

TEST(StatusSuccessRule, FailsForEveryNegativeValue)
{
    for (int rc : {-1, ERR_BAD_ARGUMENT, ERR_UNMAPPED_NATIVE_ERROR, ERR_NO_SUCH_FILE,
                   ERR_BAD_CRYPTO_ALGORITHM, (int)INT32_MIN}) {
        EXPECT_FALSE(RT_SUCCESS(rc)) << rc;
        EXPECT_TRUE(RT_FAILURE(rc)) << rc;
        EXPECT_TRUE(RT_FAILURE_NP(rc)) << rc;
    }
}

TEST(StatusConstants, KeepTheirFixedValues)
{
    // Callers compare against these numbers and messages print them, so they may never move.
    EXPECT_EQ(0, SUCCESS);
    EXPECT_EQ(-35, ERR_UNMAPPED_NATIVE_ERROR);
    EXPECT_EQ(-102, ERR_NO_SUCH_FILE);
    EXPECT_EQ(-103, ERR_NO_SUCH_PATH);
    EXPECT_EQ(-125, ERR_DIRECTORY_HAS_ENTRIES);
    EXPECT_EQ(828, INF_NOT_AN_OPTION);
    EXPECT_EQ(-23502, ERR_BAD_CRYPTO_ALGORITHM);
    // The four internal consistency values mean the same but must stay distinct.
    EXPECT_EQ(-225, ERR_INCONSISTENT);
    EXPECT_EQ(-226, ERR_INCONSISTENT_2);
    EXPECT_EQ(-227, ERR_INCONSISTENT_3);
    EXPECT_EQ(-228, ERR_INCONSISTENT_4);
}

TEST(ErrConvertFromWin32, MapsRepresentativeCodes)
{
    static const struct
    {
        uint32_t uCode;
        int rc;
    } s_aTests[] = {
        {0, SUCCESS},                         // ERROR_SUCCESS
        {1, ERR_BAD_FUNCTION_CODE},           // ERROR_INVALID_FUNCTION
        {2, ERR_NO_SUCH_FILE},                // ERROR_FILE_NOT_FOUND
        {3, ERR_NO_SUCH_PATH},                // ERROR_PATH_NOT_FOUND
        {5, ERR_PERMISSION_DENIED},           // ERROR_ACCESS_DENIED
        {32, ERR_SHARING_CONFLICT},           // ERROR_SHARING_VIOLATION
        {53, ERR_HOST_UNKNOWN},               // ERROR_BAD_NETPATH (NT's bad path is a share)
        {80, ERR_EXISTS_ALREADY},             // ERROR_FILE_EXISTS
        {112, ERR_NO_SPACE_LEFT},             // ERROR_DISK_FULL
        {145, ERR_DIRECTORY_HAS_ENTRIES},     // ERROR_DIR_NOT_EMPTY
        {183, ERR_EXISTS_ALREADY},            // ERROR_ALREADY_EXISTS
        {258, ERR_TIMED_OUT},                 // WAIT_TIMEOUT
        {267, ERR_EXPECTED_DIRECTORY},        // ERROR_DIRECTORY
        {1113, ERR_UNTRANSLATABLE_TEXT},      // ERROR_NO_UNICODE_TRANSLATION
        {1812, ERR_NO_DATA_AVAILABLE},        // ERROR_RESOURCE_DATA_NOT_FOUND
        {4390, ERR_NOT_A_LINK},               // ERROR_NOT_A_REPARSE_POINT
        {10013, ERR_PERMISSION_DENIED},       // WSAEACCES
        {10035, ERR_RETRY_LATER},             // WSAEWOULDBLOCK
        {10061, ERR_CONNECTION_REFUSED},      // WSAECONNREFUSED
        {10106, ERR_SOCKET_PROVIDER_INIT},    // WSAEPROVIDERFAILEDINIT, the highest Winsock entry
        {11001, ERR_HOST_UNKNOWN},            // WSAHOST_NOT_FOUND
        {11004, ERR_ADDRESS_UNAVAILABLE},     // WSANO_DATA
        {740, ERR_ELEVATION_NEEDED},          // ERROR_ELEVATION_REQUIRED
        {0xC000042Cu, ERR_PRIVILEGE_MISSING}, // STATUS_ELEVATION_REQUIRED, accepted here too
        {0x80090008u, ERR_BAD_CRYPTO_ALGORITHM},  // NTE_BAD_ALGID
        {7, ERR_UNMAPPED_NATIVE_ERROR},           // ERROR_ARENA_TRASHED lies between mapped codes
        {0xFFFFFFFFu, ERR_UNMAPPED_NATIVE_ERROR}, // no such code
        {0xC0000022u, ERR_UNMAPPED_NATIVE_ERROR}, // an NT status is not a Win32 code
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.rc, RTErrConvertFromWin32(t.uCode)) << "code: " << t.uCode;
}

TEST(ErrConvertFromNtStatus, MapsRepresentativeValues)
{
    static const struct
    {
        uint32_t uStatus;
        int rc;
    } s_aTests[] = {
        {0x00000000u, SUCCESS},                   // STATUS_SUCCESS
        {0x000000C0u, ERR_CALL_INTERRUPTED},      // STATUS_USER_APC, a success value
        {0x00000101u, ERR_CALL_INTERRUPTED},      // STATUS_ALERTED, a success value
        {0x00000103u, ERR_UNMAPPED_NATIVE_ERROR}, // STATUS_PENDING is not mapped
        {0x80000002u, ERR_BAD_POINTER},           // STATUS_DATATYPE_MISALIGNMENT
        {0x80000006u, ERR_ENUMERATION_END},       // STATUS_NO_MORE_FILES
        {0x8000001Au, ERR_ENUMERATION_END},       // STATUS_NO_MORE_ENTRIES
        {0xC0000005u, ERR_BAD_POINTER},           // STATUS_ACCESS_VIOLATION
        {0xC000000Du, ERR_BAD_ARGUMENT},          // STATUS_INVALID_PARAMETER
        {0xC00000FAu, ERR_BAD_ARGUMENT},          // STATUS_INVALID_PARAMETER_12
        {0xC00000FBu, ERR_UNMAPPED_NATIVE_ERROR}, // one past the parameter range
        {0xC000000Fu, ERR_NO_SUCH_FILE},          // STATUS_NO_SUCH_FILE
        {0xC0000034u, ERR_NO_SUCH_FILE},          // STATUS_OBJECT_NAME_NOT_FOUND
        {0xC000003Au, ERR_NO_SUCH_PATH},          // STATUS_OBJECT_PATH_NOT_FOUND
        {0xC0000043u, ERR_SHARING_CONFLICT},      // STATUS_SHARING_VIOLATION
        {0xC0000101u, ERR_DIRECTORY_HAS_ENTRIES}, // STATUS_DIRECTORY_NOT_EMPTY
        {0xC0000103u, ERR_EXPECTED_DIRECTORY},    // STATUS_NOT_A_DIRECTORY
        {0xC00000BAu, ERR_UNEXPECTED_DIRECTORY},  // STATUS_FILE_IS_A_DIRECTORY
        {0xC00000BEu, ERR_SHARE_UNKNOWN},         // STATUS_BAD_NETWORK_PATH (Win32's is a host)
        {0xC0000190u, ERR_TRUST_CHECK_FAILED},    // STATUS_TRUST_FAILURE
        {0xC0000280u, ERR_LINK_LOOP},             // STATUS_REPARSE_POINT_NOT_RESOLVED
        {0xC0000428u, ERR_IMAGE_HASH_REJECTED},   // STATUS_INVALID_IMAGE_HASH
        {0xC000042Cu, ERR_UNMAPPED_NATIVE_ERROR}, // STATUS_ELEVATION_REQUIRED: only Win32 maps it
        {0x00000002u, ERR_UNMAPPED_NATIVE_ERROR}, // a Win32 code is not an NT status
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.rc, RTErrConvertFromNtStatus((int32_t)t.uStatus)) << std::hex << t.uStatus;
}

TEST(ErrConvertFromErrno, MapsMicrosoftRuntimeNumbers)
{
    static const struct
    {
        int iErrno;
        int rc;
    } s_aTests[] = {
        {0, SUCCESS},
        {1, ERR_PERMISSION_DENIED},       // EPERM
        {2, ERR_NO_SUCH_FILE},            // ENOENT
        {20, ERR_NO_SUCH_PATH},           // ENOTDIR: not ERR_EXPECTED_DIRECTORY
        {34, ERR_BAD_ARGUMENT},           // ERANGE
        {36, ERR_DEADLOCK_RISK},          // EDEADLK
        {38, ERR_NAME_TOO_LONG},          // ENAMETOOLONG (Linux: ENOSYS)
        {40, ERR_UNSUPPORTED},            // ENOSYS (Linux: ELOOP)
        {41, ERR_DIRECTORY_HAS_ENTRIES},  // ENOTEMPTY (Linux: nothing)
        {42, ERR_UNTRANSLATABLE_TEXT},    // EILSEQ
        {100, ERR_ADDRESS_TAKEN},         // EADDRINUSE
        {114, ERR_LINK_LOOP},             // ELOOP
        {120, ERR_NO_DATA_AVAILABLE},     // ENODATA
        {129, ERR_UNSUPPORTED},           // ENOTSUP
        {130, ERR_SOCKET_OP_UNSUPPORTED}, // EOPNOTSUPP
        {138, ERR_TIMED_OUT},             // ETIMEDOUT
        {139, ERR_SHARING_CONFLICT},      // ETXTBSY
        {140, ERR_RETRY_LATER},           // EWOULDBLOCK
        {15, ERR_UNMAPPED_NATIVE_ERROR},  // a gap between mapped numbers
        {31, ERR_UNMAPPED_NATIVE_ERROR},  // EMLINK has no entry
        {141, ERR_UNMAPPED_NATIVE_ERROR}, // past the last number
        {-1, ERR_UNMAPPED_NATIVE_ERROR},
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.rc, RTErrConvertFromErrno(t.iErrno)) << "errno: " << t.iErrno;
}

/** Records what reaches the release-log seam, the message formatted as the logger would. */
struct RecordedReport
{
    std::string strFile, strFunction, strMessage;
    int iLine;
};
std::vector<RecordedReport> g_aReports;

void recordReport(const RTERRUNMAPPEDSITE *pSite, va_list va)
{
    char szMsg[256];
    vsnprintf(szMsg, sizeof(szMsg), pSite->pszMsgFormat, va);
    g_aReports.push_back({pSite->pszFile, pSite->pszFunction, szMsg, pSite->iLine});
}

class ErrUnmappedReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_aReports.clear();
        m_pfnPrev = rtErrSetUnmappedReporter(recordReport);
    }
    void TearDown() override { rtErrSetUnmappedReporter(m_pfnPrev); }
    FNRTERRUNMAPPEDREPORTER *m_pfnPrev = nullptr;
};

TEST_F(ErrUnmappedReport, NamesEachConverterAndItsValue)
{
    EXPECT_EQ(ERR_UNMAPPED_NATIVE_ERROR, RTErrConvertFromWin32(7));
    EXPECT_EQ(ERR_UNMAPPED_NATIVE_ERROR, RTErrConvertFromNtStatus((int32_t)0xC0000103u + 1));
    EXPECT_EQ(ERR_UNMAPPED_NATIVE_ERROR, RTErrConvertFromNtStatus(0x103));
    EXPECT_EQ(ERR_UNMAPPED_NATIVE_ERROR, RTErrConvertFromErrno(-5));
    ASSERT_EQ(4u, g_aReports.size());

    EXPECT_EQ("Runtime/win/RTErrConvertFromWin32", g_aReports[0].strFile);
    EXPECT_EQ(448, g_aReports[0].iLine);
    EXPECT_EQ("int __cdecl RTErrConvertFromWin32(unsigned int)", g_aReports[0].strFunction);
    EXPECT_EQ("Unhandled error 7\n", g_aReports[0].strMessage);

    EXPECT_EQ("Runtime/nt/RTErrConvertFromNtStatus", g_aReports[1].strFile);
    EXPECT_EQ(103, g_aReports[1].iLine);
    EXPECT_EQ("int __cdecl RTErrConvertFromNtStatus(long)", g_aReports[1].strFunction);
    // A failure value stays 32 bits wide in both forms, whatever the width of long.
    EXPECT_EQ("Unhandled error 0xc0000104 (3221225732)\n", g_aReports[1].strMessage);
    EXPECT_EQ("Unhandled error 0x103 (259)\n", g_aReports[2].strMessage);

    EXPECT_EQ("Runtime/common/err/RTErrConvertFromErrno", g_aReports[3].strFile);
    EXPECT_EQ(452, g_aReports[3].iLine);
    EXPECT_EQ("int __cdecl RTErrConvertFromErrno(int)", g_aReports[3].strFunction);
    EXPECT_EQ("Unhandled error code -5\n", g_aReports[3].strMessage);
}

TEST_F(ErrUnmappedReport, MappedValuesLeaveNoTrace)
{
    EXPECT_EQ(SUCCESS, RTErrConvertFromWin32(0));
    EXPECT_EQ(ERR_NO_SUCH_FILE, RTErrConvertFromNtStatus((int32_t)0xC0000034u));
    EXPECT_EQ(ERR_NO_SUCH_PATH, RTErrConvertFromErrno(20));
    EXPECT_TRUE(g_aReports.empty());
}

TEST(ErrUnmappedNoReporter, StillReturnsTheStatus)
{
    FNRTERRUNMAPPEDREPORTER *pfnPrev = rtErrSetUnmappedReporter(nullptr);
    EXPECT_EQ(ERR_UNMAPPED_NATIVE_ERROR, RTErrConvertFromWin32(7));
    rtErrSetUnmappedReporter(pfnPrev);
}

} // namespace
