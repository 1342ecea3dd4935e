#pragma once

// The direct frame reader of the native core ("session_get_rgba"): a view of
// a display's current frame in the core's memory, without copying. The view
// stays valid until session_next_rgba for that display.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <QUuid>

#include "generated_bridge/kestrova_wire.h"
#include "generated_bridge/wire_abi.h"

namespace app::bridge {

class FrameReader {
public:
    // Fails when the core has no frame reader.
    static std::expected<FrameReader, std::string> create(const SymbolLookup& lookup);

    // `size` bytes of the display's frame, or nullopt when the core holds none.
    std::optional<std::span<const uint8_t>> read(const QUuid& session, int32_t display, size_t size) const;

private:
    explicit FrameReader(KwSessionGetRgbaFn fn) : fn_(fn) {}
    KwSessionGetRgbaFn fn_;
};

}  // namespace app::bridge
