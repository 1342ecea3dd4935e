/*
 * Swaps descriptors 1 and 2 for the file and restores them from saved duplicates.
 */
#include "testkit/redirected_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace testkit {

RedirectedOutput::RedirectedOutput(const std::filesystem::path& file) {
    // Text still buffered belongs to the old streams; flushed later, it would land in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

RedirectedOutput::~RedirectedOutput() {
    // Buffered text must reach the file before the streams go back.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
}

}  // namespace testkit
