/*
 * Keeps a SAR image as pixel columns of a fixed height in separately allocated blocks. Each block
 * covers consecutive column indices, starting where the room before it ended. append hands out the
 * next column's memory and adds a block once all the room is taken. Blocks start at 16 columns and
 * double up to one huge page, and those that size allows are aligned and advised for huge pages.
 * column looks up a block by binary search, reserve claims room ahead of time, and ahead exposes
 * the unfilled room so it can be written before it is appended.
 */
#include "ranging_ui/ui/sar_columns.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "ranging_ui/ui/recording_memory.hpp"
#include "vesk/invariant.hpp"

namespace ranging_ui::ui {

namespace {

using widgets::Color;

constexpr std::size_t column_bytes = SarColumns::column_height * sizeof(Color);
constexpr std::size_t huge_page = std::size_t{2} << 20;

// 16 columns (64 KiB) first, twice as many in each next block, up to one
// huge page: the most room a recording holds unused.
constexpr std::size_t first_block_columns = 16;
// Integer division: whatever of the huge page is too small for a whole column is left out of a
// block.
constexpr std::size_t largest_block_columns = huge_page / column_bytes;

// Huge pages need blocks that start on a huge-page boundary.
std::align_val_t alignment_of_block(std::size_t columns) {
    // Decided by size alone, so that the delete in the destructor passes the same alignment the
    // block was allocated with.
    return std::align_val_t{columns * column_bytes >= huge_page ? huge_page
                                                                : __STDCPP_DEFAULT_NEW_ALIGNMENT__};
}

}  // namespace

// Copies only the filled columns, into one block reserved for them; the source's free room and
// block layout are not carried over, and an empty source gives a store with no block.
SarColumns::SarColumns(const SarColumns& other) {
    reserve(other.columns_);
    for (std::size_t i = 0; i < other.columns_; ++i) {
        const Column from = other.column(i);
        std::memcpy(append().data(), from.data(), from.size_bytes());
    }
}

// The source is left with no blocks and zero counts, so its destructor frees nothing.
SarColumns::SarColumns(SarColumns&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})),
      filling_(std::exchange(other.filling_, 0)),
      columns_(std::exchange(other.columns_, 0)),
      room_(std::exchange(other.room_, 0)) {}

// Taking the argument by value serves both copy and move assignment; the old blocks leave with
// other and are freed by its destructor.
SarColumns& SarColumns::operator=(SarColumns other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(filling_, other.filling_);
    std::swap(columns_, other.columns_);
    std::swap(room_, other.room_);
    return *this;
}

SarColumns::~SarColumns() {
    for (const Block& b : blocks_) {
        ::operator delete(b.pixels, b.columns * column_bytes, alignment_of_block(b.columns));
    }
}

// Blocks are in ascending first_column order, because each new one starts at the previous room.
// upper_bound finds the first block that starts after column, so the block before it holds column.
const SarColumns::Block& SarColumns::block_of(const std::vector<Block>& blocks, std::size_t column) {
    const auto after =
        std::upper_bound(blocks.begin(), blocks.end(), column,
                         [](std::size_t c, const Block& block) { return c < block.first_column; });
    VESK_ASSERT(after != blocks.begin() && column < (after - 1)->end_column(), "a column of the blocks");
    return *(after - 1);
}

// Requires columns_ below room_, so that some block holds the next column; append and warm_next
// ensure this before calling.
std::size_t SarColumns::block_of_next() const {
    std::size_t f = filling_;
    // Skips blocks whose columns are all taken; after a reserve, more than one block can lie
    // between filling_ and the next column.
    while (columns_ >= blocks_[f].end_column()) {
        ++f;
    }
    return f;
}

SarColumns::Column SarColumns::column(std::size_t i) const {
    VESK_ASSERT(i < columns_, "a column of the image");
    // The block being filled first: the plots read the newest columns.
    const Block& b = i >= blocks_[filling_].first_column ? blocks_[filling_] : block_of(blocks_, i);
    return Column(b.at(i), column_height);
}

SarColumns::Room SarColumns::append() {
    // The first block has 16 columns, and each later one has twice the last block's columns,
    // capped at largest_block_columns: 16, 32, 64, and so on.
    if (columns_ == room_) {
        const std::size_t grown = blocks_.empty()
                                      ? first_block_columns
                                      : std::min(blocks_.back().columns * 2, largest_block_columns);
        add_block(grown);
    }
    // columns_ is the index of the column handed out, because it is read before the increment.
    filling_ = block_of_next();
    const Room room(blocks_[filling_].at(columns_), column_height);
    ++columns_;
    return room;
}

void SarColumns::warm_next() const {
    if (columns_ == room_) {
        return;  // its block is not taken yet
    }
    warm_cache(blocks_[block_of_next()].at(columns_), column_bytes);
}

// Each block with unused room is cut down to its unfilled columns and renumbered from the next
// column to be appended. For example, with columns_ at 20, a block of columns 16 to 47 starts 4
// columns in and covers indices 0 to 27.
SarColumns::Ahead SarColumns::ahead() const {
    Ahead a;
    for (const Block& b : blocks_) {
        if (b.end_column() > columns_) {
            const std::size_t skipped = columns_ > b.first_column ? columns_ - b.first_column : 0;
            a.blocks_.push_back(Block{b.pixels + skipped * column_height, b.first_column + skipped - columns_,
                                      b.columns - skipped});
        }
    }
    return a;
}

// i counts from the next column to be appended and must lie in the room already added, as block_of
// asserts.
SarColumns::Room SarColumns::Ahead::operator[](std::size_t i) const {
    return Room(block_of(blocks_, i).at(i), column_height);
}

void SarColumns::reserve(std::size_t more_columns, std::size_t threads) {
    // When the free room already holds more_columns, nothing is added. Otherwise one block of
    // exactly the shortfall is added, outside the doubling sizes: 100 more with 10 free adds 90.
    if (more_columns <= room_ - columns_) {
        return;
    }
    const std::size_t columns = more_columns - (room_ - columns_);
    add_block(columns);
    // With several threads, every page of the new block is written once in parallel shares before
    // any column uses it.
    if (threads > 1) {
        write_pages_first(std::as_writable_bytes(std::span(blocks_.back().pixels, columns * column_height)),
                          threads);
    }
}

void SarColumns::add_block(std::size_t columns) {
    const std::size_t bytes = columns * column_bytes;
    auto* pixels = static_cast<Color*>(::operator new(bytes, alignment_of_block(columns)));
    try {
        // When push_back throws, the new memory is freed and the exception rethrown; room_ has not
        // been changed yet, so the counts stay as they were.
        blocks_.push_back(Block{pixels, room_, columns});
    } catch (...) {
        ::operator delete(pixels, bytes, alignment_of_block(columns));
        throw;
    }
    advise_huge_pages(pixels, bytes);
    room_ += columns;
}

// Only the filled columns are compared, so block layout and free room do not count, and a copy
// equals its source.
bool operator==(const SarColumns& a, const SarColumns& b) {
    if (a.columns_ != b.columns_) {
        return false;
    }
    for (std::size_t i = 0; i < a.columns_; ++i) {
        if (!std::ranges::equal(a.column(i), b.column(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace ranging_ui::ui
