// Installer/win/Stub/TolvStubCertUtil.cpp: the publisher's code-signing certificates and their
// installation into a system certificate store before the packages of a silent run install.
#include "TolvStubCertUtil.h"

#include "TolvStub.h"
#include "TolvStubMessages.h"

#include <wincrypt.h>

#include "TolvStubCertData.h" // generated from certs/*.der

static_assert(STUB_CERT_STORE_LOCATION == CERT_SYSTEM_STORE_LOCAL_MACHINE,
              "the local machine's stores");

namespace {

constexpr const char *kCertTag = "Installer/win/Stub/TolvStubCertUtil";
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

/** Certificate stores are closed with the check flag. */
void stubCloseCertStore(HCERTSTORE hStore)
{
    CertCloseStore(hStore, CERT_CLOSE_STORE_CHECK_FLAG);
}

/** Certificate contexts of CertCreateCertificateContext, and certificate stores. */
typedef RTNullHandleTraits<PCCERT_CONTEXT, CertFreeCertificateContext> STUBCERTCONTEXTTRAITS;
typedef RTNullHandleTraits<HCERTSTORE, stubCloseCertStore> STUBCERTSTORETRAITS;

} // namespace

const STUBCERT g_aStubCerts[2] = {
    {g_abTolvaneCodeSigning1, sizeof(g_abTolvaneCodeSigning1)},
    {g_abTolvaneCodeSigning2, sizeof(g_abTolvaneCodeSigning2)},
};

bool stubInstallCert(uint32_t fStoreLocation, const char *pszStoreName, const uint8_t *pbCert,
                     uint32_t cbCert)
{
    ScopedHandle<STUBCERTCONTEXTTRAITS> pCert(
        CertCreateCertificateContext(kEncoding, pbCert, cbCert));
    if (!pCert.isValid()) {
        RTProgMsgError("Unable to get certificate context: %d", (int)GetLastError());
        return false;
    }

    ScopedHandle<STUBCERTSTORETRAITS> hStore;
    {
        ScopedUtf16 pwszStoreName;
        if (RT_SUCCESS(RTStrToUtf16(pszStoreName, pwszStoreName.addressOf(), kCertTag)))
            // Without the open-existing flag a store that does not exist yet is created.
            hStore.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, kEncoding, 0,
                                       fStoreLocation & ~(DWORD)CERT_STORE_OPEN_EXISTING_FLAG,
                                       pwszStoreName.get()));
    }
    if (!hStore.isValid()) {
        RTProgMsgError("Unable to open certificates store: %d", (int)GetLastError());
        return false;
    }

    bool fAdded = CertAddCertificateContextToStore(hStore.get(), pCert.get(),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr)
                  != FALSE;
    if (!fAdded)
        RTProgMsgError("Unable to install certificate: %d", (int)GetLastError());
    return fAdded;
}

int stubInstallCerts(void)
{
    for (const STUBCERT &Cert : g_aStubCerts)
        if (!stubInstallCert(STUB_CERT_STORE_LOCATION, STUB_CERT_STORE_NAME, Cert.pbCert,
                             Cert.cbCert))
            return stubReportError("Failed to construct install certificate.");
    return 0;
}
