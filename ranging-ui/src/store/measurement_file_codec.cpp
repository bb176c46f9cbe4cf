/*
 * Encodes and decodes the measurement file: a varint count of timestamps, each as a seconds and a
 * nanoseconds varint, then a varint count of frames, each a varint length followed by its bytes.
 * Encoding runs through encode, which gathers output into pieces of about 64 KiB for a ByteSink;
 * encode_whole collects those pieces into one vector. Decoding walks the input with Reader, which
 * checks every varint and length against what is left, and yields frames as views into the input;
 * decode_measurement_file copies them into owning vectors. The vectors of the decoded index grow
 * in huge pages, and each reservation is bounded by the bytes left.
 */
#include "ranging_ui/store/measurement_file_codec.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "huge_pages.hpp"
#include "ranging_ui/store/recording_memory.hpp"

namespace ranging_ui::store {

namespace {

constexpr std::uint64_t nanos_per_sec = 1'000'000'000;
constexpr std::size_t max_reservation_bytes = std::size_t{1} << 20;

// A cursor over the input: pos_ never passes the end, and a read that would go past it fails with
// UnexpectedEnd instead.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - pos_; }

    // max_bytes: 10 for 64-bit values, 5 for 32-bit ones; last_max: the
    // largest value the last allowed byte may hold.
    std::expected<std::uint64_t, MeasurementFileError> varint(unsigned max_bytes, std::uint8_t last_max) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < max_bytes; ++i) {
            if (pos_ == bytes_.size()) {
                return std::unexpected(MeasurementFileError::UnexpectedEnd);
            }
            const std::uint8_t byte = bytes_[pos_++];
            // The last allowed byte must end the number and carry no bits beyond the type's width:
            // for u64 the tenth byte holds bit 63 alone, so at most 0x01; for u32 the fifth holds
            // bits 28 to 31, so at most 0x0F.
            if (i + 1 == max_bytes) {
                if (byte & 0x80) {
                    return std::unexpected(MeasurementFileError::VarintTooLong);
                }
                if (byte > last_max) {
                    return std::unexpected(MeasurementFileError::VarintTooLarge);
                }
            }
            // Groups of seven bits, lowest first: bytes 0xAC 0x02 give 0x2C | 2 << 7 = 300.
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        return std::unexpected(MeasurementFileError::VarintTooLong);  // not reached
    }

    std::expected<std::uint64_t, MeasurementFileError> u64() { return varint(10, 0x01); }
    std::expected<std::uint64_t, MeasurementFileError> u32() { return varint(5, 0x0F); }

    // Returns a view into the input, not a copy, and moves past it; len is compared as a 64-bit
    // value first, so the casts below cannot truncate it.
    std::expected<std::span<const std::uint8_t>, MeasurementFileError> take(std::uint64_t len) {
        if (len > remaining()) {
            return std::unexpected(MeasurementFileError::UnexpectedEnd);
        }
        const auto out = bytes_.subspan(pos_, static_cast<std::size_t>(len));
        pos_ += static_cast<std::size_t>(len);
        return out;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// A count larger than the bytes left cannot be honest (every element takes
// at least one byte): reserve nothing then, and never more than 1 MiB.
// The index of an hour takes several MB; its room is taken in huge pages,
// whose first writes fault once per 2 MiB instead of once per 4 KiB.
template <class T>
void reserve_for_count(std::vector<T>& v, std::uint64_t count, std::size_t bytes_left) {
    if (count > bytes_left) {
        return;
    }
    // A T of 16 bytes gets at most 65536 elements reserved here; any more come through append as
    // the loop runs.
    const std::uint64_t cap = max_reservation_bytes / sizeof(T);
    reserve_in_huge_pages(v, static_cast<std::size_t>(std::min(count, cap)));
}

// push_back, growing in huge pages past what was reserved.
template <class T>
void append(std::vector<T>& v, const T& value) {
    // Growth doubles the capacity with a floor of 64, so capacities run 64, 128, 256 and on.
    if (v.size() == v.capacity()) {
        reserve_in_huge_pages(v, std::max<std::size_t>(2 * v.size(), 64));
    }
    v.push_back(value);
}

}  // namespace

// Each byte carries seven bits, lowest first, with the high bit set on all but the last: 300
// becomes 0xAC 0x02, and any value below 128 is one byte.
void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

namespace {

// What a piece holds at most before it goes to the sink; a frame longer
// than that goes from where it lies.
constexpr std::size_t piece_bytes = std::size_t{64} << 10;

template <class Frame>
bool encode(std::span<const transport::FrameTimestamp> timestamps, std::span<const Frame> frames,
            const ByteSink& sink) {
    std::vector<std::uint8_t> piece;
    // The extra 32 bytes take the varints written after a size check has let the piece reach
    // piece_bytes.
    piece.reserve(piece_bytes + 32);
    // An empty piece is not handed to the sink; the piece is cleared even when the sink fails, but
    // encode then returns false at once.
    const auto flush = [&] {
        const bool written = piece.empty() || sink(piece);
        piece.clear();
        return written;
    };
    write_varint(piece, timestamps.size());
    for (const auto& t : timestamps) {
        if (piece.size() >= piece_bytes && !flush()) {
            return false;
        }
        write_varint(piece, t.seconds);
        write_varint(piece, t.nanoseconds);
    }
    write_varint(piece, frames.size());
    for (const auto& f : frames) {
        // The 10 bytes leave room for the length varint; a frame that would push the piece past
        // piece_bytes first sends what is buffered.
        if (piece.size() + 10 + f.size() > piece_bytes && !flush()) {
            return false;
        }
        write_varint(piece, f.size());
        // A 100 KiB frame takes two sink calls: the buffered piece ending with its length, then
        // the frame from its own memory.
        if (f.size() > piece_bytes) {
            if (!flush() || !sink(std::span<const std::uint8_t>(f.data(), f.size()))) {
                return false;
            }
        } else {
            piece.insert(piece.end(), f.begin(), f.end());
        }
    }
    // Sends the remainder; an empty remainder counts as written.
    return flush();
}

template <class Frame>
std::vector<std::uint8_t> encode_whole(std::span<const transport::FrameTimestamp> timestamps,
                                       std::span<const Frame> frames) {
    std::vector<std::uint8_t> out;
    // This sink never fails, so the result of encode is not needed.
    encode(timestamps, frames, [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
    return out;
}

}  // namespace

std::vector<std::uint8_t> encode_measurement_file(std::span<const transport::FrameTimestamp> timestamps,
                                                  std::span<const std::vector<std::uint8_t>> frames) {
    return encode_whole(timestamps, frames);
}

std::vector<std::uint8_t> encode_measurement_file(std::span<const transport::FrameTimestamp> timestamps,
                                                  std::span<const RecordedArray<std::uint8_t>> frames) {
    return encode_whole(timestamps, frames);
}

// Streams to the sink and returns false as soon as the sink reports a failure.
bool encode_measurement_file(std::span<const transport::FrameTimestamp> timestamps,
                             std::span<const RecordedArray<std::uint8_t>> frames, const ByteSink& sink) {
    return encode(timestamps, frames, sink);
}

std::expected<MeasurementFileView, MeasurementFileError> decode_measurement_file_view(
    std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    MeasurementFileView file;

    const auto n = in.u64();
    if (!n) {
        return std::unexpected(n.error());
    }
    // Bounded by what is left: a count of 2^60 in a short file reserves nothing, and the loop then
    // fails with UnexpectedEnd.
    reserve_for_count(file.timestamps, *n, in.remaining());
    for (std::uint64_t k = 0; k < *n; ++k) {
        const auto secs = in.u64();
        if (!secs) {
            return std::unexpected(secs.error());
        }
        const auto nanos = in.u32();
        if (!nanos) {
            return std::unexpected(nanos.error());
        }
        // Nanoseconds of a second or more move into the seconds: 2,500,000,000 ns adds 2 s and
        // keeps 500,000,000 ns.
        const std::uint64_t carry = *nanos / nanos_per_sec;
        // Checked before adding, because seconds plus the carry could wrap past the 64-bit
        // maximum.
        if (*secs > std::numeric_limits<std::uint64_t>::max() - carry) {
            return std::unexpected(MeasurementFileError::TimestampOverflow);
        }
        append(file.timestamps,
               transport::FrameTimestamp{*secs + carry, static_cast<std::uint32_t>(*nanos % nanos_per_sec)});
    }

    // The frame count is read on its own; nothing here requires it to match the number of
    // timestamps.
    const auto m = in.u64();
    if (!m) {
        return std::unexpected(m.error());
    }
    reserve_for_count(file.frames, *m, in.remaining());
    for (std::uint64_t k = 0; k < *m; ++k) {
        const auto len = in.u64();
        if (!len) {
            return std::unexpected(len.error());
        }
        // The frame is a view into bytes, so the view is only valid while the caller keeps those
        // bytes alive.
        const auto frame = in.take(*len);
        if (!frame) {
            return std::unexpected(frame.error());
        }
        append(file.frames, *frame);
    }
    // Any bytes after the last frame are not read.
    return file;
}

std::expected<MeasurementFile, MeasurementFileError> decode_measurement_file(
    std::span<const std::uint8_t> bytes) {
    auto view = decode_measurement_file_view(bytes);
    if (!view) {
        return std::unexpected(view.error());
    }
    MeasurementFile file;
    // Copied into owning vectors so that the result no longer depends on the input bytes.
    file.timestamps.assign(view->timestamps.begin(), view->timestamps.end());
    file.frames.reserve(view->frames.size());
    for (const auto frame : view->frames) {
        file.frames.emplace_back(frame.begin(), frame.end());
    }
    return file;
}

}  // namespace ranging_ui::store
