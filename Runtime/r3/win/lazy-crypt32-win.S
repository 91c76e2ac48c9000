/* Runtime/r3/win/lazy-crypt32-win.S: the certificate store, bound at its first call; Win32 back
 * end. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN CRYPT32
    RTLDRLAZY_FUNC CRYPT32, CertCreateCertificateContext, 12
    RTLDRLAZY_FUNC CRYPT32, CertOpenStore, 20
    RTLDRLAZY_FUNC CRYPT32, CertFreeCertificateContext, 4
    RTLDRLAZY_FUNC CRYPT32, CertAddCertificateContextToStore, 16
    RTLDRLAZY_FUNC CRYPT32, CertCloseStore, 8
    RTLDRLAZY_END CRYPT32, "CRYPT32.DLL"
