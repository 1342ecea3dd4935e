#pragma once

// The hardware-codec record as the process holds it: the last record received
// (cached for the life of the process, never read back from its file) and the
// flag that one was received; and the probe launcher that asks for one.
//
// Two process-wide values, each behind its own lock and never locked
// together: the cached record and the "set" flag. A record is cached before
// the flag is raised, so for a moment a reader may still see nothing.

#include <optional>
#include <string>

#include "common/hwcodec/hwcodec_check.h"
#include "common/hwcodec/hwcodec_record.h"

namespace scrap::common::hwcodec {

// Reads `json` as a record; a valid one is written to the "_hwcodec" file
// (a TOML document whose one key `config` holds the pretty JSON; a failed
// write is logged), cached, and the flag raised. Text that is not a valid
// record changes nothing (file, cache and flag stay as they were) and is
// logged as a warning. Blocks for the file write; never fails towards the
// caller.
void set_config(std::string json);

// A copy of the cached record; nothing until a record was set in this process.
std::optional<HwCodecConfig> get_config();

// Whether a record was set in this process.
bool is_config_set();

namespace testing {
// Empties the cache and lowers the flag.
void reset_config();
}  // namespace testing

}  // namespace scrap::common::hwcodec
