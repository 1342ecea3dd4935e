#include "generated_bridge/frame_reader.h"

#include <QByteArray>

namespace app::bridge {

std::expected<FrameReader, std::string> FrameReader::create(const SymbolLookup& lookup) {
    auto found = lookup("session_get_rgba");
    if (!found) {
        return std::unexpected(found.error());
    }
    return FrameReader(reinterpret_cast<KwSessionGetRgbaFn>(*found));
}

std::optional<std::span<const uint8_t>> FrameReader::read(const QUuid& session, int32_t display, size_t size) const {
    // A NUL-terminated copy of the canonical text, released when this returns.
    QByteArray id = session.toByteArray(QUuid::WithoutBraces);
    const uint8_t* frame = fn_(id.constData(), display);
    if (frame == nullptr) {
        return std::nullopt;
    }
    return std::span<const uint8_t>(frame, size);
}

}  // namespace app::bridge
