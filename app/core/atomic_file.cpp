/*
 * Writes a file by creating a uniquely named temporary file beside it, writing and fsyncing every
 * byte, closing it, renaming it over the target and then syncing the folder. Any failure before
 * the rename unlinks the temporary file and leaves the target as it was. Errors come back as
 * operator-facing text.
 */
#include "core/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace tarvo {
namespace {

// A bare file name has no parent, so its folder is ".".
std::string folder_of(const std::string& path) {
    auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A fresh name beside the target; O_EXCL makes a clash with another writer impossible.
int open_temporary(const std::string& path, std::string& temp_path) {
    // Seeded once per process; together with the pid, the name differs between processes and
    // between calls.
    static std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(rng() % 1000000000ULL);
        int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name clash is retried. Any other open error returns -1 with errno set for the
        // caller's message, and after 100 clashes it gives up.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // write may take less than asked, so the loop advances past each partial write and retries
        // after EINTR.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder is best effort; its failure does not fail the write.
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

int write_file_atomic(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& error) {
    std::string temp_path;
    int fd = open_temporary(path, temp_path);
    if (fd < 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno) + ". Check that the folder exists and is writable.";
        return 1;
    }
    bool ok = write_all(fd, data, size) == 0 && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it. Close and rename replace it only when they are
    // the first failure.
    int saved_errno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved_errno = errno;
    }
    if (ok && std::rename(temp_path.c_str(), path.c_str()) != 0) {
        ok = false;
        saved_errno = errno;
    }
    if (!ok) {
        ::unlink(temp_path.c_str());
        error = "Cannot write " + path + ": " + std::strerror(saved_errno) + ". The old file is unchanged; free disk space or check permissions.";
        return 1;
    }
    sync_folder(folder_of(path));
    return 0;
}

int write_file_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    return write_file_atomic(path, bytes.data(), bytes.size(), error);
}

}  // namespace tarvo
