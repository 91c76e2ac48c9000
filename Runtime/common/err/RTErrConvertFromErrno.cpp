// Runtime/common/err/RTErrConvertFromErrno.cpp: C runtime errno values to statuses; portable.
// The numbers are the Microsoft runtime's on every build (they differ from Linux above 34), so
// they are written out here rather than taken from <errno.h>.
#include "internal/err.h"

int RTErrConvertFromErrno(int iErrno)
{
    switch (iErrno) {
    case 0:
        return SUCCESS;
    case 22: // EINVAL
    case 33: // EDOM
    case 34: // ERANGE
        return ERR_BAD_ARGUMENT;
    case 9: // EBADF
        return ERR_BAD_HANDLE;
    case 14: // EFAULT
        return ERR_BAD_POINTER;
    case 12: // ENOMEM
        return ERR_OUT_OF_MEMORY;
    case 25: // ENOTTY
        return ERR_BAD_FUNCTION_CODE;
    case 19:  // ENODEV
    case 40:  // ENOSYS
    case 129: // ENOTSUP
        return ERR_UNSUPPORTED;
    case 1:  // EPERM
    case 13: // EACCES
        return ERR_PERMISSION_DENIED;
    case 4: // EINTR
        return ERR_CALL_INTERRUPTED;
    case 138: // ETIMEDOUT
        return ERR_TIMED_OUT;
    case 7:   // E2BIG
    case 132: // EOVERFLOW
        return ERR_DATA_TOO_LARGE;
    case 3:  // ESRCH
    case 10: // ECHILD
        return ERR_NO_SUCH_PROCESS;
    case 11:  // EAGAIN
    case 140: // EWOULDBLOCK
        return ERR_RETRY_LATER;
    case 42: // EILSEQ
        return ERR_UNTRANSLATABLE_TEXT;
    case 2: // ENOENT
        return ERR_NO_SUCH_FILE;
    case 20: // ENOTDIR
        return ERR_NO_SUCH_PATH;
    case 17: // EEXIST
        return ERR_EXISTS_ALREADY;
    case 23: // ENFILE
    case 24: // EMFILE
        return ERR_OPEN_FILE_LIMIT;
    case 29: // ESPIPE
        return ERR_NOT_SEEKABLE;
    case 30: // EROFS
        return ERR_READ_ONLY_MEDIUM;
    case 139: // ETXTBSY
        return ERR_SHARING_CONFLICT;
    case 39: // ENOLCK
        return ERR_LOCK_NOT_TAKEN;
    case 18: // EXDEV
        return ERR_CROSS_DEVICE;
    case 38: // ENAMETOOLONG
        return ERR_NAME_TOO_LONG;
    case 41: // ENOTEMPTY
        return ERR_DIRECTORY_HAS_ENTRIES;
    case 21: // EISDIR
        return ERR_UNEXPECTED_DIRECTORY;
    case 27: // EFBIG
        return ERR_FILE_SIZE_LIMIT;
    case 16: // EBUSY
        return ERR_BUSY_RESOURCE;
    case 28: // ENOSPC
        return ERR_NO_SPACE_LEFT;
    case 114: // ELOOP
        return ERR_LINK_LOOP;
    case 5: // EIO
    case 6: // ENXIO
        return ERR_DEVICE_IO;
    case 32: // EPIPE
        return ERR_PIPE_BROKEN;
    case 120: // ENODATA
        return ERR_NO_DATA_AVAILABLE;
    case 36: // EDEADLK
        return ERR_DEADLOCK_RISK;
    case 112: // EINPROGRESS
        return ERR_SOCKET_OP_IN_PROGRESS;
    case 103: // EALREADY
        return ERR_SOCKET_OP_ALREADY_RUNNING;
    case 128: // ENOTSOCK
        return ERR_NOT_SOCKET;
    case 109: // EDESTADDRREQ
        return ERR_NEED_DESTINATION;
    case 115: // EMSGSIZE
        return ERR_MESSAGE_TOO_LONG;
    case 136: // EPROTOTYPE
        return ERR_PROTOCOL_WRONG_TYPE;
    case 123: // ENOPROTOOPT
        return ERR_PROTOCOL_OPTION_UNKNOWN;
    case 135: // EPROTONOSUPPORT
        return ERR_PROTOCOL_UNSUPPORTED;
    case 130: // EOPNOTSUPP
        return ERR_SOCKET_OP_UNSUPPORTED;
    case 102: // EAFNOSUPPORT
        return ERR_ADDRESS_FAMILY_UNSUPPORTED;
    case 100: // EADDRINUSE
        return ERR_ADDRESS_TAKEN;
    case 101: // EADDRNOTAVAIL
        return ERR_ADDRESS_UNAVAILABLE;
    case 116: // ENETDOWN
        return ERR_NETWORK_DOWN;
    case 118: // ENETUNREACH
        return ERR_NETWORK_UNREACHABLE;
    case 117: // ENETRESET
        return ERR_NETWORK_RESET;
    case 106: // ECONNABORTED
        return ERR_CONNECTION_ABORTED;
    case 108: // ECONNRESET
        return ERR_CONNECTION_RESET;
    case 119: // ENOBUFS
        return ERR_NO_SOCKET_BUFFERS;
    case 113: // EISCONN
        return ERR_ALREADY_CONNECTED;
    case 126: // ENOTCONN
        return ERR_NOT_CONNECTED;
    case 107: // ECONNREFUSED
        return ERR_CONNECTION_REFUSED;
    case 110: // EHOSTUNREACH
        return ERR_HOST_UNREACHABLE;
    case 134: // EPROTO
        return ERR_PROTOCOL_ERROR;
    case 8: // ENOEXEC
        return ERR_BAD_EXECUTABLE_FORMAT;
    }
    static const RTERRUNMAPPEDSITE kSite = {"Runtime/common/err/RTErrConvertFromErrno", 452,
                                            "int __cdecl RTErrConvertFromErrno(int)",
                                            "Unhandled error code %d\n"};
    rtErrReportUnmapped(&kSite, iErrno);
    return ERR_UNMAPPED_NATIVE_ERROR;
}
