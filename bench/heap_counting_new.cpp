// The program's allocation functions, counting what the measuring thread holds (host_usage.h):
// each block carries its size and its counting window's tag in a header of the default new
// alignment, so that a release finds what it takes off. Linked into qz_bench only.
#include "bench/host_usage.h"

#include <cstdlib>
#include <new>

namespace {

struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) BlockHeader {
    uint64_t bytes;
    uint32_t tag;
};

void* Allocate(std::size_t bytes) noexcept {
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (bytes == 0 ? 1 : bytes)));
    if (header == nullptr) {
        return nullptr;
    }
    header->bytes = bytes;
    header->tag = qz::bench::heap_counting::Allocated(bytes);
    return header + 1;
}

void Release(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    qz::bench::heap_counting::Released(header->bytes, header->tag);
    std::free(header);
}

void* AllocateOrThrow(std::size_t bytes) {
    void* block = Allocate(bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

[[maybe_unused]] const bool kEnabled = (qz::bench::heap_counting::Enable(), true);

}  // namespace

void* operator new(std::size_t bytes) {
    return AllocateOrThrow(bytes);
}
void* operator new[](std::size_t bytes) {
    return AllocateOrThrow(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return Allocate(bytes);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
