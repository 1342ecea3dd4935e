#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zun_common::bytes_codec {

// An immutable run of bytes that shares its storage with the buffer it was
// split from, so a frame leaves the read buffer without its payload being copied.
class Bytes {
public:
    Bytes() = default;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    std::string_view as_string_view() const {
        return {reinterpret_cast<const char*>(data_), size_};
    }

    // Takes the vector's buffer over without copying it.
    static Bytes from_vector(std::vector<std::uint8_t>&& bytes);
    // `length` bytes from `offset` on, sharing this storage; both must lie inside.
    Bytes slice(std::size_t offset, std::size_t length) const;

private:
    friend class BytesMut;
    Bytes(std::shared_ptr<std::uint8_t[]> storage, const std::uint8_t* data, std::size_t size)
        : storage_(std::move(storage)), data_(data), size_(size) {}

    std::shared_ptr<std::uint8_t[]> storage_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// A growable byte buffer: bytes are appended at the back and consumed or split
// off at the front. Split-off `Bytes` keep the old storage alive; the buffer
// never writes into bytes it has handed out, and moves its unconsumed tail to
// new storage only when it must grow while earlier frames are still held.
class BytesMut {
public:
    BytesMut() = default;
    explicit BytesMut(std::size_t capacity);

    BytesMut(BytesMut&&) noexcept = default;
    BytesMut& operator=(BytesMut&&) noexcept = default;
    BytesMut(const BytesMut&) = delete;
    BytesMut& operator=(const BytesMut&) = delete;

    std::uint8_t* data() { return storage_.get() + begin_; }
    const std::uint8_t* data() const { return storage_.get() + begin_; }
    std::size_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    std::span<const std::uint8_t> span() const { return {data(), size()}; }
    std::string_view as_string_view() const {
        return {reinterpret_cast<const char*>(data()), size()};
    }
    // Room from the front of the unconsumed bytes to the end of the storage.
    std::size_t capacity() const { return capacity_ - begin_; }
    // Room behind the last byte, writable without growing.
    std::size_t spare_capacity() const { return capacity_ - end_; }

    // Makes at least `additional` bytes of spare capacity.
    void reserve(std::size_t additional);
    void extend(std::span<const std::uint8_t> bytes);
    void extend(std::string_view text);

    // The spare room, for a read to fill; `commit` then counts what it wrote.
    std::span<std::uint8_t> spare() { return {storage_.get() + end_, capacity_ - end_}; }
    void commit(std::size_t written);

    // Removes the first `count` bytes and hands them out without copying.
    Bytes split_to(std::size_t count);
    // The same as a writable buffer of its own: it shares the storage but can
    // write only inside the bytes it took, and grows into new storage.
    BytesMut split_to_mut(std::size_t count);
    // Keeps the first `length` bytes and drops the rest.
    void truncate(std::size_t length);
    // Drops the first `count` bytes.
    void advance(std::size_t count);
    void clear();

private:
    std::shared_ptr<std::uint8_t[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace zun_common::bytes_codec
