// Runtime/win/RTErrConvertFromWin32.cpp: Win32 and Winsock error codes to statuses. Pure table
// code with the documented numbers written out, so it builds and is tested on every back end.
#include "internal/err.h"

int RTErrConvertFromWin32(uint32_t uNativeCode)
{
    switch (uNativeCode) {
    case 0: // ERROR_SUCCESS
        return SUCCESS;
    case 87:    // ERROR_INVALID_PARAMETER
    case 160:   // ERROR_BAD_ARGUMENTS
    case 1004:  // ERROR_INVALID_FLAGS
    case 10022: // WSAEINVAL
        return ERR_BAD_ARGUMENT;
    case 6:     // ERROR_INVALID_HANDLE
    case 130:   // ERROR_DIRECT_ACCESS_HANDLE
    case 10009: // WSAEBADF
        return ERR_BAD_HANDLE;
    case 487:   // ERROR_INVALID_ADDRESS
    case 998:   // ERROR_NOACCESS
    case 10014: // WSAEFAULT
        return ERR_BAD_POINTER;
    case 8:    // ERROR_NOT_ENOUGH_MEMORY
    case 14:   // ERROR_OUTOFMEMORY
    case 1450: // ERROR_NO_SYSTEM_RESOURCES
        return ERR_OUT_OF_MEMORY;
    case 4390: // ERROR_NOT_A_REPARSE_POINT
        return ERR_NOT_A_LINK;
    case 1: // ERROR_INVALID_FUNCTION
        return ERR_BAD_FUNCTION_CODE;
    case 50: // ERROR_NOT_SUPPORTED
        return ERR_UNSUPPORTED;
    case 5:     // ERROR_ACCESS_DENIED
    case 10013: // WSAEACCES
        return ERR_PERMISSION_DENIED;
    case 995:   // ERROR_OPERATION_ABORTED
    case 10004: // WSAEINTR
        return ERR_CALL_INTERRUPTED;
    case 121:   // ERROR_SEM_TIMEOUT
    case 258:   // WAIT_TIMEOUT
    case 1053:  // ERROR_SERVICE_REQUEST_TIMEOUT
    case 1121:  // ERROR_COUNTER_TIMEOUT
    case 1460:  // ERROR_TIMEOUT
    case 10060: // WSAETIMEDOUT
        return ERR_TIMED_OUT;
    case 111: // ERROR_BUFFER_OVERFLOW
    case 122: // ERROR_INSUFFICIENT_BUFFER
        return ERR_BUFFER_TOO_SMALL;
    case 164: // ERROR_MAX_THRDS_REACHED
        return ERR_THREAD_LIMIT;
    case 89:    // ERROR_NO_PROC_SLOTS
    case 10067: // WSAEPROCLIM
        return ERR_PROCESS_LIMIT;
    case 156: // ERROR_SIGNAL_REFUSED
    case 205: // ERROR_NO_SIGNAL_SENT
        return ERR_SIGNAL_REJECTED;
    case 162: // ERROR_SIGNAL_PENDING
        return ERR_SIGNAL_OUTSTANDING;
    case 209: // ERROR_INVALID_SIGNAL_NUMBER
        return ERR_BAD_SIGNAL_NUMBER;
    case 1705: // RPC_S_INVALID_STRING_UUID
        return ERR_BAD_UUID_TEXT;
    case 10035: // WSAEWOULDBLOCK
    case 11002: // WSATRY_AGAIN
        return ERR_RETRY_LATER;
    case 1113: // ERROR_NO_UNICODE_TRANSLATION
        return ERR_UNTRANSLATABLE_TEXT;
    case 1223: // ERROR_CANCELLED
        return ERR_USER_CANCELLED;
    case 1060: // ERROR_SERVICE_DOES_NOT_EXIST
        return ERR_ITEM_MISSING;
    case 1272: // ERROR_SMB_GUEST_LOGON_BLOCKED
    case 1326: // ERROR_LOGON_FAILURE
    case 1788: // ERROR_TRUSTED_DOMAIN_FAILURE
    case 1789: // ERROR_TRUSTED_RELATIONSHIP_FAILURE
        return ERR_LOGON_REJECTED;
    case 110: // ERROR_OPEN_FAILED
        return ERR_CANNOT_OPEN;
    case 2: // ERROR_FILE_NOT_FOUND
        return ERR_NO_SUCH_FILE;
    case 3: // ERROR_PATH_NOT_FOUND
        return ERR_NO_SUCH_PATH;
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 1200: // ERROR_BAD_DEVICE
        return ERR_BAD_NAME;
    case 80:  // ERROR_FILE_EXISTS
    case 183: // ERROR_ALREADY_EXISTS
        return ERR_EXISTS_ALREADY;
    case 4:     // ERROR_TOO_MANY_OPEN_FILES
    case 10024: // WSAEMFILE
        return ERR_OPEN_FILE_LIMIT;
    case 25: // ERROR_SEEK
        return ERR_SEEK_FAILED;
    case 131: // ERROR_NEGATIVE_SEEK
        return ERR_SEEK_BEFORE_START;
    case 132: // ERROR_SEEK_ON_DEVICE
        return ERR_NOT_SEEKABLE;
    case 38: // ERROR_HANDLE_EOF
        return ERR_END_OF_FILE;
    case 30: // ERROR_READ_FAULT
        return ERR_READ_FAILED;
    case 29: // ERROR_WRITE_FAULT
        return ERR_WRITE_FAILED;
    case 19: // ERROR_WRITE_PROTECT
        return ERR_READ_ONLY_MEDIUM;
    case 32:   // ERROR_SHARING_VIOLATION
    case 1224: // ERROR_USER_MAPPED_FILE
        return ERR_SHARING_CONFLICT;
    case 167: // ERROR_LOCK_FAILED
        return ERR_LOCK_NOT_TAKEN;
    case 33: // ERROR_LOCK_VIOLATION
        return ERR_LOCKED_REGION;
    case 82: // ERROR_CANNOT_MAKE
        return ERR_CREATE_REFUSED;
    case 16:    // ERROR_CURRENT_DIRECTORY
    case 10066: // WSAENOTEMPTY
        return ERR_DIRECTORY_UNREMOVABLE;
    case 17: // ERROR_NOT_SAME_DEVICE
        return ERR_CROSS_DEVICE;
    case 206:   // ERROR_FILENAME_EXCED_RANGE
    case 10063: // WSAENAMETOOLONG
        return ERR_NAME_TOO_LONG;
    case 1005: // ERROR_UNRECOGNIZED_VOLUME
        return ERR_UNKNOWN_MEDIUM;
    case 158: // ERROR_NOT_LOCKED
        return ERR_REGION_NOT_LOCKED;
    case 145: // ERROR_DIR_NOT_EMPTY
        return ERR_DIRECTORY_HAS_ENTRIES;
    case 267: // ERROR_DIRECTORY
        return ERR_EXPECTED_DIRECTORY;
    case 15: // ERROR_INVALID_DRIVE
        return ERR_NO_SUCH_DRIVE;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 112:   // ERROR_DISK_FULL
    case 10069: // WSAEDQUOT
        return ERR_NO_SPACE_LEFT;
    case 108: // ERROR_DRIVE_LOCKED
        return ERR_VOLUME_LOCKED;
    case 26: // ERROR_NOT_DOS_DISK
        return ERR_FOREIGN_DISK_FORMAT;
    case 10062: // WSAELOOP
        return ERR_LINK_LOOP;
    case 18: // ERROR_NO_MORE_FILES
        return ERR_ENUMERATION_END;
    case 113: // ERROR_NO_MORE_SEARCH_HANDLES
        return ERR_SEARCH_HANDLE_LIMIT;
    case 20: // ERROR_BAD_UNIT
        return ERR_UNKNOWN_UNIT;
    case 21: // ERROR_NOT_READY
        return ERR_UNIT_NOT_READY;
    case 22: // ERROR_BAD_COMMAND
        return ERR_BAD_DEVICE_REQUEST;
    case 23: // ERROR_CRC
        return ERR_MEDIUM_CRC;
    case 24: // ERROR_BAD_LENGTH
        return ERR_BAD_REQUEST_LENGTH;
    case 27: // ERROR_SECTOR_NOT_FOUND
        return ERR_SECTOR_MISSING;
    case 31: // ERROR_GEN_FAILURE
        return ERR_GENERAL_IO_FAILURE;
    case 535: // ERROR_PIPE_CONNECTED
    case 536: // ERROR_PIPE_LISTENING
        return ERR_PIPE_WRONG_STATE;
    case 109: // ERROR_BROKEN_PIPE
        return ERR_PIPE_BROKEN;
    case 230: // ERROR_BAD_PIPE
        return ERR_PIPE_INVALID;
    case 231: // ERROR_PIPE_BUSY
        return ERR_PIPE_ALL_BUSY;
    case 232:  // ERROR_NO_DATA
    case 1812: // ERROR_RESOURCE_DATA_NOT_FOUND
        return ERR_NO_DATA_AVAILABLE;
    case 233: // ERROR_PIPE_NOT_CONNECTED
        return ERR_PIPE_UNCONNECTED;
    case 234: // ERROR_MORE_DATA
        return ERR_MORE_DATA_PENDING;
    case 100: // ERROR_TOO_MANY_SEMAPHORES
        return ERR_SEMAPHORE_LIMIT;
    case 101: // ERROR_EXCL_SEM_ALREADY_OWNED
        return ERR_SEMAPHORE_OWNED;
    case 102: // ERROR_SEM_IS_SET
        return ERR_SEMAPHORE_SET;
    case 103: // ERROR_TOO_MANY_SEM_REQUESTS
        return ERR_SEMAPHORE_REQUEST_LIMIT;
    case 288: // ERROR_NOT_OWNER
        return ERR_NOT_LOCK_OWNER;
    case 298: // ERROR_TOO_MANY_POSTS
        return ERR_POST_LIMIT;
    case 105: // ERROR_SEM_OWNER_DIED
        return ERR_OWNER_DIED;
    case 187: // ERROR_SEM_NOT_FOUND
        return ERR_SEMAPHORE_MISSING;
    case 51: // ERROR_REM_NOT_LIST
    case 52: // ERROR_DUP_NAME
    case 57: // ERROR_ADAP_HDW_ERR
    case 58: // ERROR_BAD_NET_RESP
    case 59: // ERROR_UNEXP_NET_ERR
    case 60: // ERROR_BAD_REM_ADAP
    case 65: // ERROR_NETWORK_ACCESS_DENIED
    case 66: // ERROR_BAD_DEV_TYPE
    case 70: // ERROR_SHARING_PAUSED
    case 71: // ERROR_REQ_NOT_ACCEP
    case 72: // ERROR_REDIR_PAUSED
    case 85: // ERROR_ALREADY_ASSIGNED
    case 86: // ERROR_INVALID_PASSWORD
    case 88: // ERROR_NET_WRITE_FAULT
        return ERR_NETWORK_FAILURE;
    case 54: // ERROR_NETWORK_BUSY
    case 56: // ERROR_TOO_MANY_CMDS
    case 68: // ERROR_TOO_MANY_NAMES
    case 69: // ERROR_TOO_MANY_SESS
    case 84: // ERROR_OUT_OF_STRUCTURES
        return ERR_NETWORK_BUSY;
    case 53:    // ERROR_BAD_NETPATH
    case 64:    // ERROR_NETNAME_DELETED
    case 11001: // WSAHOST_NOT_FOUND
        return ERR_HOST_UNKNOWN;
    case 55: // ERROR_DEV_NOT_EXIST
    case 67: // ERROR_BAD_NET_NAME
        return ERR_SHARE_UNKNOWN;
    case 61: // ERROR_PRINTQ_FULL
    case 62: // ERROR_NO_SPOOL_SPACE
    case 63: // ERROR_PRINT_CANCELLED
        return ERR_PRINT_QUEUE;
    case 10036: // WSAEINPROGRESS
        return ERR_SOCKET_OP_IN_PROGRESS;
    case 10037: // WSAEALREADY
        return ERR_SOCKET_OP_ALREADY_RUNNING;
    case 10038: // WSAENOTSOCK
        return ERR_NOT_SOCKET;
    case 10039: // WSAEDESTADDRREQ
        return ERR_NEED_DESTINATION;
    case 10040: // WSAEMSGSIZE
        return ERR_MESSAGE_TOO_LONG;
    case 10041: // WSAEPROTOTYPE
        return ERR_PROTOCOL_WRONG_TYPE;
    case 10042: // WSAENOPROTOOPT
        return ERR_PROTOCOL_OPTION_UNKNOWN;
    case 10043: // WSAEPROTONOSUPPORT
        return ERR_PROTOCOL_UNSUPPORTED;
    case 10044: // WSAESOCKTNOSUPPORT
        return ERR_SOCKET_TYPE_UNSUPPORTED;
    case 10045: // WSAEOPNOTSUPP
        return ERR_SOCKET_OP_UNSUPPORTED;
    case 10046: // WSAEPFNOSUPPORT
        return ERR_PROTOCOL_FAMILY_UNSUPPORTED;
    case 10047: // WSAEAFNOSUPPORT
        return ERR_ADDRESS_FAMILY_UNSUPPORTED;
    case 10048: // WSAEADDRINUSE
        return ERR_ADDRESS_TAKEN;
    case 10049: // WSAEADDRNOTAVAIL
    case 11004: // WSANO_DATA
        return ERR_ADDRESS_UNAVAILABLE;
    case 10050: // WSAENETDOWN
        return ERR_NETWORK_DOWN;
    case 10051: // WSAENETUNREACH
        return ERR_NETWORK_UNREACHABLE;
    case 10052: // WSAENETRESET
        return ERR_NETWORK_RESET;
    case 10053: // WSAECONNABORTED
        return ERR_CONNECTION_ABORTED;
    case 10054: // WSAECONNRESET
        return ERR_CONNECTION_RESET;
    case 10055: // WSAENOBUFS
        return ERR_NO_SOCKET_BUFFERS;
    case 10056: // WSAEISCONN
        return ERR_ALREADY_CONNECTED;
    case 10057: // WSAENOTCONN
        return ERR_NOT_CONNECTED;
    case 10058: // WSAESHUTDOWN
        return ERR_SOCKET_SHUT_DOWN;
    case 10059: // WSAETOOMANYREFS
        return ERR_TOO_MANY_REFERENCES;
    case 10061: // WSAECONNREFUSED
        return ERR_CONNECTION_REFUSED;
    case 10064: // WSAEHOSTDOWN
        return ERR_HOST_DOWN;
    case 10065: // WSAEHOSTUNREACH
        return ERR_HOST_UNREACHABLE;
    case 10106: // WSAEPROVIDERFAILEDINIT
        return ERR_SOCKET_PROVIDER_INIT;
    case 191: // ERROR_INVALID_EXE_SIGNATURE
        return ERR_BAD_EXECUTABLE_SIGNATURE;
    case 193:  // ERROR_BAD_EXE_FORMAT
    case 1392: // ERROR_FILE_CORRUPT
        return ERR_BAD_EXECUTABLE_FORMAT;
    case 127: // ERROR_PROC_NOT_FOUND
        return ERR_NO_SUCH_SYMBOL;
    case 126: // ERROR_MOD_NOT_FOUND
        return ERR_NO_SUCH_MODULE;
    case 577: // ERROR_INVALID_IMAGE_HASH
        return ERR_IMAGE_HASH_REJECTED;
    case 1325: // ERROR_PASSWORD_RESTRICTION
    case 1327: // ERROR_ACCOUNT_RESTRICTION
    case 1330: // ERROR_PASSWORD_EXPIRED
    case 1331: // ERROR_ACCOUNT_DISABLED
        return ERR_ACCOUNT_RESTRICTED;
    case 1314:        // ERROR_PRIVILEGE_NOT_HELD
    case 0xC000042Cu: // STATUS_ELEVATION_REQUIRED
        return ERR_PRIVILEGE_MISSING;
    case 740: // ERROR_ELEVATION_REQUIRED
        return ERR_ELEVATION_NEEDED;
    case 0x80090008u: // NTE_BAD_ALGID
        return ERR_BAD_CRYPTO_ALGORITHM;
    }
    static const RTERRUNMAPPEDSITE kSite = {"Runtime/win/RTErrConvertFromWin32", 448,
                                            "int __cdecl RTErrConvertFromWin32(unsigned int)",
                                            "Unhandled error %u\n"};
    rtErrReportUnmapped(&kSite, (unsigned)uNativeCode);
    return ERR_UNMAPPED_NATIVE_ERROR;
}
