// tests/stub/stub-cert-test.cpp: the certificate installation against a fake store.
#include "stub-unit-test.h"

namespace {

/* --- Certificates ---------------------------------------------------------------------------- */

TEST_F(StubUnit, CertificateFailuresPrintTheSystemErrorSigned)
{
    RTSysCallOverride Create(g_pfnCertCreateCertificateContextSlot, fakeCreateContext);
    RTSysCallOverride Open(g_pfnCertOpenStoreSlot, fakeOpenStore);
    RTSysCallOverride Add(g_pfnCertAddCertificateContextToStoreSlot, fakeAdd);
    RTSysCallOverride Close(g_pfnCertCloseStoreSlot, fakeCloseStore);
    RTSysCallOverride Free(g_pfnCertFreeCertificateContextSlot, fakeFreeContext);
    static const struct
    {
        DWORD uCreateError, uOpenError, uAddError;
        bool fInstalled;
        const char *pszErr;
        unsigned cOpens, cFrees, cCloses;
    } s_aTests[] = {
        {0, 0, 0, true, "", 1, 1, 1},
        {ERROR_INVALID_DATA, 0, 0, false,
         "stub-unit-test.exe: error: Unable to get certificate context: 13\n", 0, 0, 0},
        {0, ERROR_ACCESS_DENIED, 0, false,
         "stub-unit-test.exe: error: Unable to open certificates store: 5\n", 1, 1, 0},
        {0, 0, (DWORD)E_ACCESSDENIED, false,
         "stub-unit-test.exe: error: Unable to install certificate: -2147024891\n", 1, 1, 1},
    };
    for (const auto &t : s_aTests) {
        SCOPED_TRACE(testing::Message() << "row " << &t - s_aTests << ": errors " << t.uCreateError
                                        << "/" << t.uOpenError << "/" << t.uAddError);
        g_Cert = CERTFAKE{t.uCreateError, t.uOpenError, t.uAddError, 0};
        TestStream Err{"cert-err"};
        StdStreamsRedirect Redirect{m_Out.get(), Err.get()};
        static const uint8_t s_abCert[] = {0x30, 0x03, 0x02, 0x01, 0x00};
        // The open-existing bit is dropped: a store that is missing is created.
        EXPECT_EQ(t.fInstalled,
                  stubInstallCert(STUB_CERT_STORE_LOCATION | CERT_STORE_OPEN_EXISTING_FLAG,
                                  STUB_CERT_STORE_NAME, s_abCert, sizeof(s_abCert)));
        EXPECT_EQ(t.pszErr, Err.contents());
        EXPECT_EQ(0x10001u, g_Cert.fCreateEncoding); // X.509 and PKCS #7
        EXPECT_EQ(sizeof(s_abCert), g_Cert.cbCreate);
        EXPECT_EQ(t.cFrees, g_Cert.cFrees);
        EXPECT_EQ(t.cCloses, g_Cert.cCloses);
        if (t.cOpens) {
            EXPECT_EQ(10u, g_Cert.uProvider); // the system store provider, wide name
            EXPECT_EQ(0x10001u, g_Cert.fOpenEncoding);
            EXPECT_EQ(0x20000u, g_Cert.fOpenFlags); // the local machine's stores
            EXPECT_EQ(L"TrustedPublisher", g_Cert.wstrStore);
        }
        if (t.cCloses) {
            EXPECT_EQ(3u, g_Cert.fDisposition); // replace an existing copy
            EXPECT_EQ(2u, g_Cert.fCloseFlags);  // check flag
        }
    }
}

} // namespace
