// bench/stub/set-hashes.cpp: set-hashes.exe STUB PACKAGE...: gives a stub the container's package
// hash table for the packages it will be packed with (the SHA-256 of each file, in package order,
// from the system's cryptographic provider); the packer keeps the record, so the extraction figure
// can be taken with the packages verified whatever the packer writes. Exit code 0, or 1 with a
// line on standard error.
#include <windows.h>

#include <wincrypt.h>

#include "../../Installer/common/TolvStubContainer.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

bool hashFile(const wchar_t *pwszPath, uint8_t *pabDigest)
{
    HANDLE hFile = CreateFileW(pwszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    HCRYPTPROV hProv = 0;
    HCRYPTHASH hHash = 0;
    bool fOk = CryptAcquireContextW(&hProv, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)
               && CryptCreateHash(hProv, CALG_SHA_256, 0, 0, &hHash);
    static BYTE s_abBuf[1 << 20];
    DWORD cbRead = 0;
    while (fOk && (fOk = ReadFile(hFile, s_abBuf, sizeof(s_abBuf), &cbRead, nullptr)) && cbRead)
        fOk = CryptHashData(hHash, s_abBuf, cbRead, 0);
    DWORD cbDigest = STUB_SHA256_SIZE;
    fOk = fOk && CryptGetHashParam(hHash, HP_HASHVAL, pabDigest, &cbDigest, 0);
    if (hHash)
        CryptDestroyHash(hHash);
    if (hProv)
        CryptReleaseContext(hProv, 0);
    CloseHandle(hFile);
    return fOk;
}

} // namespace

int wmain(int cArgs, wchar_t **papwszArgs)
{
    if (cArgs < 3 || cArgs - 2 > (int)STUB_MAX_PACKAGES) {
        fputs("usage: set-hashes STUB PACKAGE...\n", stderr);
        return 1;
    }
    unsigned cPackages = (unsigned)(cArgs - 2);
    std::string strTable(sizeof(STUBHASHESHDR) + cPackages * STUB_SHA256_SIZE, '\0');
    STUBHASHESHDR *pHdr = reinterpret_cast<STUBHASHESHDR *>(strTable.data());
    strcpy(pHdr->szSignature, STUB_HASHES_SIGNATURE);
    pHdr->uFormatVersion = STUB_HASHES_FORMAT_VERSION;
    pHdr->cPackages = (uint8_t)cPackages;
    for (unsigned i = 0; i < cPackages; i++)
        if (!hashFile(papwszArgs[2 + i], reinterpret_cast<uint8_t *>(&strTable[sizeof(*pHdr)])
                                             + i * STUB_SHA256_SIZE)) {
            fprintf(stderr, "set-hashes: cannot hash %ls: error %lu\n", papwszArgs[2 + i],
                    GetLastError());
            return 1;
        }
    HANDLE hUpd = BeginUpdateResourceW(papwszArgs[1], FALSE);
    bool fOk = hUpd
               && UpdateResourceW(hUpd, RT_RCDATA, L"" STUB_RESNAME_HASHES, STUB_RESLANG_DEFAULT,
                                  strTable.data(), (DWORD)strTable.size());
    if (hUpd && !EndUpdateResourceW(hUpd, !fOk))
        fOk = false;
    if (!fOk) {
        fprintf(stderr, "set-hashes: cannot update %ls: error %lu\n", papwszArgs[1],
                GetLastError());
        return 1;
    }
    return 0;
}
