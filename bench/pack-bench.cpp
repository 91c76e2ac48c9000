// bench/pack-bench.cpp: tolvpack packing 512 MiB of package files against cp copying the same
// files into the same directory, each as a child process, in one run; also the packer's peak
// memory beside the stub's size (it streams the packages, so it must stay well under 64 MiB).
// Packing hashes every package (the container's hash table) as it copies it.
//   pack.512m.cp   speedup = cp time / tolvpack time, the median over paired rounds of each
//                  round's ratio
#include "test-stub.h"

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
    // Larger than any real run, so the first good round replaces it when main takes the minimum.
    double dSeconds = 1e9;
    // Linux reports ru_maxrss in KiB.
    long cKiBMaxRss = 0;
    bool fOk = false;
};

// Runs one program to its end; the time covers process start and exit as well as the work.
ChildRun runChild(const std::vector<std::string> &aArgs)
{
    std::vector<char *> apsz;
    // The pointers borrow from aArgs, which outlives the child's start. execvp wants non-const
    // pointers and a null at the end of the list.
    for (const std::string &str : aArgs)
        apsz.push_back(const_cast<char *>(str.c_str()));
    apsz.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(apsz[0], apsz.data());
        // Reached only when execvp fails. _exit skips the parent's exit handlers and buffered
        // output, and the nonzero code leaves fOk false.
        _exit(127);
    }
    ChildRun run;
    int iStatus = 0;
    struct rusage usage = {};
    // wait4 returns the usage of this one child, so cp's peak never mixes with tolvpack's. If fork
    // failed, the defaults stay and fOk is false.
    if (pid > 0 && wait4(pid, &iStatus, 0, &usage) == pid) {
        run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.cKiBMaxRss = usage.ru_maxrss;
        run.fOk = WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
    }
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeFile(const fs::path &path, const std::vector<uint8_t> &ab)
{
    FILE *pFile = fopen(path.c_str(), "wb");
    if (!pFile)
        return false;
    bool fOk = fwrite(ab.data(), 1, ab.size(), pFile) == ab.size();
    // fclose comes first so the file is closed even after a short write; it also reports errors
    // from the final flush.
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
    // The compound-file signature the packer checks a .msi for.
    static const uint8_t s_abMsiSignature[] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};
    memcpy(ab.data(), s_abMsiSignature, sizeof(s_abMsiSignature));
    for (unsigned i = 0; i < kPackages; i++) {
        ab[sizeof(s_abMsiSignature)] = static_cast<uint8_t>(i); // distinct files
        fs::path path = dir / ("package" + std::to_string(i) + ".msi");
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

    // Alternating rounds: both see the same page cache and disk state, and each pair the same
    // load of the machine. The median, not the best: slow rounds are part of what users get.
    std::vector<double> aCp, aPack, aRatio;
    long cKiBPeak = 0;
    for (int iRound = 0; iRound < kRounds; iRound++) {
        ChildRun cp = runChild(aCp);
        ChildRun pack = runChild(aPack);
        if (!cp.fOk || !pack.fOk) {
            fprintf(stderr, "pack-bench: %s failed\n", cp.fOk ? "tolvpack" : "cp");
            fs::remove_all(dir);
            return 1;
        }
        aCp.push_back(cp.dSeconds);
        aPack.push_back(pack.dSeconds);
        aRatio.push_back(cp.dSeconds / pack.dSeconds);
        cKiBPeak = std::max(cKiBPeak, pack.cKiBMaxRss);
        fs::remove_all(dir / "cp");
        fs::create_directories(dir / "cp");
        fs::remove(dir / "TolvSetup.exe");
    }
    fs::remove_all(dir);

    double dMiBBeyondStub = cKiBPeak / 1024.0 - abStub.size() / 1048576.0;
    printf("pack.512m: cp %.3f s, tolvpack %.3f s (medians of %d); tolvpack peak RSS %.1f MiB, "
           "%.1f MiB beyond the stub's size (limit 64)\n",
           median(aCp), median(aPack), kRounds, cKiBPeak / 1024.0, dMiBBeyondStub);
    printf("BENCH pack.512m.cp speedup=%.2f target=0.67\n", median(aRatio));
    return dMiBBeyondStub < 64 ? 0 : 1;
}
