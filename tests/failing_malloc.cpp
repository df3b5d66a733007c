// Preloaded into a dynamically linked program, makes every allocation fail,
// as on a machine out of memory: the C library then has no buffer for a
// stream unless the program brought its own.

#include <cerrno>
#include <cstddef>
#include <cstdlib>

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,cppcoreguidelines-no-malloc)
extern "C" {

void *malloc(std::size_t /*size*/) {
    errno = ENOMEM;
    return nullptr;
}

void *calloc(std::size_t /*count*/, std::size_t /*size*/) {
    errno = ENOMEM;
    return nullptr;
}

void *realloc(void * /*pointer*/, std::size_t /*size*/) {
    errno = ENOMEM;
    return nullptr;
}

int posix_memalign(void ** /*pointer*/, std::size_t /*alignment*/, std::size_t /*size*/) {
    return ENOMEM;
}

void *aligned_alloc(std::size_t /*alignment*/, std::size_t /*size*/) {
    errno = ENOMEM;
    return nullptr;
}

void *memalign(std::size_t /*alignment*/, std::size_t /*size*/) {
    errno = ENOMEM;
    return nullptr;
}

// Nothing was handed out here; what the loader allocated before is its own.
void free(void * /*pointer*/) {}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name,cppcoreguidelines-no-malloc)
