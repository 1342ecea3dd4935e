// Message copies and result decoders, one type word at a time.

#include <gtest/gtest.h>

#include "generated_bridge/kestrova_impl.h"
#include "native_core/core_value.h"

namespace {

using namespace app::bridge;
using native_core::CoreValue;

// Checks the two steps that turn a core message into C++ values: copy_message makes a WireValue
// from a KwMessage, then a _wire2api_ decoder makes a typed result or an error from that. copy_of
// runs the first step for a CoreValue and frees the message before it returns, so the decoders
// work on a copy that cannot lean on the message's memory. Malformed messages go to copy_message
// directly, because copy_of counts a refused copy as a test failure.
WireValue copy_of(const CoreValue& v) {
    KwMessage* m = native_core::to_message(v);
    auto copied = copy_message(m);
    native_core::free_message(m);
    EXPECT_TRUE(copied) << copied.error();
    return copied ? *copied : WireValue{};
}

TEST(MessageCopy, KeepsIntsAndDoublesApart) {
    auto v = copy_of(CoreValue::list({int32_t{1}, int64_t{1}, 1.0, true, CoreValue{}, "t"}));
    const auto& a = *v.array();
    EXPECT_TRUE(std::holds_alternative<int32_t>(a[0].v));
    EXPECT_TRUE(std::holds_alternative<int64_t>(a[1].v));
    EXPECT_TRUE(std::holds_alternative<double>(a[2].v));
    // Both integer widths print as 1, so only the type checks above can tell them apart; the
    // double keeps its ".0".
    EXPECT_EQ(describe(v), "[1, 1, 1.0, true, null, t]");
}

// Each message has one fault, and the copy must refuse it before following a bad pointer or
// length.
TEST(MessageCopy, RefusesMalformedMessages) {
    KwMessage text{};
    text.kind = KW_TEXT;
    text.value.as_text = nullptr;
    EXPECT_FALSE(copy_message(&text));
    const char bad_utf8[] = "\xc3\x28";
    text.value.as_text = bad_utf8;
    EXPECT_FALSE(copy_message(&text));
    KwMessage arr{};
    arr.kind = KW_ARRAY;
    arr.value.as_array.length = -1;
    EXPECT_FALSE(copy_message(&arr));
    // A length that promises two items with no array behind it.
    arr.value.as_array.length = 2;
    arr.value.as_array.items = nullptr;
    EXPECT_FALSE(copy_message(&arr));
    KwMessage td{};
    td.kind = KW_TYPED_DATA;
    // Length and data are valid here, so only the unknown element type can cause the refusal.
    td.value.as_typed_data.type = 99;
    td.value.as_typed_data.length = 1;
    uint8_t byte = 0;
    td.value.as_typed_data.values = &byte;
    EXPECT_FALSE(copy_message(&td));
    EXPECT_FALSE(copy_message(nullptr));
    // Nesting past the limit is refused instead of exhausting the stack.
    CoreValue deep = CoreValue::list({});
    // The innermost list counts as one level, so the nesting ends three levels past
    // kMaxMessageDepth.
    for (int i = 0; i < kMaxMessageDepth + 2; ++i) deep = CoreValue::list({deep});
    KwMessage* m = native_core::to_message(deep);
    EXPECT_FALSE(copy_message(m));
    // A refused copy does not take over the message; it still has to be freed here.
    native_core::free_message(m);
}

// For the optional forms the decoding itself succeeds and yields no value, hence the arrow to the
// inner optional. The plain forms fail on the same null.
TEST(Decoders, OptionalsTakeNullTheirPlainFormsDoNot) {
    WireValue null;
    EXPECT_FALSE(KestrovaImpl::_wire2api_opt_String(null)->has_value());
    EXPECT_FALSE(KestrovaImpl::_wire2api_opt_box_autoadd_bool(null)->has_value());
    EXPECT_FALSE(KestrovaImpl::_wire2api_opt_box_autoadd_i32(null)->has_value());
    EXPECT_FALSE(KestrovaImpl::_wire2api_opt_int_32_list(null)->has_value());
    EXPECT_FALSE(KestrovaImpl::_wire2api_opt_box_autoadd_cursor_shape(null)->has_value());
    EXPECT_FALSE(KestrovaImpl::_wire2api_String(null));
    EXPECT_FALSE(KestrovaImpl::_wire2api_bool(null));
    EXPECT_FALSE(KestrovaImpl::_wire2api_i32(null));
    // The unit decoder accepts any value, here an integer, since there is nothing to read.
    EXPECT_TRUE(KestrovaImpl::_wire2api_unit(WireValue{int32_t{4}}));
}

TEST(Decoders, NumbersByTypeWord) {
    // A 64-bit value is accepted as i32 as long as it fits. The next line uses 2^40 =
    // 1099511627776, far above the limit of 2147483647.
    EXPECT_EQ(*KestrovaImpl::_wire2api_i32(WireValue{int64_t{-7}}), -7);
    EXPECT_FALSE(KestrovaImpl::_wire2api_i32(WireValue{int64_t{1} << 40})) << "out of range";
    EXPECT_EQ(*KestrovaImpl::_wire2api_i64(WireValue{int64_t{1} << 40}), int64_t{1} << 40);
    EXPECT_EQ(*KestrovaImpl::_wire2api_usize(WireValue{int32_t{9}}), 9u);
    EXPECT_FALSE(KestrovaImpl::_wire2api_usize(WireValue{int32_t{-1}}));
    // Integers and doubles are not converted into each other, in either direction, even when the
    // value would fit exactly.
    EXPECT_FALSE(KestrovaImpl::_wire2api_f64(WireValue{int32_t{1}}));
    EXPECT_FALSE(KestrovaImpl::_wire2api_i32(WireValue{1.0}));
    EXPECT_DOUBLE_EQ(*KestrovaImpl::_wire2api_f64(WireValue{2.5}), 2.5);
}

TEST(Decoders, ListsCheckEveryItem) {
    auto texts = copy_of(CoreValue::list({"a", "b"}));
    EXPECT_EQ(*KestrovaImpl::_wire2api_StringList(texts), (std::vector<std::string>{"a", "b"}));
    // One wrong item fails the whole list; there is no partial result.
    EXPECT_FALSE(KestrovaImpl::_wire2api_StringList(copy_of(CoreValue::list({"a", int32_t{1}}))));
    auto ints = copy_of(CoreValue::int32_list({3, -4}));
    EXPECT_EQ(**KestrovaImpl::_wire2api_opt_int_32_list(ints), (std::vector<int32_t>{3, -4}));
    EXPECT_FALSE(KestrovaImpl::_wire2api_opt_int_32_list(copy_of(CoreValue::list({int32_t{3}})))) << "an array is not typed data";
}

// The item count is checked in both directions, so a shape with an extra item is refused as well
// as one that lacks its colors. The last case has five items, but a text where hotx belongs.
TEST(Decoders, CursorShapeNeedsFiveItems) {
    auto bytes = native_core::TypedBytes{KW_TYPED_UINT8, {1, 2, 3, 4}};
    auto shape = KestrovaImpl::_wire2api_cursor_shape(copy_of(CoreValue::list({int32_t{1}, int32_t{2}, int32_t{1}, int32_t{1}, bytes})));
    ASSERT_TRUE(shape) << shape.error();
    EXPECT_EQ(shape->hotx, 1);
    EXPECT_EQ(shape->hoty, 2);
    EXPECT_EQ(shape->colors.to_vector(), (std::vector<uint8_t>{1, 2, 3, 4}));
    auto four = KestrovaImpl::_wire2api_cursor_shape(copy_of(CoreValue::list({int32_t{1}, int32_t{2}, int32_t{1}, int32_t{1}})));
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error(), "unexpected arr length: expect 5 but see 4");
    auto six = KestrovaImpl::_wire2api_cursor_shape(copy_of(CoreValue::list({int32_t{1}, int32_t{2}, int32_t{1}, int32_t{1}, bytes, int32_t{0}})));
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error(), "unexpected arr length: expect 5 but see 6");
    EXPECT_FALSE(KestrovaImpl::_wire2api_cursor_shape(copy_of(CoreValue::list({"x", int32_t{2}, int32_t{1}, int32_t{1}, bytes}))));
}

// The first item is the tag that picks the kind: 0 event, 1 rgba, 2 texture, 3 cursor. The
// remaining items are then checked against that kind.
TEST(Decoders, SessionItemsByTag) {
    auto ev = KestrovaImpl::_wire2api_event_to_ui(copy_of(CoreValue::list({int32_t{0}, R"({"name":"x"})"})));
    ASSERT_TRUE(ev && ev->get<EventToUI::Event>());
    EXPECT_EQ(ev->get<EventToUI::Event>()->field0, R"({"name":"x"})");
    auto rgba = KestrovaImpl::_wire2api_event_to_ui(copy_of(CoreValue::list({int32_t{1}, int32_t{1}})));
    ASSERT_TRUE(rgba && rgba->get<EventToUI::Rgba>());
    EXPECT_EQ(rgba->get<EventToUI::Rgba>()->field0, 1);
    auto tex = KestrovaImpl::_wire2api_event_to_ui(copy_of(CoreValue::list({int32_t{2}, int32_t{0}, true})));
    ASSERT_TRUE(tex && tex->get<EventToUI::Texture>());
    EXPECT_TRUE(tex->get<EventToUI::Texture>()->field1);
    auto cur = KestrovaImpl::_wire2api_event_to_ui(copy_of(
        CoreValue::list({int32_t{3}, "7", int32_t{1}, int32_t{1}, int32_t{1}, int32_t{1}, native_core::TypedBytes{KW_TYPED_UINT8, {9, 9, 9, 9}}})));
    ASSERT_TRUE(cur && cur->get<EventToUI::Cursor>());
    EXPECT_EQ(cur->get<EventToUI::Cursor>()->id, "7");
    // The first tag past the known ones must give an error and not a default kind.
    auto tag4 = KestrovaImpl::_wire2api_event_to_ui(copy_of(CoreValue::list({int32_t{4}, int32_t{0}})));
    ASSERT_FALSE(tag4);
    EXPECT_EQ(tag4.error(), "unreachable");
    EXPECT_FALSE(KestrovaImpl::_wire2api_event_to_ui(copy_of(CoreValue::list({int32_t{2}, int32_t{0}})))) << "texture without its flag";
    EXPECT_FALSE(KestrovaImpl::_wire2api_event_to_ui(copy_of(CoreValue::list({int32_t{0}, int32_t{5}})))) << "event that is not a text";
}

}  // namespace
