// Installer/Packer/Sha256.h: SHA-256, for the digests tolvpack --list prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvpack {

class Sha256
{
public:
    Sha256();
    void update(const void *pv, size_t cb);
    /** Finishes the digest and returns it as 64 lower-case hex digits. */
    std::string finishHex();

private:
    void block(const uint8_t *pb);

    uint32_t m_auState[8];
    uint64_t m_cbTotal = 0;
    uint8_t m_abBuf[64];
    size_t m_cbBuf = 0;
};

} // namespace tolvpack
