// The most resident memory that a piece of work adds to a process: the work
// runs in a child process forked for it, whose resident peak is reset first
// and read afterwards. Unlike a count of operator new, it sees every
// allocation, the C libraries' malloc included.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace rss {

// A "Vm...:" figure of /proc/self/status in kilobytes, -1 when not there.
inline long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

// The growth of the resident peak over the resident memory before the work,
// in megabytes; -1 when it cannot be measured.
template <class Work> double PeakGrowthMegabytes(const Work& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        long growth = -1;
        ::malloc_trim(0);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5"; // the peak starts again from what is resident now
        }
        const long before = StatusKilobytes("VmRSS");
        work();
        const long peak = StatusKilobytes("VmHWM");
        if (before >= 0 && peak >= 0) {
            growth = peak - before;
        }
        const bool sent = ::write(pipeEnds[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long growth = -1;
    if (::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) {
        growth = -1;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return growth < 0 ? -1.0 : static_cast<double>(growth) / 1024.0;
}

} // namespace rss
