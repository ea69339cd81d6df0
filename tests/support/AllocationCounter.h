#pragma once

#include <cstddef>

/**
    Counts heap allocations (malloc, calloc, realloc, aligned allocation and every operator new,
    since they all end in malloc) made by the calling thread while a ScopedAllocationCount is alive.
    Works for code in shared objects loaded into the process too, such as a plug-in under test.
*/
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    /** False in sanitizer builds, whose runtimes own malloc: tests that count then skip. */
    static bool isAvailable() noexcept;

    /** Allocations on this thread since construction. */
    std::size_t get() const noexcept;

private:
    std::size_t start;
};
