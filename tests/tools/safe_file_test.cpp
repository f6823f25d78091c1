#include "tools/errors.h"
#include "tools/safe_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so an empty result alone does not prove
// that the file exists; the list of names does.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A set makes the comparison independent of the order in which the folder lists its entries.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
// sticky.
unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class SafeFileTest : public ::testing::Test {
protected:
    // The faults are shared by the whole process. They are cleared here because this runs even
    // when an assertion ends a test early.
    void TearDown() override { SetFileFaults({}); }
    test::TempDir dir;
};

TEST_F(SafeFileTest, ReplacesTheFileAndLeavesNothingElse) {
    const std::string target = dir.Write("log.txt", "old text");
    ReplaceFile(target, "new text, longer than the old one");
    EXPECT_EQ(ReadAll(target), "new text, longer than the old one");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"log.txt"});

    // A target that does not exist yet is created, and empty contents still make a file.
    ReplaceFile((dir.path() / "new.txt").string(), "");
    EXPECT_EQ(ReadAll(dir.path() / "new.txt"), "");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"log.txt", "new.txt"}));
}

// Each failing step of the way: the old file stays byte for byte, no
// temporary remains, and the error names the target.
TEST_F(SafeFileTest, AFailingStepLeavesTheOldFile) {
    struct Case {
        const char* name;
        FileFaults faults;
    };
    const Case cases[] = {
        {"first write, disk full", {.failWrite = 1, .error = ENOSPC}},
        {"second write, I/O error", {.failWrite = 2, .error = EIO}},
        {"fsync", {.failFsync = 1, .error = EIO}},
        {"rename", {.failRename = 1, .error = EIO}},
    };
    // The old text differs from the new in both length and letters, so a partly overwritten file
    // could not pass for it.
    const std::string old(3000, 'o');
    for (const bool named : {false, true}) {
        // Taken by copy, since the kind of temporary is set in it below.
        for (Case c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (named ? ", named temporary" : ""));
            c.faults.namedTemporary = named;
            const std::string target = dir.Write("settings.ini", old);
            SetFileFaults(c.faults);
            try {
                // Declared inside the try block, so it is destroyed while the exception unwinds
                // and its temporary is gone before the folder is checked.
                FileReplacement replacement(target);
                replacement.Write(std::string(5000, 'a'));
                replacement.Write(std::string(5000, 'b'));
                replacement.Commit();
                // Reached only if no step threw. It records the failure and lets the remaining
                // cases run.
                ADD_FAILURE() << "the replacement did not fail";
            } catch (const FileError& error) {
                EXPECT_EQ(std::string(error.what()), FileWriteErrorMessage(target, c.faults.error));
            }
            // Cleared before the next round, which sets its own faults.
            SetFileFaults({});
            EXPECT_EQ(ReadAll(target), old);
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"settings.ini"});
        }
    }
}

TEST_F(SafeFileTest, AReplacementNotCommittedLeavesNoTrace) {
    const std::string target = dir.Write("prices.xml", "<old/>");
    for (const bool named : {false, true}) {
        SetFileFaults({.namedTemporary = named});
        {
            // The inner scope ends without a commit, so the destructor alone has to discard what
            // was written.
            FileReplacement replacement(target);
            replacement.Write("<new");
        }
        EXPECT_EQ(ReadAll(target), "<old/>");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
    }
    // The named kind must also succeed when committed, not only clean up after itself.
    SetFileFaults({.namedTemporary = true});
    ReplaceFile(target, "<new/>");
    EXPECT_EQ(ReadAll(target), "<new/>");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
}

// A process killed before it committed leaves the old file and no
// temporary: the new bytes have no name until they are complete.
TEST_F(SafeFileTest, AKilledWriterLeavesNoTemporary) {
    const std::string target = dir.Write("prices.xml", "<old/>");
    // SIGKILL runs no destructor in the child, so nothing but the kernel can clear away the
    // unfinished bytes. An unnamed temporary vanishes with its last descriptor.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileReplacement replacement(target);
        replacement.Write(std::string(100000, 'x'));
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Makes sure the child died by the signal and did not leave in some other way, which would
    // prove nothing.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(target), "<old/>");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
}

// The pipes between a writer stopped just before its rename and the test:
// the writer says it is there, then waits for a word to go on (or for the
// test to close its end).
int stoppedSays[2] = {-1, -1};
int stoppedWaitsFor[2] = {-1, -1};

void StopBeforeRename() {
    char c = 'r';
    (void)!::write(stoppedSays[1], &c, 1);
    (void)!::read(stoppedWaitsFor[0], &c, 1);
}

// A writer stopped before its rename, in a child process that the object
// kills by SIGKILL when it goes.
struct StoppedWriter {
    pid_t pid = -1;
    int status = 0;

    // Lets the writer go on and waits for its end.
    void Finish() {
        const char go = 'g';
        EXPECT_EQ(::write(stoppedWaitsFor[1], &go, 1), 1);
        Wait();
    }
    void Wait() {
        ::close(stoppedWaitsFor[1]);
        if (pid > 0) {
            EXPECT_EQ(::waitpid(pid, &status, 0), pid);
            pid = -1;
        }
    }
    ~StoppedWriter() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            Wait();
        }
    }
};

// Starts a child that replaces target with "new" and stops before the
// rename; returns once the child is there. otherThread gives the child a
// second thread, as the desktop program has, that only waits.
void StartStoppedWriter(const std::string& target, bool named, StoppedWriter& writer,
                        bool otherThread = false) {
    ASSERT_EQ(::pipe(stoppedSays), 0);
    ASSERT_EQ(::pipe(stoppedWaitsFor), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(stoppedSays[0]);
        ::close(stoppedWaitsFor[1]);
        SetFileFaults({.namedTemporary = named, .beforeRename = StopBeforeRename});
        if (otherThread) {
            std::thread([] {
                for (;;) {
                    ::pause();
                }
            }).detach();
        }
        try {
            ReplaceFile(target, "new");
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    writer.pid = child;
    ::close(stoppedSays[1]);
    ::close(stoppedWaitsFor[0]);
    char c = 0;
    EXPECT_EQ(::read(stoppedSays[0], &c, 1), 1);
    ::close(stoppedSays[0]);
}

// A writer killed by SIGKILL between naming its temporary and the rename
// leaves the temporary, named after the target and the process; the next
// replacement of the same target removes it.
TEST_F(SafeFileTest, ATemporaryLeftByAKilledWriterIsRemovedNextTime) {
    const std::string target = dir.Write("prices.xml", "<old/>");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        StoppedWriter writer;
        StartStoppedWriter(target, named, writer);
        const std::string stem = ".prices.xml.bv-" + std::to_string(writer.pid) + "-";
        const std::set<std::string> during = Names(dir.path());
        ::kill(writer.pid, SIGKILL);
        writer.Wait();
        EXPECT_TRUE(WIFSIGNALED(writer.status));
        EXPECT_EQ(during.size(), 2u);
        EXPECT_TRUE(during.begin()->starts_with(stem)) << *during.begin();
        EXPECT_EQ(ReadAll(target), "<old/>");
        EXPECT_EQ(Names(dir.path()), during);

        ReplaceFile(target, "newer");
        EXPECT_EQ(ReadAll(target), "newer");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
        dir.Write("prices.xml", "<old/>");
    }
}

// SIGINT, SIGTERM and SIGHUP that come while the temporary has a name wait
// for the rename: the writer ends with the new file in place and no
// temporary, also when the process has another thread that the signal could
// go to.
TEST_F(SafeFileTest, ACatchableSignalWaitsForTheRename) {
    const std::string target = dir.Write("prices.xml", "<old/>");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool otherThread : {false, true}) {
            SCOPED_TRACE(testing::Message() << signal << (otherThread ? ", two threads" : ""));
            StoppedWriter writer;
            StartStoppedWriter(target, false, writer, otherThread);
            ::kill(writer.pid, signal);
            writer.Finish();
            EXPECT_TRUE(WIFSIGNALED(writer.status) && WTERMSIG(writer.status) == signal)
                << writer.status;
            EXPECT_EQ(ReadAll(target), "new");
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
            dir.Write("prices.xml", "<old/>");
        }
    }
}

// Only temporaries of the same target whose writer's lock is free are
// removed: never one that a live writer holds locked, whatever process id its
// name holds, nor one of another target or a name of another pattern.
TEST_F(SafeFileTest, OnlyTemporariesWhoseLockIsFreeAreRemoved) {
    const std::string running = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool locked;
        bool removed;
    };
    const Case cases[] = {
        {".prices.xml.bv-" + running + "-aB3xYz", false, true},
        {".prices.xml.bv-" + self + "-cD4xYz", false, true},
        {".prices.xml.bv-99999999-eF5xYz", false, true},
        {".prices.xml.bv-" + running + "-gH6xYz", true, false},
        {".prices.xml.bv-" + self + "-iJ7xYz", true, false},
        {".prices.xml.bv-99999999-kL8xYz", true, false},
        {".other.xml.bv-" + self + "-aB3xYz", false, false},
        {".prices.xml.bv-" + self + "-aB3xY", false, false},
        {".prices.xml.bv-" + self + "-aB3x.z", false, false},
        {".prices.xml.bv-x" + self + "-aB3xYz", false, false},
        {".prices.xml.bv--aB3xYz", false, false},
        {".bv-aB3xYz", false, false},
        {"prices.xml.bv-" + self + "-aB3xYz", false, false},
    };
    const std::string target = dir.Write("prices.xml", "<old/>");
    std::vector<int> locks;
    for (const Case& c : cases) {
        const std::string path = dir.Write(c.name, "left");
        if (c.locked) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    ReplaceFile(target, "<new/>");
    for (const Case& c : cases) {
        EXPECT_NE(fs::exists(dir.path() / c.name), c.removed) << c.name;
    }
    EXPECT_EQ(ReadAll(target), "<new/>");
    for (const int fd : locks) {
        ::close(fd);
    }
}

// A pid is no proof across pid namespaces: a writer in a namespace of its
// own sees none of the processes outside, and they none of its. A replacement
// made there leaves a live writer's temporary outside alone, and that writer
// ends with its new file; a writer there that is killed leaves a temporary
// that the next replacement outside removes.
TEST_F(SafeFileTest, AWriterInAnotherPidNamespaceKnowsALiveWriterByItsLock) {
    // A child that enters a new pid namespace (as root, or else through a
    // user namespace of its own) and runs body in its first process, whose
    // pid outside it sends back; 77 when no new namespace can be made.
    struct InNamespace {
        pid_t outer = -1;  // the child that made the namespace
        pid_t inside = -1; // its process in it, as this namespace sees it
        int status = 0;
        bool Start(const std::function<int()>& body) {
            int says[2];
            if (::pipe(says) != 0) {
                return false;
            }
            outer = ::fork();
            if (outer == 0) {
                ::close(says[0]);
                if (::unshare(CLONE_NEWPID) != 0) {
                    // Without root: the same user inside a user namespace.
                    const std::string uid = std::to_string(::getuid());
                    const std::string gid = std::to_string(::getgid());
                    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
                        ::_exit(77);
                    }
                    std::ofstream("/proc/self/setgroups") << "deny";
                    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
                    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
                }
                const pid_t first = ::fork();
                if (first == 0) {
                    ::close(says[1]);
                    ::_exit(body());
                }
                (void)!::write(says[1], &first, sizeof first);
                ::close(says[1]);
                int ended = 0;
                ::waitpid(first, &ended, 0);
                ::_exit(WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended));
            }
            ::close(says[1]);
            const bool started = ::read(says[0], &inside, sizeof inside) == sizeof inside;
            ::close(says[0]);
            if (!started) {
                ::waitpid(outer, &status, 0);
                outer = -1;
            }
            return started;
        }
        int Wait() {
            if (outer > 0) {
                ::waitpid(outer, &status, 0);
                outer = -1;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ~InNamespace() {
            if (inside > 0 && outer > 0) {
                ::kill(inside, SIGKILL);
            }
            Wait();
        }
    };

    const std::string target = dir.Write("prices.xml", "<old/>");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        {
            // A live writer outside, stopped before its rename.
            StoppedWriter writer;
            StartStoppedWriter(target, named, writer);
            const std::set<std::string> during = Names(dir.path());
            ASSERT_EQ(during.size(), 2u);
            InNamespace other;
            if (!other.Start([&] {
                    try {
                        ReplaceFile(target, "from the other namespace");
                    } catch (...) {
                        return 3;
                    }
                    return ::getpid() == 1 ? 0 : 4;
                })) {
                GTEST_SKIP() << "no pid namespace can be made here (unshare refused), so a "
                                "writer in another one cannot be tried";
            }
            ASSERT_EQ(other.Wait(), 0);
            EXPECT_EQ(ReadAll(target), "from the other namespace");
            EXPECT_EQ(Names(dir.path()), during); // the live writer's temporary stays
            writer.Finish();
            EXPECT_TRUE(WIFEXITED(writer.status) && WEXITSTATUS(writer.status) == 0)
                << writer.status;
            EXPECT_EQ(ReadAll(target), "new");
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
        }
        {
            // A writer inside, killed before its rename: its name holds a
            // pid (1) that runs outside.
            int stopped[2];
            ASSERT_EQ(::pipe(stopped), 0);
            InNamespace other;
            ASSERT_TRUE(other.Start([&] {
                ::close(stopped[0]);
                stoppedSays[1] = stopped[1];
                int never[2];
                if (::pipe(never) != 0) {
                    return 5;
                }
                stoppedWaitsFor[0] = never[0];
                SetFileFaults({.namedTemporary = named, .beforeRename = StopBeforeRename});
                ReplaceFile(target, "never");
                return 6;
            }));
            ::close(stopped[1]);
            char c = 0;
            ASSERT_EQ(::read(stopped[0], &c, 1), 1);
            ::close(stopped[0]);
            const std::set<std::string> during = Names(dir.path());
            ASSERT_EQ(during.size(), 2u);
            EXPECT_TRUE(during.begin()->starts_with(".prices.xml.bv-1-")) << *during.begin();
            ::kill(other.inside, SIGKILL);
            EXPECT_EQ(other.Wait(), 128 + SIGKILL);
            EXPECT_EQ(Names(dir.path()), during);

            ReplaceFile(target, "newer");
            EXPECT_EQ(ReadAll(target), "newer");
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"prices.xml"});
        }
        dir.Write("prices.xml", "<old/>");
    }
}

TEST_F(SafeFileTest, ModeOfANewFileFollowsTheUmaskAndAnOldFileKeepsItsOwn) {
    struct Case {
        mode_t umask;
        bool existing;
        unsigned oldMode;
        unsigned expected;
    };
    // A new file gets 0666 without the bits of the mask: 022 gives 0644 and 077 gives 0600. In the
    // rows with an old file the mask would give another mode, so a match means the old mode was
    // carried over.
    const Case cases[] = {
        {022, false, 0, 0644},   {077, false, 0, 0600},   {002, false, 0, 0664},
        {077, true, 0640, 0640}, {022, true, 0600, 0600}, {000, true, 0604, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " old " << c.oldMode);
        const fs::path target = dir.path() / "file.txt";
        // Each row uses the same name, so the file of the row before must go, or a new file would
        // count as an existing one.
        fs::remove(target);
        if (c.existing) {
            dir.Write("file.txt", "old");
            ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
        }
        // The mask belongs to the whole process, so it is changed only around the call.
        const mode_t saved = ::umask(c.umask);
        ReplaceFile(target.string(), "new");
        ::umask(saved);
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(ReadAll(target), "new");
    }
}

TEST_F(SafeFileTest, RefusesTargetsItMayNotReplace) {
    // Read-only for everyone: refused for the superuser as well.
    const std::string readOnly = dir.Write("readonly.txt", "keep");
    // Renaming over a file needs write permission on the folder, not on the file, so the system
    // itself would not stop the replacement; the mode has to be looked at.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    EXPECT_THROW(ReplaceFile(readOnly, "new"), FileError);
    EXPECT_EQ(ReadAll(readOnly), "keep");

    EXPECT_THROW(ReplaceFile(dir.path().string(), "new"), FileError);
    const std::string inMissingFolder = (dir.path() / "missing" / "log.txt").string();
    EXPECT_THROW(ReplaceFile(inMissingFolder, "new"), FileError);
    // A missing folder is reported and not created on the way.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"readonly.txt"});
}

TEST_F(SafeFileTest, ALinkKeepsPointingAtTheReplacedFile) {
    const std::string real = dir.Write("real.ini", "old");
    const fs::path link = dir.path() / "link.ini";
    // A relative link is resolved from the folder it stands in, not from the working directory.
    fs::create_symlink("real.ini", link);
    ReplaceFile(link.string(), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    // Renaming onto the link's own name would turn it into a plain file and leave the old text
    // here.
    EXPECT_EQ(ReadAll(real), "new");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"link.ini", "real.ini"}));
}

TEST_F(SafeFileTest, ALinkToAFileNotThereYetMakesIt) {
    const fs::path link = dir.path() / "link.ini";
    // The link points to nothing yet, so its target has to be worked out from the link itself and
    // not from an existing file.
    fs::create_symlink("later.ini", link);
    ReplaceFile(link.string(), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(dir.path() / "later.ini"), "new");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"later.ini", "link.ini"}));
}

// A name as long as the file system allows is replaced like any other, with
// either kind of temporary.
TEST_F(SafeFileTest, TheLongestNameCanBeReplaced) {
    // 255 bytes is the usual limit for one name on Linux, so a temporary named after the target
    // with anything added would be too long.
    const std::string name(255, 'n');
    const std::string target = dir.Write(name, "old");
    for (const bool named : {false, true}) {
        SetFileFaults({.namedTemporary = named});
        ReplaceFile(target, named ? "named" : "unnamed");
        EXPECT_EQ(ReadAll(target), named ? "named" : "unnamed");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{name});
    }
}

TEST_F(SafeFileTest, ADeviceIsWrittenNotReplaced) {
    ReplaceFile("/dev/null", "anything");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A pipe that nobody reads is refused at once instead of waiting for a
    // reader for ever.
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(ReplaceFile(pipe.string(), "anything"), FileError);

    // A pipe with a slow reader gets all of a megabyte: opened without
    // waiting, it is written with waiting again, so that a full pipe holds
    // the writer back instead of failing it.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>('a' + i % 23);
    }
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        try {
            ReplaceFile(pipe.string(), data);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    std::string got;
    char block[4096];
    int status = 0;
    bool ended = false;
    for (;;) {
        const ssize_t n = ::read(reader, block, sizeof block);
        if (n > 0) {
            got.append(block, static_cast<std::size_t>(n));
        } else if (ended) {
            break; // nothing more can come
        } else {
            ended = ::waitpid(writer, &status, WNOHANG) == writer;
        }
        ::usleep(1000);
    }
    ::close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

// A real full disk, where the test may mount a small tmpfs (as root).
TEST_F(SafeFileTest, AFullDiskLeavesTheOldFile) {
    const fs::path mountPoint = dir.path() / "small";
    fs::create_directory(mountPoint);
    // Mounting needs privileges, so without them the test is skipped; the folder made for it goes
    // with dir.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    const std::string target = (mountPoint / "log.txt").string();
    { std::ofstream(target, std::ios::binary) << std::string(16 * 1024, 'o'); }
    // The 16 KB of old text and 128 KB of new cannot fit into 64 KB, so writing runs out of space
    // before the commit. This and the checks below do not end the test on failure, so the unmount
    // at its end is still reached and the folder can be removed.
    EXPECT_THROW(ReplaceFile(target, std::string(128 * 1024, 'n')), FileError);
    EXPECT_EQ(ReadAll(target), std::string(16 * 1024, 'o'));
    EXPECT_EQ(Names(mountPoint), std::set<std::string>{"log.txt"});
    ::umount(mountPoint.c_str());
}

} // namespace
} // namespace bv
