#pragma once
// Work shared out among a few threads for one pass of the engine (a sort, a
// key count, a scan of a file, setting up memory).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Threads for a pass: at most `most`, no more than the processor has.
inline unsigned WorkerThreads(unsigned most)
{
    return std::min(most, std::max(1u, std::thread::hardware_concurrency()));
}

// Runs work(t) on the calling thread (t = 0) and on threads - 1 workers at
// once (t = 1, 2, ...). `work` takes its jobs from a counter the callers
// share, so that a worker the system cannot start is done without: the
// others take its jobs.
template <class Fn>
void RunOnThreads(unsigned threads, const Fn& work)
{
    std::vector<std::thread> workers;
    // Room first: a thread once started must be kept to be joined.
    workers.reserve(threads);
    try {
        for (unsigned t = 1; t < threads; ++t)
            workers.emplace_back([&work, t] { work(t); });
    } catch (const std::system_error&) {
        // No thread to spare.
    }
    work(0u);
    for (auto& w : workers)
        w.join();
}

// Runs job(k) for k in [0, jobs) on up to `threads` threads, each job once.
template <class Fn>
void RunJobs(unsigned threads, std::size_t jobs, const Fn& job)
{
    std::atomic<std::size_t> next{0};
    RunOnThreads(unsigned(std::min<std::size_t>(threads, jobs)), [&](unsigned) {
        for (std::size_t k = next++; k < jobs; k = next++)
            job(k);
    });
}
