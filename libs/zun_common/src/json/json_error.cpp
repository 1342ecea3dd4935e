#include "json/json_error.h"

namespace kestrova::json {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::syntax: return "syntax error";
        case ErrorKind::eof: return "end of text";
        case ErrorKind::too_deep: return "nesting too deep";
        case ErrorKind::invalid_type: return "invalid type";
        case ErrorKind::invalid_value: return "invalid value";
        case ErrorKind::invalid_length: return "invalid length";
        case ErrorKind::unknown_variant: return "unknown variant";
        case ErrorKind::missing_field: return "missing field";
        case ErrorKind::duplicate_field: return "duplicate field";
        case ErrorKind::trailing_characters: return "trailing characters";
        case ErrorKind::out_of_range: return "number out of range";
    }
    return "error";
}

std::string Error::to_string() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace kestrova::json
