#include "ranging_ui/ui/cobs_decode.hpp"

#include <algorithm>

namespace ranging_ui::ui {

std::optional<std::size_t> cobs_decode_in_place(std::span<std::uint8_t> frame) {
    const std::size_t end =
        static_cast<std::size_t>(std::find(frame.begin(), frame.end(), 0) - frame.begin());
    std::size_t read = 0;
    std::size_t write = 0;
    while (read < end) {
        const std::size_t code = frame[read];
        if (code != 1 && read + code > end) {
            return std::nullopt;
        }
        ++read;
        // The write position never passes the read position, so the copy
        // moves bytes forward within the buffer.
        for (std::size_t i = 1; i < code; ++i) {
            frame[write++] = frame[read++];
        }
        if (code != 0xFF && read < end) {
            frame[write++] = 0;
        }
    }
    return write;
}

}  // namespace ranging_ui::ui
