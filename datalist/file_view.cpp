#include "datalist/file_view.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// The signal the system sends when another program wants the file.
int LeaseSignal() { return SIGRTMIN + 4; }

struct Lease {
    char* data = nullptr;
    size_t size = 0;
    bool broken = false;   // the bytes are ours now, or were never mapped
};

std::mutex& Guard()
{
    static std::mutex m;
    return m;
}

std::unordered_map<int, Lease>& Leases()
{
    static std::unordered_map<int, Lease> leases;
    return leases;
}

size_t PageRounded(size_t size)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) & ~(page - 1);
}

// Replaces the mapped pages by a copy of them in anonymous memory at the
// same addresses, a block at a time so that the copy never doubles the
// footprint. Rows read on meanwhile: a block is moved into place whole.
void CopyOut(char* data, size_t size)
{
    const size_t total = PageRounded(size);
    size_t block = size_t(8) << 20;
    for (size_t at = 0; at < total;) {
        const size_t n = std::min(block, total - at);
        void* copy = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy == MAP_FAILED) {
            if (block > size_t(64) << 10) {
                block = size_t(64) << 10;
                continue;
            }
            return;   // no memory left: the pages stay the file's
        }
        std::memcpy(copy, data + at, n);
        if (mremap(copy, n, n, MREMAP_MAYMOVE | MREMAP_FIXED, data + at) == MAP_FAILED) {
            munmap(copy, n);
            return;
        }
        at += n;
    }
}

// Another program opens the file for writing or truncates it: it waits
// until the lease is given up, so the bytes are copied first.
void Break(int fd)
{
    std::lock_guard<std::mutex> lock(Guard());
    auto it = Leases().find(fd);
    if (it == Leases().end())
        return;
    Lease& lease = it->second;
    if (!lease.broken && lease.data)
        CopyOut(lease.data, lease.size);
    lease.broken = true;
    fcntl(fd, F_SETLEASE, F_UNLCK);
}

// One thread waits for the lease signals, all sent to it alone; it starts
// with the signal blocked so that none is lost or handled elsewhere.
struct Watcher {
    pid_t thread = 0;
};

Watcher StartWatcher()
{
    const int sig = LeaseSignal();
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO))
        return {};   // the signal is someone else's
    // A signal that reached another thread by mistake must not end the
    // program.
    struct sigaction quiet {};
    quiet.sa_handler = +[](int) {};
    sigemptyset(&quiet.sa_mask);
    if (sigaction(sig, &quiet, nullptr) != 0)
        return {};
    sigset_t set, previous;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    std::promise<pid_t> started;
    std::future<pid_t> id = started.get_future();
    try {
        std::thread([set, sig, &started] {
            started.set_value(gettid());
            for (;;) {
                siginfo_t info{};
                if (sigwaitinfo(&set, &info) == sig)
                    Break(info.si_fd);
            }
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return {};
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return {id.get()};
}

const Watcher& TheWatcher()
{
    static const Watcher watcher = StartWatcher();
    return watcher;
}

void Forget(int fd)
{
    std::lock_guard<std::mutex> lock(Guard());
    Leases().erase(fd);
}

}  // namespace

std::unique_ptr<TFileView> TFileView::Open(const std::string& fileName)
{
    const Watcher& watcher = TheWatcher();
    if (!watcher.thread)
        return nullptr;
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    f_owner_ex owner{F_OWNER_TID, watcher.thread};
    if (fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || fcntl(fd, F_SETOWN_EX, &owner) != 0) {
        close(fd);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(Guard());
        Leases()[fd] = Lease{};
    }
    auto fail = [fd](void* map = nullptr, size_t size = 0) -> std::unique_ptr<TFileView> {
        Forget(fd);
        if (map)
            munmap(map, size);
        close(fd);   // gives the lease up
        return nullptr;
    };
    // Taken before the size is read: from here on, a truncation waits for us.
    if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return fail();
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return fail();
    const size_t size = size_t(st.st_size);
    // Read-only, so that populating maps the cached pages themselves.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED)
        return fail();
    // Wanted by another program before the pages were ours to keep: read
    // the file as usual.
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(Guard());
        Lease& lease = Leases()[fd];
        if (!lease.broken) {
            lease.data = static_cast<char*>(map);
            lease.size = size;
            kept = true;
        }
    }
    if (!kept)
        return fail(map, size);
    std::unique_ptr<TFileView> view(new TFileView);
    view->FFile = fd;
    view->FData = static_cast<const char*>(map);
    view->FSize = size;
    return view;
}

TFileView::~TFileView()
{
    Forget(FFile);
    munmap(const_cast<char*>(FData), FSize);
    close(FFile);
}

bool TFileView::Mapped() const
{
    std::lock_guard<std::mutex> lock(Guard());
    auto it = Leases().find(FFile);
    return it != Leases().end() && !it->second.broken;
}
