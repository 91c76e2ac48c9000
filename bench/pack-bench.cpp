// bench/pack-bench.cpp: tolvpack packing 512 MiB of package files against cp copying the same
// files into the same directory, each as a child process, in one run; also the packer's peak
// memory beside the stub's size (it streams the packages, so it must stay well under 64 MiB).
// Packing hashes every package (the container's hash table) as it copies it.
//   pack.512m.cp   speedup = cp time / tolvpack time
//   list.512m.cp   speedup = cp time of the installer / tolvpack --list time
// Each speedup is the median over paired rounds (cp and ours taking turns) of each round's
// ratio, not the best: slow rounds are part of what users get, and a pair sees one machine load.
// The packages are Windows Installer databases (made here with libmsi, one ProductCode each),
// padded to their size: the packer reads each one's facts and must not read it twice in full.
// --list hashes every package and reads its facts from a scratch copy written as it hashes:
// before it read facts, --list ran at 0.42 of cp's speed on the development machine; the
// target keeps it within twice that time.
#include "test-stub.h"

#include <libmsi.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef TOLVPACK_PATH
#error "TOLVPACK_PATH comes from the build"
#endif

namespace fs = std::filesystem;

namespace {

constexpr unsigned kPackages = 4;
constexpr size_t kPackageSize = size_t(128) << 20; // 4 x 128 MiB = 512 MiB
constexpr int kRounds = 9;

struct ChildRun
{
    double dSeconds = 1e9;
    long cKiBMaxRss = 0;
    bool fOk = false;
};

/** Runs a program to its end; fQuiet sends its standard output to /dev/null. */
ChildRun runChild(const std::vector<std::string> &aArgs, bool fQuiet = false)
{
    std::vector<char *> apsz;
    for (const std::string &str : aArgs)
        apsz.push_back(const_cast<char *>(str.c_str()));
    apsz.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fdNull = fQuiet ? open("/dev/null", O_WRONLY) : -1;
        if (fdNull >= 0)
            dup2(fdNull, STDOUT_FILENO);
        execvp(apsz[0], apsz.data());
        _exit(127);
    }
    ChildRun run;
    int iStatus = 0;
    struct rusage usage = {};
    if (pid > 0 && wait4(pid, &iStatus, 0, &usage) == pid) {
        run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.cKiBMaxRss = usage.ru_maxrss;
        run.fOk = WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
    }
    return run;
}

/** A small Windows Installer database with the product facts the packer reads. */
bool makeDatabase(const fs::path &path, unsigned uIndex)
{
    GError *pError = nullptr;
    LibmsiDatabase *pDb =
        libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_CREATE, nullptr, &pError);
    bool fOk = pDb != nullptr;
    char szCode[64];
    snprintf(szCode, sizeof(szCode), "{6E8A0C2D-4F1B-4D3A-9C5E-%012u}", uIndex);
    const std::string aSql[] = {
        "CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL "
        "PRIMARY KEY `Property`)",
        "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductName', 'Bench')",
        "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductVersion', '1.0.0')",
        std::string("INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductCode', '")
            + szCode + "')",
    };
    for (const std::string &strSql : aSql) {
        LibmsiQuery *pQuery = fOk ? libmsi_query_new(pDb, strSql.c_str(), &pError) : nullptr;
        fOk = pQuery && libmsi_query_execute(pQuery, nullptr, &pError);
        if (pQuery)
            g_object_unref(pQuery);
    }
    LibmsiSummaryInfo *pInfo = fOk ? libmsi_summary_info_new(pDb, 4, &pError) : nullptr;
    fOk = pInfo
          && libmsi_summary_info_set_string(pInfo, LIBMSI_PROPERTY_TEMPLATE, "Intel;1033", &pError)
          && libmsi_summary_info_persist(pInfo, &pError) && libmsi_database_commit(pDb, &pError);
    if (pInfo)
        g_object_unref(pInfo);
    if (pDb)
        g_object_unref(pDb);
    if (pError)
        g_error_free(pError);
    return fOk;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/** Alternating rounds of a peer and our program: both see the same page cache and disk state.
 *  The times are the medians of each side's rounds, dSpeedup the median of the rounds' peer /
 *  ours; ours.cKiBMaxRss is the peak of our rounds. */
struct Race
{
    ChildRun peer, ours;
    double dSpeedup = 0;
    bool fOk = false;
    const char *pszFailed = nullptr;
};

Race race(const std::vector<std::string> &aPeer, const std::vector<std::string> &aOurs,
          bool fQuietOurs, const fs::path &dir, bool fRemoveOutput)
{
    Race result;
    std::vector<double> aPeerSeconds, aOurSeconds, aRatio;
    for (int iRound = 0; iRound < kRounds; iRound++) {
        ChildRun peer = runChild(aPeer);
        ChildRun ours = runChild(aOurs, fQuietOurs);
        if (!peer.fOk || !ours.fOk) {
            result.pszFailed = peer.fOk ? aOurs[0].c_str() : aPeer[0].c_str();
            return result;
        }
        aPeerSeconds.push_back(peer.dSeconds);
        aOurSeconds.push_back(ours.dSeconds);
        aRatio.push_back(peer.dSeconds / ours.dSeconds);
        result.ours.cKiBMaxRss = std::max(result.ours.cKiBMaxRss, ours.cKiBMaxRss);
        fs::remove_all(dir / "cp");
        fs::create_directories(dir / "cp");
        if (fRemoveOutput)
            fs::remove(dir / "TolvSetup.exe");
    }
    result.peer.dSeconds = median(aPeerSeconds);
    result.ours.dSeconds = median(aOurSeconds);
    result.dSpeedup = median(aRatio);
    result.fOk = true;
    return result;
}

bool writeFile(const fs::path &path, const std::vector<uint8_t> &ab)
{
    FILE *pFile = fopen(path.c_str(), "wb");
    if (!pFile)
        return false;
    bool fOk = fwrite(ab.data(), 1, ab.size(), pFile) == ab.size();
    return fclose(pFile) == 0 && fOk;
}

} // namespace

int main()
{
    // Beside the build's binaries: the same file system for both programs.
    fs::path dir = fs::path(TOLVPACK_PATH).parent_path().parent_path() / "pack-bench.tmp";
    fs::remove_all(dir);
    fs::create_directories(dir / "cp");
    fs::path stub = dir / "TolvStub.exe";
    std::vector<uint8_t> abStub = tolvpack::test::makeTestStub();
    std::vector<std::string> aPackages;
    std::vector<uint8_t> ab(kPackageSize);
    uint32_t uSeed = 12345;
    for (size_t i = 0; i < ab.size(); i++) {
        uSeed = uSeed * 1103515245 + 12345;
        ab[i] = static_cast<uint8_t>(uSeed >> 16);
    }
    if (!writeFile(stub, abStub)) {
        fprintf(stderr, "pack-bench: cannot write into %s\n", dir.c_str());
        return 1;
    }
    for (unsigned i = 0; i < kPackages; i++) {
        // The database, then the padding up to the package size.
        fs::path path = dir / ("package" + std::to_string(i) + ".msi");
        std::vector<uint8_t> abDb;
        if (makeDatabase(path, i)) {
            FILE *pFile = fopen(path.c_str(), "rb");
            abDb.resize(pFile ? fs::file_size(path) : 0);
            if (!pFile || fread(abDb.data(), 1, abDb.size(), pFile) != abDb.size())
                abDb.clear();
            if (pFile)
                fclose(pFile);
        }
        if (abDb.empty() || abDb.size() > ab.size()) {
            fprintf(stderr, "pack-bench: cannot make the database %s\n", path.c_str());
            return 1;
        }
        memcpy(ab.data(), abDb.data(), abDb.size());
        if (!writeFile(path, ab)) {
            fprintf(stderr, "pack-bench: cannot write %s\n", path.c_str());
            return 1;
        }
        aPackages.push_back(path.string());
    }
    ab.clear();
    ab.shrink_to_fit();

    std::vector<std::string> aCp = {"cp"}, aPack = {TOLVPACK_PATH, "-q",
                                                    "-o",          (dir / "TolvSetup.exe").string(),
                                                    "--stub",      stub.string()};
    aCp.insert(aCp.end(), aPackages.begin(), aPackages.end());
    aCp.push_back((dir / "cp").string());
    aPack.insert(aPack.end(), aPackages.begin(), aPackages.end());

    // Packing against cp of the packages, then --list of the installer against cp of it.
    Race pack = race(aCp, aPack, false, dir, true);
    Race list;
    if (pack.fOk && runChild(aPack).fOk)
        list = race({"cp", (dir / "TolvSetup.exe").string(), (dir / "cp").string()},
                    {TOLVPACK_PATH, "--list", (dir / "TolvSetup.exe").string()}, true, dir, false);
    fs::remove_all(dir);
    if (!pack.fOk || !list.fOk) {
        fprintf(stderr, "pack-bench: %s failed\n",
                !pack.fOk        ? pack.pszFailed
                : list.pszFailed ? list.pszFailed
                                 : "tolvpack");
        return 1;
    }
    const long cKiBPeak = pack.ours.cKiBMaxRss;

    double dMiBBeyondStub = cKiBPeak / 1024.0 - abStub.size() / 1048576.0;
    printf("pack.512m: cp %.3f s, tolvpack %.3f s (medians of %d); tolvpack peak RSS %.1f MiB, "
           "%.1f MiB beyond the stub's size (limit 64)\n",
           pack.peer.dSeconds, pack.ours.dSeconds, kRounds, cKiBPeak / 1024.0, dMiBBeyondStub);
    printf("BENCH pack.512m.cp speedup=%.2f target=0.67\n", pack.dSpeedup);
    printf("list.512m: cp %.3f s, tolvpack --list %.3f s (medians of %d)\n", list.peer.dSeconds,
           list.ours.dSeconds, kRounds);
    printf("BENCH list.512m.cp speedup=%.2f target=0.21\n", list.dSpeedup);
    return dMiBBeyondStub < 64 ? 0 : 1;
}
