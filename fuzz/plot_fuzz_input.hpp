#pragma once

// The input of the plot fuzz target, read field by field (little-endian, zeros once the bytes
// run out) and written the same way by the seed maker:
//
//   u8 width, u8 height              plot size codes
//   u8 flags                         PlotFlag bits; bounds follow as 4 x f64 when SetBounds
//   i8 wheel, u8 at_x, u8 at_y       wheel notches at a place in the frame (256ths)
//   i8 drag_x, i8 drag_y             a primary drag by that many points from there
//   u8 item count, then per item:
//     u8 kind (ItemKind), then
//       line:  u8 style (LineStyle bits), u8 width (8ths), u8 dash length - 1, f32 fill reference,
//              u16 count, u8 source: 0 count x (f64 x, f64 y); 1 f64 x0, dx, y0, dy: x = x0 + i dx,
//              y = y0 + dy on odd i (a zigzag)
//       vline: f64 x, u8 width (8ths);  hline: f64 y, u8 width (8ths)
//       image: f64 centre x, centre y, f32 width, height

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace plot_fuzz {

enum PlotFlag : std::uint8_t {
    SetBounds = 1,
    AutoX = 2,  // after the bounds: automatic range switches
    AutoY = 4,
    WithLegend = 8,
    LegendBottom = 16,
    Background = 32,
    IncludeZero = 64,
};

enum class ItemKind : std::uint8_t { Line, VLine, HLine, Image };

enum LineStyle : std::uint8_t {
    Dashed = 1,
    Filled = 2,
    Reversed = 4,  // the points in reverse order
    Shuffled = 8,  // the points in a scrambled order
    Keyed = 16,    // borrowed with a key, so that later frames draw what the first picked
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <class T>
    T read() {
        T value{};
        const std::size_t n = std::min(sizeof(T), bytes_.size() - pos_);
        std::memcpy(&value, bytes_.data() + pos_, n);
        pos_ += n;
        return value;
    }
    std::size_t left() const { return bytes_.size() - pos_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

class Writer {
  public:
    template <class T>
    Writer& put(T value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace plot_fuzz
