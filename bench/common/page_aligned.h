#pragma once

// Byte buffers that start on a page boundary, for the copy baselines.
//
// glibc copies 4 to 64 KiB with `rep movsb`, which on some processors runs
// many times slower when the destination starts just past the source within
// a page, and two vectors come out of the allocator that way by chance. With
// both buffers on page boundaries a memcpy baseline measures the copy, not
// the placement. scripts/run-benchmarks.sh runs every program that has such
// a baseline a second time with that path turned off
// (GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2000000), so that its
// ratios mean the same on every machine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace kestrova::bench {

class PageAlignedBytes {
public:
    explicit PageAlignedBytes(std::size_t size, std::uint8_t fill = 0)
        : size_(size), data_(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, rounded(size)))) {
        std::memset(data_.get(), fill, size);
    }

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

private:
    static constexpr std::size_t kPage = 4096;
    static std::size_t rounded(std::size_t n) { return (std::max<std::size_t>(n, 1) + kPage - 1) / kPage * kPage; }
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    std::size_t size_;
    std::unique_ptr<std::uint8_t, Free> data_;
};

}  // namespace kestrova::bench
