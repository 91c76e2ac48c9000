// Installer/win/Stub/TolvStubPayload.h: where the packages' bytes are read from: the installer's
// own file, so that a payload of any size passes through small buffers instead of becoming
// resident through the mapped image.
#pragma once

#include "../../common/TolvStubContainerView.h"

#include <stddef.h>
#include <stdint.h>

/** Opens the installer's own file for the package reads once it is proven to be the very file
 *  the running image was mapped from. Returns whether reads now come from the file; otherwise
 *  (the file cannot be opened or is another one) they come from the mapped image, as before. */
bool stubPayloadOpen(void);

/** Closes what stubPayloadOpen opened; reads come from the mapped image again. */
void stubPayloadClose(void);

/** Tests only: with fForce, stubPayloadOpen keeps reads on the mapped image (the path of an
 *  installer whose file cannot be proven to be its image), where a test can change the
 *  container's bytes in place. */
void stubPayloadForceImage(bool fForce);

/** Whether stubPayloadBytes reads through a buffer (the file) rather than pointing into the
 *  mapped image. */
bool stubPayloadFromFile(void);

/** The cb bytes at offset off of the package data record pRecord (off + cb within it): read into
 *  pvBuf from the installer's file, or, without it, a pointer into the mapped image (pvBuf
 *  untouched). Any thread. Returns the bytes, or null with *prc set (a read that failed or came
 *  short: ERR_READ_FAILED). */
const void *stubPayloadBytes(const STUBRECORD *pRecord, uint64_t off, size_t cb, void *pvBuf,
                             int *prc);
