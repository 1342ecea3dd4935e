#pragma once

// Building blocks of the IPC message schema and the nested unions and records
// that `Data` carries: keyboard, mouse, control, portable-service, privacy-mode
// and whiteboard messages, the trusted-device request and reply, the
// switch-sides mode, the result form and the key and mouse-button types.
//
// A union is a struct over a `std::variant` whose alternative index is the
// variant's position in the union; `Unit<I>` is a variant without content and
// `Alt<I, T>` one whose content is a `T`.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "enigo/key.h"

#include "config/records.h"

namespace kestrova::ipc {

using Bytes = std::vector<std::uint8_t>;
using Id32 = std::array<std::uint8_t, 32>;
using zun_common::config::Socks5Server;

template <std::size_t I>
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <std::size_t I, typename T>
struct Alt {
    T value{};
    bool operator==(const Alt&) const = default;
};

// An owning pointer with value semantics: copies are deep, equality compares
// the pointees. Never null.
template <typename T>
class Box {
public:
    Box() : p_(std::make_unique<T>()) {}
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
    Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = std::make_unique<T>(*o.p_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    bool operator==(const Box& o) const { return *p_ == *o.p_; }

private:
    std::unique_ptr<T> p_;
};

namespace enigo {

// The logical key is the injector's own type, one table for both.
using Key = ::enigo::Key;

enum class MouseButton : std::uint8_t {
    Left, Middle, Right, Back, Forward, ScrollUp, ScrollDown, ScrollLeft, ScrollRight,
};

}  // namespace enigo

// The result form: {"Ok": value} or {"Err": text}.
template <typename T>
struct Result {
    std::variant<T, std::string> value;
    bool ok() const { return value.index() == 0; }
    bool operator==(const Result&) const = default;
};

struct DataKeyboard {
    using Sequence = Alt<0, std::string>;
    using KeyDown = Alt<1, enigo::Key>;
    using KeyUp = Alt<2, enigo::Key>;
    using KeyClick = Alt<3, enigo::Key>;
    using GetKeyState = Alt<4, enigo::Key>;
    std::variant<Sequence, KeyDown, KeyUp, KeyClick, GetKeyState> value;
    bool operator==(const DataKeyboard&) const = default;
};

struct DataKeyboardResponse {
    using GetKeyState = Alt<0, bool>;
    std::variant<GetKeyState> value;
    bool operator==(const DataKeyboardResponse&) const = default;
};

struct DataMouse {
    using Point = std::tuple<std::int32_t, std::int32_t>;
    using MoveTo = Alt<0, Point>;
    using MoveRelative = Alt<1, Point>;
    using Down = Alt<2, enigo::MouseButton>;
    using Up = Alt<3, enigo::MouseButton>;
    using Click = Alt<4, enigo::MouseButton>;
    using ScrollX = Alt<5, std::int32_t>;
    using ScrollY = Alt<6, std::int32_t>;
    using Refresh = Unit<7>;
    std::variant<MoveTo, MoveRelative, Down, Up, Click, ScrollX, ScrollY, Refresh> value;
    bool operator==(const DataMouse&) const = default;
};

struct Resolution {
    std::int32_t minx = 0;
    std::int32_t maxx = 0;
    std::int32_t miny = 0;
    std::int32_t maxy = 0;
    bool operator==(const Resolution&) const = default;
};

struct DataControl {
    using ResolutionVariant = Alt<0, Resolution>;
    std::variant<ResolutionVariant> value;
    bool operator==(const DataControl&) const = default;
};

struct DataPortableService {
    // Elements of `Mouse` and `Pointer` keep the order of the shell's messages.
    using MouseEvent = std::tuple<Bytes, std::int32_t, std::string, std::uint32_t, bool, bool>;
    using PointerEvent = std::tuple<Bytes, std::int32_t>;
    using Ping = Unit<0>;
    using Pong = Unit<1>;
    using AuthToken = Alt<2, std::string>;
    using AuthResult = Alt<3, bool>;
    using ConnCount = Alt<4, std::optional<std::uint64_t>>;
    using Mouse = Alt<5, MouseEvent>;
    using Pointer = Alt<6, PointerEvent>;
    using Key = Alt<7, Bytes>;
    using RequestStart = Unit<8>;
    using WillClose = Unit<9>;
    using CmShowElevation = Alt<10, bool>;
    std::variant<Ping, Pong, AuthToken, AuthResult, ConnCount, Mouse, Pointer, Key, RequestStart,
                 WillClose, CmShowElevation>
        value;
    bool operator==(const DataPortableService&) const = default;
};

struct PrivacyModeState {
    using OffSucceeded = Unit<0>;
    using OffByPeer = Unit<1>;
    using OffUnknown = Unit<2>;
    std::variant<OffSucceeded, OffByPeer, OffUnknown> value;
    bool operator==(const PrivacyModeState&) const = default;
};

struct Cursor {
    float x = 0;
    float y = 0;
    std::uint32_t argb = 0;
    std::int32_t btns = 0;
    std::string text;
    bool operator==(const Cursor&) const = default;
};

struct CustomEvent {
    using CursorVariant = Alt<0, Cursor>;
    using Clear = Unit<1>;
    using Exit = Unit<2>;
    std::variant<CursorVariant, Clear, Exit> value;
    bool operator==(const CustomEvent&) const = default;
};

struct TrustedDeviceManagement {
    using List = Unit<0>;
    using Clear = Unit<1>;
    using Remove = Alt<2, std::vector<Id32>>;
    using Renew = Alt<3, std::vector<Id32>>;
    std::variant<List, Clear, Remove, Renew> value;
    bool operator==(const TrustedDeviceManagement&) const = default;
};

struct TrustedDeviceResponse {
    using Done = Unit<0>;
    using Devices = Alt<1, std::string>;  // the device list as JSON text, carried unread
    std::variant<Done, Devices> value;
    bool operator==(const TrustedDeviceResponse&) const = default;
};

enum class SwitchSidesUuidMode : std::uint8_t { Check, Consume };

// The configuration pair of a sync, as the configuration store keeps it.
struct ConfigPair {
    zun_common::config::Config config;
    zun_common::config::Config2 config2;
    bool operator==(const ConfigPair&) const = default;
};

}  // namespace kestrova::ipc
