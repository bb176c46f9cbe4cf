// The only platform-specific part of the recording's memory: asking for
// huge pages. Linux backs an advised region with 2 MiB pages from its first
// writes on (transparent huge pages in the "madvise" or "always" mode);
// elsewhere the advice is left out and the memory keeps its ordinary pages.
#include "huge_pages.hpp"

#ifdef __linux__
#include <sys/mman.h>

#include <cstdint>
#endif

namespace ranging_ui::store {

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole huge pages only: the system uses them only there, and advice on
    // part of a page would reach memory that is not ours.
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge_page - 1);
    if (end > begin) {
        // Only a hint: where it fails the pages stay ordinary ones.
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace ranging_ui::store
