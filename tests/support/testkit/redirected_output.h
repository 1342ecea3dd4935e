#pragma once

#include <filesystem>

namespace testkit {

// Points this process's standard output and standard error at `file` for one
// scope, so a test can read what a child that shares our streams wrote.
class RedirectedOutput {
public:
    explicit RedirectedOutput(const std::filesystem::path& file);
    ~RedirectedOutput();
    RedirectedOutput(const RedirectedOutput&) = delete;
    RedirectedOutput& operator=(const RedirectedOutput&) = delete;

private:
    int saved_out_ = -1;
    int saved_err_ = -1;
};

}  // namespace testkit
