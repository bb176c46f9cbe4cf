/*
 * Reserves room for SAR image columns through reserve_in_huge_pages, and compares two column
 * stores column by column.
 */
#include "ranging_ui/store/sar_columns.hpp"

#include <algorithm>

#include "huge_pages.hpp"

namespace ranging_ui::store {

void SarColumns::reserve(std::size_t columns) {
    reserve_in_huge_pages(columns_, columns);
}

// Unequal column counts return false before any pixel is read.
bool operator==(const SarColumns& a, const SarColumns& b) {
    if (a.columns() != b.columns()) {
        return false;
    }
    for (std::size_t i = 0; i < a.columns(); ++i) {
        if (!std::ranges::equal(a.column(i), b.column(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace ranging_ui::store
