#pragma once

// What someone who got into a shared folder first leaves there: a process
// of another user (`nobody` when the test runs as root, else this user)
// listening on a Unix socket and, when asked, holding a lock file, both
// handed to that user. It keeps whatever its callers send and answers each
// one "ok\n", as a willing instance would. The destructor ends it.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace testkit {

// The uid of `nobody`, the stranger of these tests.
uid_t stranger_uid();

class PlantedListener {
public:
    explicit PlantedListener(const std::filesystem::path& socket,
                             const std::optional<std::filesystem::path>& held_lock = std::nullopt);
    ~PlantedListener();
    PlantedListener(const PlantedListener&) = delete;
    PlantedListener& operator=(const PlantedListener&) = delete;

    // Listening (and holding the lock), within a few seconds of the start.
    bool ready() const { return ready_; }
    // The user it runs as.
    uid_t uid() const { return uid_; }
    // What callers sent it so far, all of them together.
    std::string received();

private:
    pid_t pid_ = -1;
    int data_ = -1;
    bool ready_ = false;
    uid_t uid_ = 0;
    std::string received_;
};

}  // namespace testkit
