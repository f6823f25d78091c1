#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace bv {

// Replaces one file so that nothing is lost on the way: the new bytes go to
// a temporary file beside the target (an unnamed O_TMPFILE where the file
// system has one, otherwise a random name made with O_EXCL, which never
// follows a link), every write is checked, the file is synced and given the
// old file's mode (a new file: 0666 & ~umask), and only then does it take the
// target's name by rename; the folder is synced after. Until Commit()
// succeeds the target stays byte for byte as it was, and a replacement that
// is not committed removes its temporary. A process killed in the middle
// leaves no named temporary behind where O_TMPFILE is there; SIGINT, SIGTERM
// and SIGHUP wait while the temporary has a name of its own. A temporary is
// named ".<target's name>.bv-<process id>-XXXXXX", and its writer holds an
// exclusive flock on it from its making until it is renamed or removed; the
// kernel drops that lock when the writer's process ends, in whatever pid
// namespace it ran. The next replacement of the same target removes every
// temporary of that target whose lock it can take, so that one left by a
// process killed otherwise (SIGKILL) goes, and one of a live writer stays.
//
// A target that exists but may not be written (no write access, or marked
// read-only for everyone, which holds for the superuser too) is refused at
// once. A link as the target replaces the file it points to. A target that is
// not a regular file (a device such as /dev/null, a pipe) is written
// directly, since it cannot be replaced.
//
// Every failure throws FileError with FileWriteErrorMessage(target, errno).
class FileReplacement {
public:
    explicit FileReplacement(std::string target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Writes all of bytes, or throws.
    void Write(std::string_view bytes);

    // Syncs the new file, gives it its mode and puts it in the target's
    // place. At most once; afterwards Write is refused.
    void Commit();

    // The target's name as given.
    const std::string& Target() const { return target_; }

private:
    [[noreturn]] void Fail(int error);
    void Discard() noexcept;

    std::string target_; // as the caller named it, for messages
    std::string path_;   // the file that is replaced (a link resolved)
    std::string named_;  // the temporary's name while it has one
    int fd_ = -1;
    unsigned mode_ = 0;
    bool keepMode_ = false;
    bool direct_ = false;
    bool committed_ = false;
};

// Replaces target with contents in one go, as FileReplacement does.
void ReplaceFile(const std::string& target, std::string_view contents);

// A seam for tests, process-wide: from the call on, the n-th write, fsync or
// rename made by a FileReplacement fails with error (0: never). Calling it
// again restarts the counts; SetFileFaults({}) turns the faults off.
// namedTemporary makes the temporary a named file from the start, as on a
// file system without unnamed files. beforeRename, when set, is called just
// before each rename, with the temporary named and the signals held.
struct FileFaults {
    int failWrite = 0;
    int failFsync = 0;
    int failRename = 0;
    int error = ENOSPC;
    bool namedTemporary = false;
    void (*beforeRename)() = nullptr;
};
void SetFileFaults(const FileFaults& faults);

} // namespace bv
