#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bv::test {

// How a check run where no thread can start ended.
enum class NoThreadsOutcome {
    Held,       // its checks held
    Failed,     // a check failed, or the child died
    CannotLimit // threads could not be kept from starting here
};

// The sanitizers reserve address space as they go, which the limit below
// would deny them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceLimitWorks = false;
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Runs check in a child process whose address space may grow by only a few
// MB, too few for the stack of a new thread, so that every thread it tries
// to start fails as on a machine out of memory. check returns whether what
// it checked held; the child first makes sure that a thread indeed cannot
// start. Anything check needs beyond a few MB is to be made before.
inline NoThreadsOutcome RunWhereNoThreadStarts(const std::function<bool()>& check) {
    if (!kAddressSpaceLimitWorks) {
        return NoThreadsOutcome::CannotLimit;
    }
    constexpr int kCannotLimit = 77;
    const pid_t child = ::fork();
    if (child < 0) {
        return NoThreadsOutcome::CannotLimit;
    }
    if (child == 0) {
        long usedKb = -1;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::strncmp(line, "VmSize:", 7) == 0) {
                    usedKb = std::strtol(line + 7, nullptr, 10);
                }
            }
            std::fclose(status);
        }
        if (usedKb < 0) {
            ::_exit(kCannotLimit);
        }
        const rlim_t limit = static_cast<rlim_t>(usedKb + 6144) * 1024;
        const rlimit room{limit, limit};
        if (::setrlimit(RLIMIT_AS, &room) != 0) {
            ::_exit(kCannotLimit);
        }
        try {
            std::thread([] {}).join();
            ::_exit(kCannotLimit); // a thread's stack fits: nothing would be shown
        } catch (const std::system_error&) {
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return NoThreadsOutcome::Failed;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotLimit) {
        return NoThreadsOutcome::CannotLimit;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? NoThreadsOutcome::Held
                                                         : NoThreadsOutcome::Failed;
}

} // namespace bv::test
