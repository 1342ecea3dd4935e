#pragma once

// The user's management of the trusted devices over IPC: list, clear, remove
// and renew grants by record id. Each request runs on the blocking pool under
// the storage lock (an empty Renew is refused before it).

#include <expected>
#include <functional>
#include <string>

#include "ipc/data_types.h"
#include "trusted_devices/error.h"
#include "trusted_devices/records.h"

namespace kestrova::trusted_devices::management {

// Calls `visit(record, record_id)` for each active grant at `now`, in set
// order, once per record id (the first active grant that has it).
void active_records(const Grants& grants, std::int64_t now,
                    const std::function<void(const Record&, const Digest&)>& visit);

// The Devices text: {"devices":[{"expires_at","id","name","platform","record_id","time"}...]}.
std::string devices_text(const Grants& grants, std::int64_t now);

std::expected<ipc::TrustedDeviceResponse, Error> handle(const ipc::TrustedDeviceManagement& request);

// The content of the IPC answer: the response, or the error's text alone
// (the outermost message, without causes).
ipc::Result<ipc::TrustedDeviceResponse> to_answer(std::expected<ipc::TrustedDeviceResponse, Error> result);

}  // namespace kestrova::trusted_devices::management
