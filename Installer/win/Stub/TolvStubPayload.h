// Installer/win/Stub/TolvStubPayload.h: where the packages' bytes are read from: small views of
// the installer's own file, each unmapped when its reader moves on, so that a payload of any size
// never becomes resident at once, as it does when read through the mapped image.
#pragma once

#include "../../common/TolvStubContainerView.h"

#include <stddef.h>
#include <stdint.h>

/** Opens the installer's own file for the package reads once it is proven to be the very file
 *  the running image was mapped from. Returns whether reads now come from the file; otherwise
 *  (the file cannot be opened, mapped or shown to be the image's) they come from the mapped
 *  image, as before. */
bool stubPayloadOpen(void);

/** Closes what stubPayloadOpen opened; reads come from the mapped image again. Every
 *  STUBPAYLOADVIEW must be gone first. */
void stubPayloadClose(void);

/** Tests only: with fForce, stubPayloadOpen keeps reads on the mapped image (the path of an
 *  installer whose file cannot be proven to be its image), where a test can change the
 *  container's bytes in place. */
void stubPayloadForceImage(bool fForce);

/** Whether the package reads come from the installer's file. */
bool stubPayloadFromFile(void);

/** The cb bytes at offset off of the package data record pRecord (off + cb within it): read into
 *  pvBuf from the installer's file, or without the file (or for a record that is not the file's
 *  bytes) a pointer into the mapped image, pvBuf untouched. Any thread: the checking threads
 *  take the container's bytes this way, for the hashing and for the comparison with a held
 *  file. Returns the bytes, or null with *prc set (a read that failed or came short:
 *  ERR_READ_FAILED). */
const void *stubPayloadRead(const STUBRECORD *pRecord, uint64_t off, size_t cb, void *pvBuf,
                            int *prc);

/** One reader's view of the installer's file: the window of the file it reads now, replaced
 *  when a read falls outside it. The writer takes its pieces this way: they go to the disk
 *  straight from the view, not copied once more. */
class STUBPAYLOADVIEW
{
public:
    /** The window sizes (multiples of the allocation granularity). Under Wine mapping and
     *  unmapping a view costs about 0.1 ms: a 512 MiB extraction in 4 MiB windows took a third
     *  longer than through the image. A view takes the place of the one before it where it can.
     *  The writer takes the large window; the small one makes a reader cross more window edges. */
    static constexpr uint64_t kcbLarge = 16u << 20, kcbSmall = 8u << 20;

    explicit STUBPAYLOADVIEW(uint64_t cbWindow) : m_cbWindow(cbWindow) {}
    STUBPAYLOADVIEW(const STUBPAYLOADVIEW &) = delete;
    STUBPAYLOADVIEW &operator=(const STUBPAYLOADVIEW &) = delete;
    ~STUBPAYLOADVIEW() { unmap(); }

    /** The bytes at offset off of the package data record pRecord, at most cbMax of them (off
     *  below the record's size, cbMax not 0): in this view of the installer's file, which then
     *  covers an aligned window of the file, or without the file (or for a record that is not
     *  the file's bytes) in the mapped image. *pcb gets how many: cbMax, or fewer where the
     *  window ends. Valid until the next call or the end of the view. Returns null with *prc set
     *  when the window cannot be mapped. */
    const void *bytes(const STUBRECORD *pRecord, uint64_t off, size_t cbMax, size_t *pcb, int *prc);

private:
    void unmap();

    uint64_t const m_cbWindow;
    const uint8_t *m_pbView = nullptr;
    uint64_t m_offView = 0;
    uint64_t m_cbView = 0;
};
