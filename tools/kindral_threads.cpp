// Sums the series 1/k^2 over a large array serially, on the thread manager
// and on a job pool, checks the parallel sums against the serial one and
// against the limit pi^2/6, and prints the timings.

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "foundation/MTJobs.h"
#include "foundation/PerfTimer.h"
#include "foundation/WinThreadManager.h"

namespace {

constexpr int kTerms = 1 << 22;
constexpr int kRepeats = 5;
// Parallel sums add the same terms in another order; they agree with the
// serial sum to a few units of rounding.
constexpr double kRelativeTolerance = 1e-12;

std::vector<double> BaselTerms(int n)
{
    std::vector<double> terms(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double k = i + 1.0;
        terms[size_t(i)] = 1.0 / (k * k);
    }
    return terms;
}

double RangeSum(const std::vector<double>& terms, int first, int count)
{
    double sum = 0.0;
    for (int i = first; i < first + count; ++i)
        sum += terms[size_t(i)];
    return sum;
}

// Partial sums are combined in index order, so a given worker count always
// gives the same result.
double Combined(const std::vector<double>& partial)
{
    double sum = 0.0;
    for (double p : partial)
        sum += p;
    return sum;
}

// Slice i of n sums the i-th contiguous n-th of the terms.
struct ManagerSum : GlimraUtils::ThreadProcedure {
    explicit ManagerSum(const std::vector<double>& terms) : terms(terms) {}

    void Execute(void*, std::atomic<int32_t>*, int threadIndex, int threadCount) override
    {
        int64_t size = int64_t(terms.size());
        int first = int(size * threadIndex / threadCount);
        int end = int(size * (threadIndex + 1) / threadCount);
        partial[size_t(threadIndex)] = RangeSum(terms, first, end - first);
    }
    const char* GetName() override { return "KindralSum"; }

    const std::vector<double>& terms;
    std::vector<double> partial;
};

struct PoolSum : MTJobs {
    using MTJobs::Run;
    explicit PoolSum(const std::vector<double>& terms) : terms(terms) {}

    void Run(Job& job) override { partial[size_t(job.index)] = RangeSum(terms, job.first, job.count); }

    const std::vector<double>& terms;
    std::vector<double> partial;
};

// Best of a few runs: the least disturbed measure of the work itself.
template <typename Work>
double BestSeconds(Work work)
{
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        PerfTimer timer;
        timer.Start();
        work();
        best = std::min(best, timer.Lap());
    }
    return best;
}

bool Agrees(double sum, double serial) { return std::fabs(sum - serial) <= kRelativeTolerance * serial; }

bool Report(const char* name, double sum, double serial, double seconds, double serialSeconds)
{
    bool agrees = Agrees(sum, serial);
    std::printf("  %-15s %.15f  %8.3f ms  x%.2f  %s\n", name, sum, seconds * 1e3, serialSeconds / seconds,
                agrees ? "matches serial" : "DIFFERS FROM SERIAL");
    return agrees;
}

}  // namespace

int main()
{
    std::vector<double> terms = BaselTerms(kTerms);
    int workers = GetDefaultThreadCount();

    double serial = 0.0;
    double serialSeconds = BestSeconds([&] { serial = RangeSum(terms, 0, kTerms); });

    GlimraUtils::WinThreadManager manager;
    ManagerSum managerSum(terms);
    managerSum.partial.assign(size_t(workers), 0.0);
    double managerSeconds = BestSeconds([&] { manager.Run(workers, &managerSum, nullptr, false); });
    double managerResult = Combined(managerSum.partial);

    PoolSum pool(terms);
    pool.Start(-1);
    pool.partial.assign(size_t(pool.threadCount), 0.0);
    pool.Split(kTerms);
    double poolSeconds = BestSeconds([&] { pool.Run(0, nullptr); });
    double poolResult = Combined(pool.partial);

    // The tail of the series beyond N terms is 1/N - 1/(2N^2) + O(1/N^3).
    double tail = std::numbers::pi * std::numbers::pi / 6.0 - serial;
    double expectedTail = 1.0 / kTerms - 0.5 / (double(kTerms) * kTerms);

    std::printf("kindral_threads: sum of 1/k^2 for k = 1..%d\n", kTerms);
    std::printf("  workers: %d (thread manager), %d (job pool)\n", workers, pool.threadCount);
    std::printf("  %-15s %.15f  %8.3f ms\n", "serial", serial, serialSeconds * 1e3);
    bool ok = Report("thread manager", managerResult, serial, managerSeconds, serialSeconds);
    ok &= Report("job pool", poolResult, serial, poolSeconds, serialSeconds);
    bool tailOk = std::fabs(tail - expectedTail) <= 1e-3 * expectedTail;
    std::printf("  pi^2/6 - sum = %.6e, expected tail %.6e  %s\n", tail, expectedTail, tailOk ? "ok" : "WRONG");
    if (!ok || !tailOk) {
        std::fprintf(stderr, "kindral_threads: a parallel sum or the series limit does not check out\n");
        return 1;
    }
    std::printf("kindral_threads: all sums check out\n");
    return 0;
}
