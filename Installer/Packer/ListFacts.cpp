// Installer/Packer/ListFacts.cpp: the facts of packed packages, through scratch files, since
// libmsi opens databases by path only.
#include "ListFacts.h"

#include "PackageArgs.h"

#ifdef _WIN32
#include <process.h>
// The Windows runtime spells this function _getpid, so the alias lets begin() use one name on both
// platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace tolvpack {

namespace {

/** The scratch file of one package at a time; removed when it is done or the run ends. */
class ScratchPackage
{
public:
    // Covers a run that ends between begin() and finish(), such as when readContainer gives up in
    // the middle of a package.
    ~ScratchPackage() { discard(); }

    void begin(const ListedPackage &pkg)
    {
        // A package whose last chunk never came has not been through finish(), so its file is
        // still here and must go before m_strPath is overwritten.
        discard();
        m_strPath =
            scratchPath("tolvpack-" + std::to_string(getpid()) + "-" + std::to_string(pkg.uIndex)
                        + (isMsiName(pkg.strTargetName) ? ".msi" : ".cab"));
        std::string strWhy;
        m_fOk = m_File.open(m_strPath, "wb", strWhy);
        if (!m_fOk)
            m_strProblem = "cannot write a scratch copy: " + strWhy;
    }
    void add(const uint8_t *pb, size_t cb)
    {
        // After one failed write the remaining chunks are dropped, and the first reason is kept
        // for finish() to report.
        if (m_fOk && !m_File.write(pb, cb)) {
            m_fOk = false;
            m_strProblem = "cannot write a scratch copy (disk full?)";
        }
    }
    /** The package's facts once all its bytes are written. */
    PackageFacts finish(const ListedPackage &pkg)
    {
        bool fMsi = isMsiName(pkg.strTargetName);
        PackageFacts facts;
        if (m_fOk && m_File.close())
            facts = readPackageFacts(m_strPath, fMsi);
        else {
            facts.fMsi = fMsi;
            (fMsi ? facts.msi.strProblem : facts.cab.strProblem) = m_strProblem;
        }
        // The facts are in memory by now, so the file can go at once and no two packages' copies
        // exist together.
        discard();
        return facts;
    }

private:
    void discard()
    {
        // Close before removing, since Windows does not delete a file that stdio holds open.
        // Clearing the path then makes a second call, as from the destructor after finish(), do
        // nothing.
        m_File.close();
        if (!m_strPath.empty())
            removeQuietly(m_strPath);
        m_strPath.clear();
        m_fOk = false;
    }

    File m_File;
    std::string m_strPath;
    std::string m_strProblem;
    bool m_fOk = false;
};

} // namespace

bool readContainerFacts(ByteSource &src, ContainerListing &listing, std::string &strError)
{
    if (!productFactsAvailable())
        return readContainer(src, true, listing, strError);
    ScratchPackage scratch;
    std::vector<std::pair<unsigned, PackageFacts>> aFacts;
    auto onData = [&](const ListedPackage &pkg, uint64_t off, const uint8_t *pb, size_t cb) {
        // Offsets mark the package's borders: 10 bytes in chunks of 4, 4 and 2 arrive at offsets
        // 0, 4 and 8, so offset 0 begins the file and 8 + 2 == 10 finishes it. This relies on the
        // sink's in-order delivery.
        if (off == 0)
            scratch.begin(pkg);
        scratch.add(pb, cb);
        if (off + cb == pkg.cbData)
            aFacts.emplace_back(pkg.uIndex, scratch.finish(pkg));
    };
    if (!readContainer(src, true, listing, strError, onData))
        return false;
    listing.fFactsRead = true;
    // The sink sees each package as const, so its facts wait in aFacts and are matched by index
    // here. A package left without a hash gets no facts.
    for (auto &[uIndex, facts] : aFacts)
        for (ListedPackage &pkg : listing.aPackages)
            if (pkg.uIndex == uIndex && pkg.strSha256.size()) {
                pkg.fFacts = true;
                pkg.facts = std::move(facts);
            }
    return true;
}

} // namespace tolvpack
