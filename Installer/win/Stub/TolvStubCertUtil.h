// Installer/win/Stub/TolvStubCertUtil.h: the publisher's code-signing certificates and their
// installation into a system certificate store.
#pragma once

#include <stdint.h>

/** The store location and name the certificates of a silent run go to. */
#define STUB_CERT_STORE_LOCATION 0x20000u /* CERT_SYSTEM_STORE_LOCAL_MACHINE */
#define STUB_CERT_STORE_NAME "TrustedPublisher"

/** One certificate the installer carries: DER bytes and their size. */
struct STUBCERT
{
    const uint8_t *pbCert;
    uint32_t cbCert;
};

/** The product's code-signing certificates, installed in this order. */
extern const STUBCERT g_aStubCerts[2];

/** Adds the DER certificate pbCert (cbCert bytes) to the system store pszStoreName at the
 *  location fStoreLocation (CERT_SYSTEM_STORE_xxx). Returns true when it is in the store; a
 *  failure prints one program error line. */
bool stubInstallCert(uint32_t fStoreLocation, const char *pszStoreName, const uint8_t *pbCert,
                     uint32_t cbCert);

/** Installs every certificate of g_aStubCerts into the local machine's "TrustedPublisher"
 *  store, in order. Returns 0, or 1 after reporting "Failed to construct install certificate."
 *  at the first that cannot be added. */
int stubInstallCerts(void);
