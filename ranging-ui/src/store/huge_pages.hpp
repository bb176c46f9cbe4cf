#pragma once

// The store's own use of huge pages, for the arrays of a recording; not part
// of its interface.
//
// On some machines every first write to an ordinary 4 KiB page costs a slow
// fault, and a recording writes about 14 KB of fresh memory per measurement;
// huge pages, where the system offers them, take one fault per 2 MiB instead.

#include <cstddef>
#include <iterator>
#include <memory_resource>
#include <vector>

namespace ranging_ui::store {

// Asks the system to back the whole huge pages of [data, data + bytes)
// with huge pages from their first writes on; does nothing where the
// system has no such request.
void advise_huge_pages(void* data, std::size_t bytes);

// Memory from operator new (so whatever counts the heap sees it), where
// every request of a huge page or more starts on a huge page and is
// advised to be backed by huge pages.
std::pmr::memory_resource& huge_page_memory();

// Room for `n` elements, asked for in huge pages before the elements held
// are moved into it.
template <class T, class Allocator>
void reserve_in_huge_pages(std::vector<T, Allocator>& v, std::size_t n) {
    if (n <= v.capacity()) {
        return;
    }
    std::vector<T, Allocator> room(v.get_allocator());
    room.reserve(n);
    advise_huge_pages(room.data(), n * sizeof(T));
    room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(room);
}

}  // namespace ranging_ui::store
