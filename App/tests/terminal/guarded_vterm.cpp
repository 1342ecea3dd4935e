// Linked into the terminal tests and the terminal fuzz target: every emulator
// they create takes its memory from here, each block ending against a page
// that cannot be touched and starting after a canary. libvterm is built
// without the sanitizers, so an access past its own blocks would otherwise go
// unseen; here it stops the program where it happens (past the end) or when
// the block is freed (before the start).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vterm.h>

namespace {

constexpr std::size_t kCanary = 16;
constexpr unsigned char kCanaryByte = 0xA5;

struct Header {
    void* mapping;
    std::size_t length;
};

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* guardedMalloc(std::size_t size, void*) {
    const std::size_t page = pageSize();
    const std::size_t front = sizeof(Header) + kCanary;
    const std::size_t pages = (size + front + page - 1) / page;
    const std::size_t length = (pages + 1) * page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto* base = static_cast<unsigned char*>(mapping);
    if (mprotect(base + pages * page, page, PROT_NONE) != 0) std::abort();
    // The block ends at most an alignment short of the guard page.
    auto* block = base + pages * page - size;
    block -= reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t);
    std::memset(block - kCanary, kCanaryByte, kCanary);
    auto* header = reinterpret_cast<Header*>(block - kCanary - sizeof(Header));
    header->mapping = mapping;
    header->length = length;
    return block;  // mmap's pages are zero, as libvterm expects
}

void guardedFree(void* pointer, void*) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer);
    for (std::size_t i = 0; i < kCanary; ++i) {
        if ((block - kCanary)[i] != kCanaryByte) {
            std::fprintf(stderr, "libvterm wrote before the start of a block of its own\n");
            std::abort();
        }
    }
    const auto* header = reinterpret_cast<const Header*>(block - kCanary - sizeof(Header));
    munmap(header->mapping, header->length);
}

VTermAllocatorFunctions guardedAllocator = {&guardedMalloc, &guardedFree};

}  // namespace

extern "C" VTerm* vterm_new(int rows, int cols) { return vterm_new_with_allocator(rows, cols, &guardedAllocator, nullptr); }
