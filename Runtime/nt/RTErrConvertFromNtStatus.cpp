// Runtime/nt/RTErrConvertFromNtStatus.cpp: NT status values to statuses. Pure table code with
// the documented numbers written out, so it builds and is tested on every back end.
#include "internal/err.h"

int RTErrConvertFromNtStatus(int32_t rcNt)
{
    // Only STATUS_SUCCESS and the two wake-up codes below are mapped among the non-failure values:
    // an NT success code that reaches a converter means the caller did not get what it asked for.
    switch ((uint32_t)rcNt) {
    case 0x00000000u: // STATUS_SUCCESS
        return SUCCESS;
    case 0xC000000Du: // STATUS_INVALID_PARAMETER
    case 0xC00000EFu: // STATUS_INVALID_PARAMETER_1
    case 0xC00000F0u: // STATUS_INVALID_PARAMETER_2
    case 0xC00000F1u: // STATUS_INVALID_PARAMETER_3
    case 0xC00000F2u: // STATUS_INVALID_PARAMETER_4
    case 0xC00000F3u: // STATUS_INVALID_PARAMETER_5
    case 0xC00000F4u: // STATUS_INVALID_PARAMETER_6
    case 0xC00000F5u: // STATUS_INVALID_PARAMETER_7
    case 0xC00000F6u: // STATUS_INVALID_PARAMETER_8
    case 0xC00000F7u: // STATUS_INVALID_PARAMETER_9
    case 0xC00000F8u: // STATUS_INVALID_PARAMETER_10
    case 0xC00000F9u: // STATUS_INVALID_PARAMETER_11
    case 0xC00000FAu: // STATUS_INVALID_PARAMETER_12
        return ERR_BAD_ARGUMENT;
    case 0xC0000008u: // STATUS_INVALID_HANDLE
        return ERR_BAD_HANDLE;
    case 0x80000002u: // STATUS_DATATYPE_MISALIGNMENT
    case 0xC0000005u: // STATUS_ACCESS_VIOLATION
        return ERR_BAD_POINTER;
    case 0xC0000017u: // STATUS_NO_MEMORY
        return ERR_OUT_OF_MEMORY;
    case 0xC0000003u: // STATUS_INVALID_INFO_CLASS
        return ERR_BAD_FUNCTION_CODE;
    case 0xC0000022u: // STATUS_ACCESS_DENIED
        return ERR_PERMISSION_DENIED;
    case 0xC0u:       // STATUS_USER_APC
    case 0x00000101u: // STATUS_ALERTED
        return ERR_CALL_INTERRUPTED;
    case 0xC000006Du: // STATUS_LOGON_FAILURE
        return ERR_LOGON_REJECTED;
    case 0xC000000Eu: // STATUS_NO_SUCH_DEVICE
    case 0xC000000Fu: // STATUS_NO_SUCH_FILE
    case 0xC0000034u: // STATUS_OBJECT_NAME_NOT_FOUND
        return ERR_NO_SUCH_FILE;
    case 0xC000003Au: // STATUS_OBJECT_PATH_NOT_FOUND
        return ERR_NO_SUCH_PATH;
    case 0xC0000033u: // STATUS_OBJECT_NAME_INVALID
    case 0xC0000039u: // STATUS_OBJECT_PATH_INVALID
    case 0xC000003Bu: // STATUS_OBJECT_PATH_SYNTAX_BAD
        return ERR_BAD_NAME;
    case 0xC0000043u: // STATUS_SHARING_VIOLATION
        return ERR_SHARING_CONFLICT;
    case 0xC0000101u: // STATUS_DIRECTORY_NOT_EMPTY
        return ERR_DIRECTORY_HAS_ENTRIES;
    case 0xC0000103u: // STATUS_NOT_A_DIRECTORY
        return ERR_EXPECTED_DIRECTORY;
    case 0xC00000BAu: // STATUS_FILE_IS_A_DIRECTORY
        return ERR_UNEXPECTED_DIRECTORY;
    case 0xC0000024u: // STATUS_OBJECT_TYPE_MISMATCH
        return ERR_OBJECT_KIND_MISMATCH;
    case 0xC0000280u: // STATUS_REPARSE_POINT_NOT_RESOLVED
        return ERR_LINK_LOOP;
    case 0xC0000013u: // STATUS_NO_MEDIA_IN_DEVICE
        return ERR_NO_MEDIUM;
    case 0x80000006u: // STATUS_NO_MORE_FILES
    case 0x8000001Au: // STATUS_NO_MORE_ENTRIES
        return ERR_ENUMERATION_END;
    case 0xC0000010u: // STATUS_INVALID_DEVICE_REQUEST
        return ERR_BAD_DEVICE_REQUEST;
    case 0xC00000C4u: // STATUS_UNEXPECTED_NETWORK_ERROR
        return ERR_NETWORK_FAILURE;
    case 0xC00000BEu: // STATUS_BAD_NETWORK_PATH
        return ERR_SHARE_UNKNOWN;
    case 0xC0000428u: // STATUS_INVALID_IMAGE_HASH
        return ERR_IMAGE_HASH_REJECTED;
    case 0xC0000190u: // STATUS_TRUST_FAILURE
        return ERR_TRUST_CHECK_FAILED;
    }
    static const RTERRUNMAPPEDSITE kSite = {"Runtime/nt/RTErrConvertFromNtStatus", 103,
                                            "int __cdecl RTErrConvertFromNtStatus(long)",
                                            "Unhandled error %#lx (%lu)\n"};
    // Both as the unsigned 32-bit value, so a 64-bit long does not sign-extend the hex form.
    rtErrReportUnmapped(&kSite, (unsigned long)(uint32_t)rcNt, (unsigned long)(uint32_t)rcNt);
    return ERR_UNMAPPED_NATIVE_ERROR;
}
