#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ranging_ui/widgets/color.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"

namespace ranging_ui::ui {

// The pixels of the SAR image, one column of 1024 per measurement, kept in
// blocks that are never moved or copied once taken: the image of a long
// recording grows without a pause for copying what it holds. The blocks
// grow from small ones, so that a short recording stays small, up to a
// huge page, which backs each of the large ones; room reserved ahead comes
// as one block. They come from operator new, so whatever counts the heap
// sees them.
class SarColumns {
  public:
    static constexpr std::size_t column_height = vesk::cir_bin_count;
    using Column = std::span<const widgets::Color, column_height>;
    using Room = std::span<widgets::Color, column_height>;

    SarColumns() = default;
    SarColumns(const SarColumns& other);
    SarColumns(SarColumns&& other) noexcept;
    SarColumns& operator=(SarColumns other) noexcept;
    ~SarColumns();

    std::size_t columns() const { return columns_; }
    // Pixels held, and pixels there is room for without taking a block.
    std::size_t size() const { return columns_ * column_height; }
    std::size_t capacity() const { return room_ * column_height; }

    Column column(std::size_t i) const;
    // Pixel k of the image: pixel k mod 1024 of column k / 1024.
    const widgets::Color& operator[](std::size_t k) const {
        return column(k / column_height)[k % column_height];
    }

    // The room of one more column, whose pixels are to be written whole:
    // they hold no value yet.
    Room append();

    // Warms (warm_cache) the room of the next column, when it is taken.
    void warm_next() const;

    class Ahead;
    // The room of the columns reserved after those held, to be written on
    // other threads while this one appends the columns before them: it
    // stays where it is while no block is taken (append takes none while
    // there is room).
    Ahead ahead() const;

    // Room for this many more columns, in one block. With more than one
    // thread, its pages are written first on that many threads (see
    // write_pages_first).
    void reserve(std::size_t more_columns, std::size_t threads = 1);

    friend bool operator==(const SarColumns& a, const SarColumns& b);

  private:
    struct Block {
        widgets::Color* pixels;
        std::size_t first_column;
        std::size_t columns;

        std::size_t end_column() const { return first_column + columns; }
        widgets::Color* at(std::size_t column) const {
            return pixels + (column - first_column) * column_height;
        }
    };

    // The block holding `column`, among blocks in column order.
    static const Block& block_of(const std::vector<Block>& blocks, std::size_t column);
    // The index of the block the next column goes to, once it has room.
    std::size_t block_of_next() const;
    void add_block(std::size_t columns);

    std::vector<Block> blocks_;  // in column order
    std::size_t filling_ = 0;    // the block the next column goes to
    std::size_t columns_ = 0;
    std::size_t room_ = 0;  // columns of all blocks
};

class SarColumns::Ahead {
  public:
    // Column columns() + i of the image it was taken of, i below the room
    // reserved then.
    Room operator[](std::size_t i) const;

  private:
    friend class SarColumns;
    std::vector<Block> blocks_;  // those with room, their first column counted from the first column ahead
};

}  // namespace ranging_ui::ui
