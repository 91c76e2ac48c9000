// Lock benchmarks: uncontended enter/leave of the critical section and take/give of the spin
// mutex, and the critical section under four contending threads, each against std::mutex in
// the same run. Prints one BENCH line per figure (std::mutex time over ours).
#include <zema/lock.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

BENCHMARK(BM_CritSectUncontended);
BENCHMARK(BM_SpinMutexUncontended);
BENCHMARK(BM_StdMutexUncontended);
BENCHMARK(BM_CritSectContended)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdMutexContended)->Threads(4)->UseRealTime();

/** Shows the usual table and keeps each benchmark's time per iteration. */
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &aRuns) override
    {
        ConsoleReporter::ReportRuns(aRuns);
        for (const Run &R : aRuns)
            if (R.run_type == Run::RT_Iteration && !R.error_occurred)
                m_mapNs[R.run_name.function_name] = R.GetAdjustedRealTime();
    }
    double ns(const std::string &strName) const
    {
        auto It = m_mapNs.find(strName);
        return It == m_mapNs.end() ? 0 : It->second;
    }

private:
    std::map<std::string, double> m_mapNs;
};

void printFigure(const char *pszId, double nsPeer, double nsOurs, const char *pszTarget)
{
    printf("BENCH %s speedup=%.3f target=%s\n", pszId, nsOurs > 0 ? nsPeer / nsOurs : 0.0,
           pszTarget);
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
    benchmark::Initialize(&argc, argv);
    RecordingReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    fflush(stdout);
    printFigure("lock.critsect.uncontended.std_mutex", Reporter.ns("BM_StdMutexUncontended"),
                Reporter.ns("BM_CritSectUncontended"), "0.67");
    printFigure("lock.spinmutex.uncontended.std_mutex", Reporter.ns("BM_StdMutexUncontended"),
                Reporter.ns("BM_SpinMutexUncontended"), "0.67");
    printFigure("lock.critsect.contended4.std_mutex", Reporter.ns("BM_StdMutexContended"),
                Reporter.ns("BM_CritSectContended"), "0.5");
    RTSpinMutexFree(g_hSpinMtx);
    RTCritSectTearDown(&g_CritSect);
    return 0;
}
