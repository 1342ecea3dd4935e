#pragma once

// The error of every JSON read of ours: what went wrong, of which kind,
// and where in the text the reader stood.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::json {

enum class ErrorKind {
    syntax,               // the text is not JSON
    eof,                  // the text ends inside a value
    too_deep,             // more arrays and objects open than the nesting budget allows
    invalid_type,         // a value of another kind than expected
    invalid_value,        // a value of the right kind out of range
    invalid_length,       // an array or object with the wrong number of elements
    unknown_variant,      // a union tag that names no variant
    missing_field,        // a required member that never came
    duplicate_field,      // a member given twice
    trailing_characters,  // something after the one value of the text
    out_of_range,         // a number beyond the range of a double
};

std::string_view error_kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::syntax;
    std::string message;  // a sentence without the position
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in bytes

    // "<message> at line <l> column <c>".
    std::string to_string() const;
};

// Thrown by the pull reader and the readers built on it; it never leaves
// `json::read` (json_reader.h), which turns it into a returned `Error`.
class ReadError : public std::exception {
public:
    explicit ReadError(Error error) : error_(std::move(error)) {}
    const Error& error() const { return error_; }
    const char* what() const noexcept override { return error_.message.c_str(); }

private:
    Error error_;
};

}  // namespace kestrova::json
