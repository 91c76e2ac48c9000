// Installer/Packer/PackIo.h: byte sources and files for tolvpack; paths are UTF-8 on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tolvpack {

/** Random-access bytes: a file being read, or a buffer (tests and the fuzz target). */
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    /** Reads exactly cb bytes at off; false when the range leaves the source or I/O fails. */
    virtual bool read(uint64_t off, void *pv, size_t cb) = 0;
};

class MemorySource final : public ByteSource
{
public:
    MemorySource(const void *pv, size_t cb) : m_pb(static_cast<const uint8_t *>(pv)), m_cb(cb) {}
    uint64_t size() const override { return m_cb; }
    bool read(uint64_t off, void *pv, size_t cb) override;

private:
    const uint8_t *m_pb;
    size_t m_cb;
};

/** A stdio file opened from a UTF-8 path, closed by the destructor. */
class File
{
public:
    File() = default;
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() { close(); }

    /** pszMode as for fopen ("rb", "wb"); on failure strError holds the system's reason. */
    bool open(const std::string &strPath, const char *pszMode, std::string &strError);
    bool close();
    bool seek(uint64_t off);
    bool readExact(void *pv, size_t cb);
    bool write(const void *pv, size_t cb);
    bool isOpen() const { return m_pFile != nullptr; }
    std::FILE *get() const { return m_pFile; }

private:
    std::FILE *m_pFile = nullptr;
};

class FileSource final : public ByteSource
{
public:
    /** Opens strPath for reading; false with strError set on failure. */
    bool open(const std::string &strPath, std::string &strError);
    uint64_t size() const override { return m_cb; }
    bool read(uint64_t off, void *pv, size_t cb) override;

private:
    File m_File;
    uint64_t m_cb = 0;
    uint64_t m_offNext = UINT64_MAX; // position of the stream, to skip needless seeks
};

/** Reads the cb bytes of the file strPath in order into abBuf (a chunk of at most its size at a
 *  time; memory use is bounded by it whatever cb is) and hands each chunk to onChunk. Fails with
 *  strError "cannot read: why", or "the file changed while packing" when the file is not cb bytes
 *  long before or during the read, or when onChunk returns false (strError then is empty). */
bool readFileChunks(const std::string &strPath, uint64_t cb, std::vector<uint8_t> &abBuf,
                    const std::function<bool(const uint8_t *, size_t)> &onChunk,
                    std::string &strError);

/** Size of a regular file; false with strError when it is missing, unreadable or not a file. */
bool queryRegularFileSize(const std::string &strPath, uint64_t &cb, std::string &strError);
/** Whether two paths name the same file (the same existing file, or the same normalised path). */
bool isSameFile(const std::string &strPath1, const std::string &strPath2);
/** Renames strFrom onto strTo, replacing it. */
bool renameReplace(const std::string &strFrom, const std::string &strTo, std::string &strError);
void removeQuietly(const std::string &strPath);
/** Whether the stream is a terminal (a console on Windows), not a file or a pipe. */
bool isTerminal(std::FILE *pFile);
/** Directory of the running program (UTF-8), empty when unknown; strArgv0 is the program's
 *  first argument, which Windows needs (Linux asks the kernel). */
std::string programDirectory(const std::string &strArgv0);
/** strPath made absolute, with "." and ".." resolved lexically (for messages). */
std::string normalPath(const std::string &strPath);
/** The path of a file strName in the temporary directory (the current one when there is
 *  none). */
std::string scratchPath(const std::string &strName);

} // namespace tolvpack
