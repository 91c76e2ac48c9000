// Installer/win/Stub/TolvStubCertUtil.cpp: the publisher's code-signing certificates and their
// installation into a system certificate store before the packages of a silent run install.
#include "TolvStub.h"

#include <wincrypt.h>

#include "TolvStubCertData.h" // generated from certs/*.der

namespace {

constexpr const char *s_pszCertTag = "Installer/win/Stub/TolvStubCertUtil";
constexpr DWORD s_fEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

} // namespace

const STUBCERT g_aStubCerts[2] = {
    {g_abTolvaneCodeSigning1, sizeof(g_abTolvaneCodeSigning1)},
    {g_abTolvaneCodeSigning2, sizeof(g_abTolvaneCodeSigning2)},
};

bool stubInstallCert(uint32_t fStoreLocation, const char *pszStoreName, const uint8_t *pbCert,
                     uint32_t cbCert)
{
    PCCERT_CONTEXT pCert = CertCreateCertificateContext(s_fEncoding, pbCert, cbCert);
    if (!pCert) {
        RTProgMsgError("Unable to get certificate context: %d", (int)GetLastError());
        return false;
    }

    RTUTF16 *pwszStoreName = nullptr;
    int rc = RTStrToUtf16(pszStoreName, &pwszStoreName, s_pszCertTag);
    HCERTSTORE hStore = nullptr;
    if (RT_SUCCESS(rc)) {
        // Without the open-existing flag a store that does not exist yet is created.
        hStore =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, s_fEncoding, 0,
                          fStoreLocation & ~(DWORD)CERT_STORE_OPEN_EXISTING_FLAG, pwszStoreName);
        RTUtf16Free(pwszStoreName);
    }
    if (!hStore) {
        RTProgMsgError("Unable to open certificates store: %d", (int)GetLastError());
        CertFreeCertificateContext(pCert);
        return false;
    }

    bool fAdded =
        CertAddCertificateContextToStore(hStore, pCert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)
        != FALSE;
    if (!fAdded)
        RTProgMsgError("Unable to install certificate: %d", (int)GetLastError());
    CertCloseStore(hStore, CERT_CLOSE_STORE_CHECK_FLAG);
    CertFreeCertificateContext(pCert);
    return fAdded;
}
