#pragma once

// Device frames and log capture for the application tests.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "synthetic/synthetic_recording.hpp"
#include "vesk/cobs.hpp"

namespace ranging_ui::testing {

// The decoded frame of one synthetic two-way spectrum at `distance_m`.
inline std::vector<std::uint8_t> spectrum_message(double distance_m, std::uint32_t id) {
    synthetic::RecordingOptions options;
    options.noise = 0.0;
    std::mt19937 rng(id);
    return synthetic::spectrum_frame(synthetic::synthetic_spectrum(distance_m, id, options, rng));
}

// As the device sends it: COBS and the zero delimiter.
inline std::vector<std::uint8_t> device_bytes(const std::vector<std::uint8_t>& message) {
    auto bytes = vesk::cobs_encode(message);
    bytes.push_back(0x00);
    return bytes;
}

// Keeps what the logger "ranging_ui::ui" writes while it lives.
class UiLogCapture {
  public:
    UiLogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        spdlog::drop("ranging_ui::ui");
        auto logger = std::make_shared<spdlog::logger>("ranging_ui::ui", sink_);
        logger->set_pattern("%l %v");
        spdlog::register_logger(logger);
    }
    ~UiLogCapture() { spdlog::drop("ranging_ui::ui"); }
    UiLogCapture(const UiLogCapture&) = delete;
    UiLogCapture& operator=(const UiLogCapture&) = delete;

    std::vector<std::string> lines() const { return sink_->last_formatted(); }

  private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace ranging_ui::testing
