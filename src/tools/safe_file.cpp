#include "tools/safe_file.h"

#include "tools/errors.h"
#include "tools/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>

namespace bv {

namespace {

// The faults a test asked for, and how many calls have been made since.
std::atomic<int> faultWrite{0};
std::atomic<int> faultFsync{0};
std::atomic<int> faultRename{0};
std::atomic<int> faultError{ENOSPC};
std::atomic<bool> faultNamed{false};
std::atomic<void (*)()> faultBeforeRename{nullptr};
std::atomic<int> writeCalls{0};
std::atomic<int> fsyncCalls{0};
std::atomic<int> renameCalls{0};

bool Faulted(const std::atomic<int>& wanted, std::atomic<int>& calls) {
    const int n = wanted.load();
    if (n == 0) {
        return false;
    }
    if (calls.fetch_add(1) + 1 != n) {
        return false;
    }
    errno = faultError.load();
    return true;
}

ssize_t SysWrite(int fd, const char* data, std::size_t size) {
    return Faulted(faultWrite, writeCalls) ? -1 : ::write(fd, data, size);
}

int SysFsync(int fd) {
    return Faulted(faultFsync, fsyncCalls) ? -1 : ::fsync(fd);
}

int SysRename(const char* from, const char* to) {
    if (void (*hook)() = faultBeforeRename.load()) {
        hook();
    }
    return Faulted(faultRename, renameCalls) ? -1 : ::rename(from, to);
}

// The process's umask, read without changing it where /proc tells it.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Six random letters and digits for a temporary's name.
std::string RandomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string suffix(6, 'x');
    for (char& c : suffix) {
        c = letters[random() % (sizeof letters - 1)];
    }
    return suffix;
}

// The longest name a folder entry may have, and the most of the target's
// name a temporary's name holds, so that it stays within that bound:
// "." name ".bv-" pid "-" and six letters.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxNamePart = kMaxName - 1 - 4 - 10 - 1 - 6;

// The beginning of the temporaries' names of the target path, without the
// folder: a dot, the target's name (its first kMaxNamePart bytes) and ".bv-".
std::string TemporaryPrefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    std::string prefix = ".";
    prefix += name.substr(0, kMaxNamePart);
    prefix += ".bv-";
    return prefix;
}

// The beginning of a temporary's name beside path, made by this process:
// the prefix, the process id and "-".
std::string TemporaryStem(const std::string& path) {
    return FolderPart(path) + TemporaryPrefix(path) + std::to_string(::getpid()) + "-";
}

// Whether name is one of a temporary's names of the prefix: the prefix,
// digits, "-" and six letters or digits.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() != dash + 7) {
        return false;
    }
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    for (const char c : name.substr(dash + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

// Takes the lock that a live writer holds on its temporary, without waiting:
// whether it was free. The kernel drops a writer's lock when its process
// ends, however it ends and in whatever pid namespace it ran, which a process
// id alone cannot tell.
bool TakeWritersLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Removes the temporaries of the target path that writers left behind when
// they were killed between naming and renaming one: only those whose lock
// is free, since a live writer holds it until its temporary is renamed or
// gone. Nothing here may stop the replacement.
void RemoveStaleTemporaries(const std::string& path) {
    std::string folder = FolderPart(path);
    if (folder.empty()) {
        folder.push_back('.');
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = TemporaryPrefix(path);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name, prefix)) {
            continue;
        }
        const int fd = ::openat(::dirfd(dir), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // The name is removed only while it still names the file that was
        // locked.
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && TakeWritersLock(fd) &&
            ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// The signal that came while a temporary had a name of its own, for its
// holder to raise once the name is final (0: none came).
volatile std::sig_atomic_t deferredSignal = 0;

extern "C" void DeferSignal(int signal) {
    deferredSignal = signal;
}

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime: one that comes
// meanwhile takes effect once the temporary has its final name or is gone.
// The calling thread blocks them, and until then they are caught for the
// whole process, since another thread (the desktop program has some) would
// otherwise take one and end the program at once. A signal the program
// ignores stays ignored.
class CatchableSignalsHeld {
public:
    CatchableSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kSignals) {
            sigaddset(&held, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &held, &previousMask_);
        deferredSignal = 0;
        struct sigaction defer {};
        defer.sa_handler = DeferSignal;
        defer.sa_mask = held;
        defer.sa_flags = SA_RESTART;
        for (std::size_t k = 0; k < kCount; ++k) {
            caught_[k] = ::sigaction(kSignals[k], nullptr, &previous_[k]) == 0 &&
                         previous_[k].sa_handler != SIG_IGN &&
                         ::sigaction(kSignals[k], &defer, nullptr) == 0;
        }
    }
    ~CatchableSignalsHeld() {
        for (std::size_t k = 0; k < kCount; ++k) {
            if (caught_[k]) {
                ::sigaction(kSignals[k], &previous_[k], nullptr);
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        if (const int signal = deferredSignal) {
            deferredSignal = 0;
            ::raise(signal);
        }
    }
    CatchableSignalsHeld(const CatchableSignalsHeld&) = delete;
    CatchableSignalsHeld& operator=(const CatchableSignalsHeld&) = delete;

private:
    static constexpr std::size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t previousMask_;
    struct sigaction previous_[kCount];
    bool caught_[kCount] = {};
};

bool CanLinkUnnamedFiles() {
    return !faultNamed && ::access("/proc/self/fd", X_OK) == 0;
}

} // namespace

FileReplacement::FileReplacement(std::string target) : target_(std::move(target)), path_(target_) {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // The user's link stays; the file it points to is replaced.
        char resolved[PATH_MAX];
        if (::realpath(path_.c_str(), resolved) != nullptr) {
            path_ = resolved;
        } else if (errno == ENOENT) {
            // A link to a file that is not there yet: the file is made
            // where the link points.
            std::string pointed(PATH_MAX, '\0');
            const ssize_t length = ::readlink(path_.c_str(), pointed.data(), pointed.size());
            if (length < 0) {
                Fail(errno);
            }
            pointed.resize(static_cast<std::size_t>(length));
            path_ = pointed.starts_with('/') ? pointed : FolderPart(target_) + pointed;
        } else {
            Fail(errno);
        }
    }
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (exists) {
        if (S_ISDIR(info.st_mode)) {
            Fail(EISDIR);
        }
        if (!S_ISREG(info.st_mode)) {
            // Opened without waiting: a pipe that nobody reads is refused
            // (ENXIO) rather than freezing the program; then the writes wait
            // as usual.
            direct_ = true;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) {
                Fail(errno);
            }
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                Fail(errno);
            }
            return;
        }
        if (::access(path_.c_str(), W_OK) != 0) {
            Fail(errno);
        }
        // A file marked read-only for everyone stays so, for the superuser too.
        if ((info.st_mode & 0222) == 0) {
            Fail(EACCES);
        }
        keepMode_ = true;
        mode_ = info.st_mode & 07777;
    } else {
        mode_ = 0666 & ~CurrentUmask();
    }

    RemoveStaleTemporaries(path_);
    std::string folder = FolderPart(path_);
    if (folder.empty()) {
        folder.push_back('.'); // not = ".": GCC 12 -O3 warns falsely (-Wrestrict) there
    }
    if (CanLinkUnnamedFiles()) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // Locked before it has a name, so that no sweep ever finds it
            // free while this writer lives.
            if (!TakeWritersLock(fd_)) {
                Fail(errno);
            }
            return;
        }
        // Kernels and file systems without unnamed files answer so; anything
        // else is a real failure of the folder.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Fail(errno);
        }
    }
    // The temporary is locked for as long as this writer holds it, so that a
    // later replacement knows one left by a killed writer. Another writer's
    // sweep may take the lock of a file this one has made but not yet locked,
    // and remove it: then it is made again.
    for (int attempt = 0;; ++attempt) {
        named_ = TemporaryStem(path_) + "XXXXXX";
        fd_ = ::mkostemp(named_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            named_.clear();
            Fail(error);
        }
        if (!TakeWritersLock(fd_)) {
            Fail(errno);
        }
        struct stat made {};
        struct stat named {};
        if (::fstat(fd_, &made) != 0) {
            Fail(errno);
        }
        if (::lstat(named_.c_str(), &named) == 0 && named.st_dev == made.st_dev &&
            named.st_ino == made.st_ino) {
            return;
        }
        ::close(fd_);
        fd_ = -1;
        named_.clear();
        if (attempt == 100) {
            Fail(EEXIST);
        }
    }
}

FileReplacement::~FileReplacement() {
    if (!committed_) {
        Discard();
    }
}

void FileReplacement::Write(std::string_view bytes) {
    if (fd_ < 0) {
        Fail(EBADF);
    }
    while (!bytes.empty()) {
        const ssize_t n = SysWrite(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        if (n == 0) {
            Fail(EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void FileReplacement::Commit() {
    if (fd_ < 0) {
        Fail(EBADF);
    }
    if (direct_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            Fail(errno);
        }
        committed_ = true;
        return;
    }
    if (::fchmod(fd_, mode_) != 0 || SysFsync(fd_) != 0) {
        Fail(errno);
    }
    // From the name given to the rename, a signal that would end the program
    // waits; only SIGKILL can leave the name, for the next replacement to
    // remove.
    const CatchableSignalsHeld held;
    if (named_.empty()) {
        // The unnamed file gets a name of its own beside the target first:
        // a link cannot take the place of an existing file.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0;; ++attempt) {
            std::string name = TemporaryStem(path_) + RandomSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                named_ = std::move(name);
                break;
            }
            if (errno != EEXIST || attempt == 100) {
                Fail(errno);
            }
        }
    }
    // The file stays open, and so locked, until it has the target's name: a
    // sweep must not take the temporary for a dead writer's meanwhile. Its
    // bytes are synced already, so closing it afterwards has nothing to
    // lose.
    if (SysRename(named_.c_str(), path_.c_str()) != 0) {
        Fail(errno);
    }
    named_.clear();
    committed_ = true;
    ::close(fd_);
    fd_ = -1;

    // The new name is made durable with its folder; a file system that
    // cannot sync a folder has nothing to lose here.
    std::string folder = FolderPart(path_);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void FileReplacement::Fail(int error) {
    Discard();
    throw FileError(FileWriteErrorMessage(target_, error));
}

void FileReplacement::Discard() noexcept {
    // The name goes while the file is still locked, so that it is never
    // anybody else's to remove.
    if (!named_.empty()) {
        ::unlink(named_.c_str());
        named_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ReplaceFile(const std::string& target, std::string_view contents) {
    FileReplacement replacement(target);
    replacement.Write(contents);
    replacement.Commit();
}

void SetFileFaults(const FileFaults& faults) {
    faultWrite = faults.failWrite;
    faultFsync = faults.failFsync;
    faultRename = faults.failRename;
    faultError = faults.error;
    faultNamed = faults.namedTemporary;
    faultBeforeRename = faults.beforeRename;
    writeCalls = 0;
    fsyncCalls = 0;
    renameCalls = 0;
}

} // namespace bv
