#include "bytes_codec/bytes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace zun_common::bytes_codec {

Bytes Bytes::from_vector(std::vector<std::uint8_t>&& bytes) {
    if (bytes.empty()) {
        return {};
    }
    auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    const std::size_t size = owner->size();
    // The aliasing constructor: the pointer is the vector's data, the count is the vector's.
    std::shared_ptr<std::uint8_t[]> storage(owner, owner->data());
    const std::uint8_t* data = storage.get();
    return Bytes(std::move(storage), data, size);
}

Bytes Bytes::slice(std::size_t offset, std::size_t length) const {
    assert(offset <= size_ && length <= size_ - offset);
    if (length == 0) {
        return {};
    }
    return Bytes(storage_, data_ + offset, length);
}

BytesMut::BytesMut(std::size_t capacity) {
    if (capacity > 0) {
        storage_ = std::make_shared_for_overwrite<std::uint8_t[]>(capacity);
        capacity_ = capacity;
    }
}

void BytesMut::reserve(std::size_t additional) {
    if (spare_capacity() >= additional) {
        return;
    }
    const std::size_t length = size();
    // Nobody else holds the storage: slide the live bytes to the front when
    // that frees enough room and the move is no larger than what it reclaims.
    if (storage_ && storage_.use_count() == 1 && capacity_ - length >= additional && begin_ >= length) {
        std::memmove(storage_.get(), storage_.get() + begin_, length);
        begin_ = 0;
        end_ = length;
        return;
    }
    const std::size_t wanted = length + additional;
    const std::size_t grown = std::max(wanted, std::max<std::size_t>(capacity() * 2, 64));
    auto fresh = std::make_shared_for_overwrite<std::uint8_t[]>(grown);
    if (length > 0) {
        std::memcpy(fresh.get(), storage_.get() + begin_, length);
    }
    storage_ = std::move(fresh);
    capacity_ = grown;
    begin_ = 0;
    end_ = length;
}

void BytesMut::extend(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    reserve(bytes.size());
    std::memcpy(storage_.get() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
}

void BytesMut::extend(std::string_view text) {
    extend(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void BytesMut::commit(std::size_t written) {
    assert(written <= spare_capacity());
    end_ += written;
}

Bytes BytesMut::split_to(std::size_t count) {
    assert(count <= size());
    if (count == 0) {
        return Bytes();
    }
    Bytes out(storage_, storage_.get() + begin_, count);
    begin_ += count;
    return out;
}

BytesMut BytesMut::split_to_mut(std::size_t count) {
    assert(count <= size());
    BytesMut out;
    if (count == 0) {
        return out;
    }
    out.storage_ = storage_;
    out.begin_ = begin_;
    out.end_ = begin_ + count;
    // No spare room: anything appended must go to new storage, never into
    // bytes this buffer still holds.
    out.capacity_ = out.end_;
    begin_ += count;
    return out;
}

void BytesMut::truncate(std::size_t length) {
    if (length < size()) {
        end_ = begin_ + length;
    }
}

void BytesMut::advance(std::size_t count) {
    assert(count <= size());
    begin_ += count;
    if (begin_ == end_ && storage_.use_count() == 1) {
        begin_ = end_ = 0;
    }
}

void BytesMut::clear() {
    advance(size());
}

}  // namespace zun_common::bytes_codec
