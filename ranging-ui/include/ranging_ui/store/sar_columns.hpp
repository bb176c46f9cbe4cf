#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ranging_ui/common/color.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"

namespace ranging_ui::store {

// The pixels of the SAR image, one column of 1024 per measurement. Each
// column lives in the memory of its recording, where it was written, and
// never moves: the image of a long recording grows without a pause for
// copying what it holds. Holds no pixels itself, only where they are.
class SarColumns {
  public:
    static constexpr std::size_t column_height = vesk::cir_bin_count;
    using Column = std::span<const Color, column_height>;

    std::size_t columns() const { return columns_.size(); }
    // Pixels held.
    std::size_t size() const { return columns_.size() * column_height; }

    Column column(std::size_t i) const { return Column(columns_.at(i), column_height); }
    // Pixel k of the image: pixel k mod 1024 of column k / 1024.
    const Color& operator[](std::size_t k) const { return column(k / column_height)[k % column_height]; }

    // Room for this many columns in all, so that appending them cannot fail.
    void reserve(std::size_t columns);
    // Adds a column written already, which must stay where it is while the
    // image lives. Cannot fail while there is room reserved.
    void append(const Color* column) { columns_.push_back(column); }

    friend bool operator==(const SarColumns& a, const SarColumns& b);

  private:
    std::vector<const Color*> columns_;
};

}  // namespace ranging_ui::store
