/*
 * Counts each request made through the replaced operator new forms, which all go through
 * counted_malloc, and pairs them with deletes that call free.
 */
#include "bench/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};

void* counted_malloc(std::size_t size) noexcept
{
    // Counted before malloc runs, so a failed request counts too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which allocate would take for a failure and throw.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size)
{
    if (void* block = counted_malloc(size))
        return block;
    throw std::bad_alloc();
}

}  // namespace

// The count is never reset; callers subtract two readings.
std::uint64_t heap_allocations()
{
    return allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_malloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_malloc(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
