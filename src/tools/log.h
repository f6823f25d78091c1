#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bv {

// The program's log: the ordered text lines of the log panel. Core code only
// ever appends whole lines; the report and the erase command clear it.
class Log {
public:
    virtual ~Log() = default;

    virtual void Add(const std::string& line) = 0;
    virtual void Clear() = 0;
    virtual std::size_t Count() const = 0;

    // Lets the window paint what has been added so far (the desktop program
    // runs its event loop once); elsewhere it does nothing.
    virtual void ProcessPendingMessages() {}

    // Suspends and resumes the panel's repainting around a long run of lines.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
};

// A log kept as a list of lines in memory: the command line's log and the
// tests' log.
class MemoryLog : public Log {
public:
    void Add(const std::string& line) override { lines.push_back(line); }
    void Clear() override { lines.clear(); }
    std::size_t Count() const override { return lines.size(); }

    std::vector<std::string> lines;
};

// Keeps the panel's repainting suspended for the lifetime of the object.
class LogUpdateGuard {
public:
    explicit LogUpdateGuard(Log& log) : log_(log) { log_.BeginUpdate(); }
    ~LogUpdateGuard() { log_.EndUpdate(); }
    LogUpdateGuard(const LogUpdateGuard&) = delete;
    LogUpdateGuard& operator=(const LogUpdateGuard&) = delete;

private:
    Log& log_;
};

} // namespace bv
