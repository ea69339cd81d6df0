#include "AllocationCounter.h"

#include <csignal>
#include <cstdlib>
#include <malloc.h>

#if CONTORIX_COUNT_ALLOCATIONS

// glibc's own entry points, which the replacements below forward to.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    // Initial-exec TLS in the executable: reading it never allocates.
    thread_local std::size_t allocations = 0;
    thread_local int counting = 0;

    // Set CONTORIX_TRAP_ALLOCATIONS=1 and run under a debugger to stop at a counted allocation.
    const bool trapAllocations = std::getenv ("CONTORIX_TRAP_ALLOCATIONS") != nullptr;

    inline void count() noexcept
    {
        if (counting > 0)
        {
            ++allocations;

            if (trapAllocations)
                std::raise (SIGTRAP);
        }
    }
}

// The executable's definitions take precedence over libc's for the whole process, including
// libstdc++'s operator new and plug-ins loaded later.
extern "C"
{
    void* malloc (size_t size)
    {
        count();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        count();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        count();
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        count();
        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return 12; // ENOMEM

        *result = p;
        return 0;
    }

    void free (void* p)
    {
        __libc_free (p);
    }
}

#else

namespace
{
    thread_local std::size_t allocations = 0;
    thread_local int counting = 0;
}

#endif

bool ScopedAllocationCount::isAvailable() noexcept
{
    return CONTORIX_COUNT_ALLOCATIONS != 0;
}

ScopedAllocationCount::ScopedAllocationCount() noexcept : start (allocations)
{
    ++counting;
}

ScopedAllocationCount::~ScopedAllocationCount() noexcept
{
    --counting;
}

std::size_t ScopedAllocationCount::get() const noexcept
{
    return allocations - start;
}
