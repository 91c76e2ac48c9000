// Lock benchmarks: uncontended enter/leave of the critical section and take/give of the spin
// mutex, and the critical section under four contending threads, on an otherwise idle set of
// cores and with every core kept busy by burner threads, each against std::mutex in the same
// run. The contended cases run several times in random order, so that ours and the peer's runs
// interleave; each figure is the ratio of the medians, and a comment line gives the spread of
// the per-run ratios. Prints one BENCH line per figure (std::mutex time over ours).
#include <zema/lock.h>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

RTCRITSECT g_CritSect;
RTSPINMUTEX g_hSpinMtx;
std::mutex g_StdMutex;
uint64_t g_cShared; // the contended benchmarks' protected work

void BM_CritSectUncontended(benchmark::State &State)
{
    for (auto _ : State) {
        RTCritSectAcquire(&g_CritSect);
        benchmark::ClobberMemory();
        RTCritSectLeave(&g_CritSect);
    }
}

void BM_SpinMutexUncontended(benchmark::State &State)
{
    for (auto _ : State) {
        RTSpinMutexTake(g_hSpinMtx);
        benchmark::ClobberMemory();
        RTSpinMutexGive(g_hSpinMtx);
    }
}

void BM_StdMutexUncontended(benchmark::State &State)
{
    for (auto _ : State) {
        g_StdMutex.lock();
        benchmark::ClobberMemory();
        g_StdMutex.unlock();
    }
}

void BM_CritSectContended(benchmark::State &State)
{
    for (auto _ : State) {
        RTCritSectAcquire(&g_CritSect);
        g_cShared++;
        RTCritSectLeave(&g_CritSect);
    }
}

void BM_StdMutexContended(benchmark::State &State)
{
    for (auto _ : State) {
        g_StdMutex.lock();
        g_cShared++;
        g_StdMutex.unlock();
    }
}

/** Threads that keep every core the process may run on busy while a loaded case runs. */
class Burners
{
public:
    static void start(const benchmark::State &)
    {
        cpu_set_t Set;
        CPU_ZERO(&Set);
        int cCpus = sched_getaffinity(0, sizeof(Set), &Set) == 0 ? CPU_COUNT(&Set) : 1;
        s_fStop.store(false, std::memory_order_relaxed);
        for (int i = 0; i < cCpus; i++)
            s_aThreads.emplace_back([] {
                uint64_t u = 1;
                while (!s_fStop.load(std::memory_order_relaxed))
                    for (int j = 0; j < 1000; j++)
                        benchmark::DoNotOptimize(u = u * 6364136223846793005u
                                                     + 1442695040888963407u);
            });
    }
    static void stop(const benchmark::State &)
    {
        s_fStop.store(true, std::memory_order_relaxed);
        for (std::thread &t : s_aThreads)
            t.join();
        s_aThreads.clear();
    }

private:
    static inline std::atomic<bool> s_fStop{false};
    static inline std::vector<std::thread> s_aThreads;
};

/** Runs of each contended case; the figure is taken from their medians. */
constexpr int kContendedRuns = 5;

BENCHMARK(BM_CritSectUncontended);
BENCHMARK(BM_SpinMutexUncontended);
BENCHMARK(BM_StdMutexUncontended);
/** Four contending threads, timed by the clock on the wall, several runs. */
void contended(benchmark::internal::Benchmark *pBench)
{
    pBench->Threads(4)->UseRealTime()->Repetitions(kContendedRuns);
}

/** The same with every core kept busy meanwhile. */
void contendedLoaded(benchmark::internal::Benchmark *pBench)
{
    contended(pBench);
    pBench->Setup(Burners::start)->Teardown(Burners::stop);
}

BENCHMARK(BM_CritSectContended)->Apply(contended);
BENCHMARK(BM_StdMutexContended)->Apply(contended);
BENCHMARK(BM_CritSectContended)->Name("BM_CritSectContendedLoaded")->Apply(contendedLoaded);
BENCHMARK(BM_StdMutexContended)->Name("BM_StdMutexContendedLoaded")->Apply(contendedLoaded);

/** Shows the usual table and keeps each benchmark's times per iteration, one per run. */
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &aRuns) override
    {
        ConsoleReporter::ReportRuns(aRuns);
        for (const Run &R : aRuns)
            if (R.run_type == Run::RT_Iteration && !R.error_occurred)
                m_mapNs[R.run_name.function_name].push_back(R.GetAdjustedRealTime());
    }
    /** The median time of the benchmark's runs; 0 when it did not run. */
    double ns(const std::string &strName) const
    {
        std::vector<double> aNs = runs(strName);
        if (aNs.empty())
            return 0;
        std::sort(aNs.begin(), aNs.end());
        size_t const i = aNs.size() / 2;
        return aNs.size() % 2 ? aNs[i] : (aNs[i - 1] + aNs[i]) / 2;
    }
    std::vector<double> runs(const std::string &strName) const
    {
        auto It = m_mapNs.find(strName);
        return It == m_mapNs.end() ? std::vector<double>() : It->second;
    }

private:
    std::map<std::string, std::vector<double>> m_mapNs;
};

void printFigure(const char *pszId, double nsPeer, double nsOurs, const char *pszTarget)
{
    printf("BENCH %s speedup=%.3f target=%s\n", pszId, nsOurs > 0 ? nsPeer / nsOurs : 0.0,
           pszTarget);
}

/** A figure from the medians of interleaved runs, with the lowest and highest ratio of the runs
 *  paired in the order they ran. */
void printRunsFigure(const RecordingReporter &Reporter, const char *pszId, const char *pszPeer,
                     const char *pszOurs, const char *pszTarget)
{
    std::vector<double> aPeer = Reporter.runs(pszPeer), aOurs = Reporter.runs(pszOurs);
    std::vector<double> aRatios;
    for (size_t i = 0; i < std::min(aPeer.size(), aOurs.size()); i++)
        if (aOurs[i] > 0)
            aRatios.push_back(aPeer[i] / aOurs[i]);
    if (!aRatios.empty()) {
        auto [itMin, itMax] = std::minmax_element(aRatios.begin(), aRatios.end());
        printf("# %s: %zu runs, ratios %.3f to %.3f\n", pszId, aRatios.size(), *itMin, *itMax);
    }
    printFigure(pszId, Reporter.ns(pszPeer), Reporter.ns(pszOurs), pszTarget);
}

} // namespace

int main(int argc, char **argv)
{
    if (RTCritSectSetUp(&g_CritSect, CS_NO_VALIDATION, NIL_RTLOCKVALCLASS, 0, "bench") != SUCCESS
        || RTSpinMutexMake(&g_hSpinMtx, 0) != SUCCESS) {
        fprintf(stderr, "lock-bench: set-up failed\n");
        return 1;
    }
    // glibc drops the atomic instructions of std::mutex while a process has never started a
    // thread; a lock is only worth measuring where it is needed, so both sides pay for theirs.
    std::thread([] {}).join();
    // Ours and the peer's contended runs alternate, so that a change in the machine's load
    // meets both alike.
    std::vector<char *> apszArgs(argv, argv + argc);
    static char s_szInterleave[] = "--benchmark_enable_random_interleaving=true";
    apszArgs.insert(apszArgs.begin() + 1, s_szInterleave);
    int cArgs = (int)apszArgs.size();
    apszArgs.push_back(nullptr);
    benchmark::Initialize(&cArgs, apszArgs.data());
    RecordingReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    fflush(stdout);
    printFigure("lock.critsect.uncontended.std_mutex", Reporter.ns("BM_StdMutexUncontended"),
                Reporter.ns("BM_CritSectUncontended"), "0.67");
    printFigure("lock.spinmutex.uncontended.std_mutex", Reporter.ns("BM_StdMutexUncontended"),
                Reporter.ns("BM_SpinMutexUncontended"), "0.67");
    printRunsFigure(Reporter, "lock.critsect.contended4.std_mutex", "BM_StdMutexContended",
                    "BM_CritSectContended", "1.0");
    printRunsFigure(Reporter, "lock.critsect.contended4.loaded.std_mutex",
                    "BM_StdMutexContendedLoaded", "BM_CritSectContendedLoaded", "0.8");
    RTSpinMutexFree(g_hSpinMtx);
    RTCritSectTearDown(&g_CritSect);
    return 0;
}
