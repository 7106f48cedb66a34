// One program per app directory: the lock against a second process.
#include "platform/instance_lock.h"

#include "child_process.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>

namespace tarvo::testing {
namespace {

// Distinct values the child's function returns, so the parent can tell a lock that was taken from
// one refused because another holder has it, and both from any other failure.
enum ChildResult { kAcquired = 10, kHeldElsewhere = 11, kOtherFailure = 12 };

// What a second process gets when it tries the lock on `directory`.
int try_in_other_process(const std::string& directory) {
    // The lambda runs in another process, so the InstanceLock it builds is a separate holder from
    // any lock in the test's own process.
    return run_in_child([&] {
        InstanceLock lock{directory};
        if (lock.acquire()) return int{kAcquired};
        return int{lock.held_elsewhere() ? kHeldElsewhere : kOtherFailure};
    });
}

TEST(InstanceLock, SecondProcessIsRefusedUntilTheFirstReleases) {
    TempFolder dir;
    InstanceLock lock{dir.path()};
    ASSERT_TRUE(lock.acquire()) << lock.error();
    // Calling acquire again on an object that already holds the lock is expected to succeed rather
    // than report the lock as taken.
    EXPECT_TRUE(lock.acquire()) << "taking it again in the holder";
    EXPECT_TRUE(std::filesystem::exists(dir / "tarvo.lock"));

    // While the test holds the lock, another process is refused with held_elsewhere set. After
    // release, the same attempt succeeds, so release frees the lock for other processes.
    EXPECT_EQ(try_in_other_process(dir.path()), kHeldElsewhere);
    lock.release();
    EXPECT_EQ(try_in_other_process(dir.path()), kAcquired);
}

TEST(InstanceLock, OtherAppDirectoriesAreIndependent) {
    TempFolder first, second;
    InstanceLock lock{first.path()};
    ASSERT_TRUE(lock.acquire());
    // The lock lives in each directory's own tarvo.lock, so holding it in `first` does not stop a
    // process from taking it in `second`.
    EXPECT_EQ(try_in_other_process(second.path()), kAcquired);
}

TEST(InstanceLock, HolderKilledLeavesNoStaleLock) {
    TempFolder dir;
    // The child reports its result through this pipe. The parent blocks on the read until then;
    // without the wait, the parent could reach acquire first and take the lock itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = start_child([&] {
        InstanceLock lock{dir.path()};
        char ok = lock.acquire() ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        // Never reached in practice: pause keeps the child, and with it the lock, alive until
        // SIGKILL arrives.
        return 0;
    });
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');

    InstanceLock lock{dir.path()};
    // With the child holding the lock, the parent fails as held elsewhere, and the error names the
    // lock file so an operator can find it.
    EXPECT_FALSE(lock.acquire());
    EXPECT_TRUE(lock.held_elsewhere());
    EXPECT_NE(lock.error().find("tarvo.lock"), std::string::npos) << lock.error();

    ::kill(holder, SIGKILL);
    // The test expects wait_child to report a kill as 128 plus the signal number. Once the holder
    // is dead, the same object can acquire, so a killed holder leaves no file that blocks the next
    // run.
    EXPECT_EQ(wait_child(holder), 128 + SIGKILL);
    EXPECT_TRUE(lock.acquire()) << lock.error();
}

TEST(InstanceLock, ProgramStartedByTheHolderDoesNotKeepTheLock) {
    TempFolder dir;
    InstanceLock lock{dir.path()};
    ASSERT_TRUE(lock.acquire());
    // Until it execs, a forked child shares the holder's descriptor; the pipe's end closes
    // at the exec, so end of file here means the program runs.
    int execed[2];
    // Both ends are close-on-exec. The child inherits the write end, and the exec closes it, so
    // the parent's read ends only when the child has exec'd or exited.
    ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
    pid_t started = start_child([] {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        // Only reached if execl fails.
        return 127;
    });
    ASSERT_GT(started, 0);
    ::close(execed[1]);
    char byte;
    // The parent closed its own write end first; otherwise this read would never see end of file.
    // A result of 0 means no writer is left.
    EXPECT_EQ(::read(execed[0], &byte, 1), 0);
    ::close(execed[0]);
    lock.release();
    // The sleep program is still running after release, yet another process takes the lock, so the
    // lock's descriptor did not survive into the exec'd program.
    EXPECT_EQ(try_in_other_process(dir.path()), kAcquired);
    ::kill(started, SIGKILL);
    wait_child(started);
}

TEST(InstanceLock, MissingDirectoryIsAnErrorNotAnotherInstance) {
    TempFolder dir;
    InstanceLock lock{dir / "missing"};
    // A missing directory fails acquire without setting held_elsewhere or held, so callers do not
    // mistake it for a second instance. The error carries the lock file's path.
    EXPECT_FALSE(lock.acquire());
    EXPECT_FALSE(lock.held_elsewhere());
    EXPECT_FALSE(lock.held());
    EXPECT_NE(lock.error().find("missing/tarvo.lock"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace tarvo::testing
