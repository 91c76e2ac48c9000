// Installer/Packer/PackIo.cpp: files for tolvpack over stdio and std::filesystem; the one place
// where the Windows and POSIX builds of the packer differ.
#include "PackIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tolvpack {

namespace {

fs::path toPath(const std::string &str)
{
    return fs::path(std::u8string(str.begin(), str.end()));
}

std::string fromPath(const fs::path &path)
{
    std::u8string str = path.u8string();
    return std::string(str.begin(), str.end());
}

} // namespace

bool MemorySource::read(uint64_t off, void *pv, size_t cb)
{
    if (off > m_cb || cb > m_cb - off)
        return false;
    if (cb)
        memcpy(pv, m_pb + off, cb);
    return true;
}

bool File::open(const std::string &strPath, const char *pszMode, std::string &strError)
{
    close();
#ifdef _WIN32
    // The ANSI fopen would mangle names outside the code page; the path is UTF-8 here.
    std::wstring wstrMode(pszMode, pszMode + strlen(pszMode));
    m_pFile = _wfopen(toPath(strPath).c_str(), wstrMode.c_str());
#else
    m_pFile = std::fopen(strPath.c_str(), pszMode);
#endif
    if (!m_pFile) {
        strError = strerror(errno);
        return false;
    }
    // The packer moves data in large chunks of its own; a stdio buffer would only split each
    // chunk into two system calls and an extra copy.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    return true;
}

bool File::close()
{
    if (!m_pFile)
        return true;
    bool fOk = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    return fOk;
}

bool File::seek(uint64_t off)
{
    if (off > INT64_MAX)
        return false;
#ifdef _WIN32
    return _fseeki64(m_pFile, static_cast<int64_t>(off), SEEK_SET) == 0;
#else
    return fseeko(m_pFile, static_cast<off_t>(off), SEEK_SET) == 0;
#endif
}

bool File::readExact(void *pv, size_t cb)
{
    return std::fread(pv, 1, cb, m_pFile) == cb;
}

bool File::write(const void *pv, size_t cb)
{
    return std::fwrite(pv, 1, cb, m_pFile) == cb;
}

bool FileSource::open(const std::string &strPath, std::string &strError)
{
    if (!queryRegularFileSize(strPath, m_cb, strError))
        return false;
    m_offNext = UINT64_MAX;
    return m_File.open(strPath, "rb", strError);
}

bool FileSource::read(uint64_t off, void *pv, size_t cb)
{
    if (off > m_cb || cb > m_cb - off)
        return false;
    if (off != m_offNext && !m_File.seek(off)) {
        m_offNext = UINT64_MAX;
        return false;
    }
    if (!m_File.readExact(pv, cb)) {
        m_offNext = UINT64_MAX;
        return false;
    }
    m_offNext = off + cb;
    return true;
}

bool readFileChunks(const std::string &strPath, uint64_t cb, std::vector<uint8_t> &abBuf,
                    const std::function<bool(const uint8_t *, size_t)> &onChunk,
                    std::string &strError)
{
    // Read into the caller's buffer, never a mapping of the file: bytes handed on must stay what
    // they were when read while the caller hashes and writes them.
    File in;
    std::string strWhy;
    uint64_t cbNow = 0;
    if (!queryRegularFileSize(strPath, cbNow, strWhy) || !in.open(strPath, "rb", strWhy)) {
        strError = "cannot read: " + strWhy;
        return false;
    }
    const char *pszChanged = "the file changed while packing";
    if (cbNow != cb) {
        strError = pszChanged;
        return false;
    }
    for (uint64_t off = 0; off < cb;) {
        size_t cbChunk = static_cast<size_t>(std::min<uint64_t>(cb - off, abBuf.size()));
        size_t cbRead = std::fread(abBuf.data(), 1, cbChunk, in.get());
        if (cbRead != cbChunk) {
            strError = std::feof(in.get()) ? pszChanged : "cannot read: read error";
            return false;
        }
        if (!onChunk(abBuf.data(), cbChunk)) {
            strError.clear();
            return false;
        }
        off += cbChunk;
    }
    // A file that grew meanwhile would be packed cut short.
    uint8_t bMore;
    if (std::fread(&bMore, 1, 1, in.get()) != 0) {
        strError = pszChanged;
        return false;
    }
    return true;
}

bool queryRegularFileSize(const std::string &strPath, uint64_t &cb, std::string &strError)
{
    std::error_code ec;
    fs::file_status st = fs::status(toPath(strPath), ec);
    if (ec) {
        strError = ec.message();
        return false;
    }
    if (!fs::is_regular_file(st)) {
        strError = fs::exists(st) ? "not a regular file" : "no such file";
        return false;
    }
    cb = fs::file_size(toPath(strPath), ec);
    if (ec) {
        strError = ec.message();
        return false;
    }
    return true;
}

bool isSameFile(const std::string &strPath1, const std::string &strPath2)
{
    std::error_code ec;
    fs::path path1 = toPath(strPath1), path2 = toPath(strPath2);
    if (fs::exists(path1, ec) && fs::exists(path2, ec))
        return fs::equivalent(path1, path2, ec);
    fs::path abs1 = fs::weakly_canonical(fs::absolute(path1, ec), ec);
    fs::path abs2 = fs::weakly_canonical(fs::absolute(path2, ec), ec);
    return abs1.lexically_normal() == abs2.lexically_normal();
}

bool renameReplace(const std::string &strFrom, const std::string &strTo, std::string &strError)
{
    std::error_code ec;
    fs::rename(toPath(strFrom), toPath(strTo), ec);
    if (ec) {
        strError = ec.message();
        return false;
    }
    return true;
}

void removeQuietly(const std::string &strPath)
{
    std::error_code ec;
    fs::remove(toPath(strPath), ec);
}

bool isTerminal(std::FILE *pFile)
{
#ifdef _WIN32
    return _isatty(_fileno(pFile)) != 0;
#else
    return isatty(fileno(pFile)) != 0;
#endif
}

std::string programDirectory(const std::string &strArgv0)
{
    std::error_code ec;
#ifdef _WIN32
    // Windows gives its programs their full path as the first argument when started from the
    // shell or by CreateProcess with a path; a bare name leaves the directory unknown.
    fs::path path = fs::absolute(toPath(strArgv0), ec);
#else
    (void)strArgv0;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
#endif
    if (ec)
        return std::string();
    return fromPath(path.parent_path());
}

} // namespace tolvpack

namespace tolvpack {

std::string normalPath(const std::string &strPath)
{
    std::error_code ec;
    fs::path path = fs::absolute(toPath(strPath), ec);
    return fromPath((ec ? toPath(strPath) : path).lexically_normal());
}

std::string scratchPath(const std::string &strName)
{
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    return fromPath((ec ? fs::path(".") : dir) / toPath(strName));
}

} // namespace tolvpack
