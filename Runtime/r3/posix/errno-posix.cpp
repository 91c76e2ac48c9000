// Runtime/r3/posix/errno-posix.cpp: the host's errno values in the Microsoft runtime's numbering,
// which RTErrConvertFromErrno speaks on every build; POSIX back end only.
#include "internal/err.h"

#include <errno.h>

namespace {

/** The Microsoft runtime's number for a host errno value, or -1 where it has none. */
int rtErrnoHostToMs(int iHostErrno)
{
    // clang-format off
    switch (iHostErrno) {
    case 0:            return 0;
    case EPERM:        return 1;
    case ENOENT:       return 2;
    case ESRCH:        return 3;
    case EINTR:        return 4;
    case EIO:          return 5;
    case ENXIO:        return 6;
    case E2BIG:        return 7;
    case ENOEXEC:      return 8;
    case EBADF:        return 9;
    case ECHILD:       return 10;
    case EAGAIN:       return 11; // EWOULDBLOCK is the same number here
    case ENOMEM:       return 12;
    case EACCES:       return 13;
    case EFAULT:       return 14;
    case EBUSY:        return 16;
    case EEXIST:       return 17;
    case EXDEV:        return 18;
    case ENODEV:       return 19;
    case ENOTDIR:      return 20;
    case EISDIR:       return 21;
    case EINVAL:       return 22;
    case ENFILE:       return 23;
    case EMFILE:       return 24;
    case ENOTTY:       return 25;
    case EFBIG:        return 27;
    case ENOSPC:       return 28;
    case ESPIPE:       return 29;
    case EROFS:        return 30;
    case EPIPE:        return 32;
    case EDOM:         return 33;
    case ERANGE:       return 34;
    case EDEADLK:      return 36;
    case ENAMETOOLONG: return 38;
    case ENOLCK:       return 39;
    case ENOSYS:       return 40;
    case ENOTEMPTY:    return 41;
    case EILSEQ:       return 42;
    case EADDRINUSE:   return 100;
    case EADDRNOTAVAIL: return 101;
    case EAFNOSUPPORT: return 102;
    case EALREADY:     return 103;
    case ECONNABORTED: return 106;
    case ECONNREFUSED: return 107;
    case ECONNRESET:   return 108;
    case EDESTADDRREQ: return 109;
    case EHOSTUNREACH: return 110;
    case EINPROGRESS:  return 112;
    case EISCONN:      return 113;
    case ELOOP:        return 114;
    case EMSGSIZE:     return 115;
    case ENETDOWN:     return 116;
    case ENETRESET:    return 117;
    case ENETUNREACH:  return 118;
    case ENOBUFS:      return 119;
    case ENODATA:      return 120;
    case ENOPROTOOPT:  return 123;
    case ENOTCONN:     return 126;
    case ENOTSOCK:     return 128;
    case ENOTSUP:      return 129; // Linux gives EOPNOTSUPP the same number; "not supported" is
                                   // what a file system means by it
    case EOVERFLOW:    return 132;
    case EPROTO:       return 134;
    case EPROTONOSUPPORT: return 135;
    case EPROTOTYPE:   return 136;
    case ETIMEDOUT:    return 138;
    case ETXTBSY:      return 139;
    default:           return -1;
    }
    // clang-format on
}

} // namespace

int rtErrConvertFromHostErrno(int iHostErrno)
{
    int iMsErrno = rtErrnoHostToMs(iHostErrno);
    if (iMsErrno >= 0)
        return RTErrConvertFromErrno(iMsErrno);
    static const RTERRUNMAPPEDSITE kSite = {"Runtime/r3/posix/errno-posix", __LINE__,
                                            "int rtErrConvertFromHostErrno(int)",
                                            "Unhandled host error code %d\n"};
    rtErrReportUnmapped(&kSite, iHostErrno);
    return ERR_UNMAPPED_NATIVE_ERROR;
}
