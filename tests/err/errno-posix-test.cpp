// The POSIX back end's translation of host errno values; host build only.
#include "internal/err.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(ErrConvertFromHostErrno, TranslatesByNameNotByNumber)
{
    static const struct
    {
        int iHostErrno;
        int rc;
    } s_aTests[] = {
        {0, SUCCESS},
        {ENOENT, ERR_NO_SUCH_FILE},
        {ENOTDIR, ERR_NO_SUCH_PATH},
        {EEXIST, ERR_EXISTS_ALREADY},
        {ENOSPC, ERR_NO_SPACE_LEFT},
        {ENOTEMPTY, ERR_DIRECTORY_HAS_ENTRIES}, // 39 on Linux, 41 in the Microsoft runtime
        {ENOSYS, ERR_UNSUPPORTED},              // 38 on Linux, which is ENAMETOOLONG there
        {ENAMETOOLONG, ERR_NAME_TOO_LONG},
        {ELOOP, ERR_LINK_LOOP},
        {EWOULDBLOCK, ERR_RETRY_LATER},
        {ETIMEDOUT, ERR_TIMED_OUT},
        {ECONNREFUSED, ERR_CONNECTION_REFUSED},
        {ENOTSUP, ERR_UNSUPPORTED},
        {EMLINK, ERR_UNMAPPED_NATIVE_ERROR},    // no counterpart in the table
        {EHWPOISON, ERR_UNMAPPED_NATIVE_ERROR}, // Linux only
    };
    for (const auto &t : s_aTests)
        EXPECT_EQ(t.rc, rtErrConvertFromHostErrno(t.iHostErrno)) << "errno: " << t.iHostErrno;
}

} // namespace
