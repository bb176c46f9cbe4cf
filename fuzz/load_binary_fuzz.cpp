// A binary measurement file through "Load binary": decoding and the replay of
// its frames. Whatever the counts in the file claim, the store holds at most
// as many measurements as the file holds frames.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/store_file_actions.hpp"

namespace {

std::filesystem::path file_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    file_path = dir / ("orvalet-load-binary-fuzz-" + std::to_string(::getpid()) + ".bin");
    std::atexit([] { std::remove(file_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = ranging_ui::store::decode_measurement_file(std::span(data, size));
    if (decoded) {
        // Every stored frame took at least its length byte.
        fuzz_support::check(decoded->frames.size() <= size && decoded->timestamps.size() <= size);
    }

    std::FILE* f = std::fopen(file_path.c_str(), "wb");
    fuzz_support::check(f != nullptr);
    fuzz_support::check(size == 0 || std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    ranging_ui::store::MeasurementData store(-0.5f, -5.0f);
    const auto loaded = ranging_ui::store::load_binary(store, file_path, -0.5f, -5.0f);
    const std::size_t n = store.timestamps().size();
    fuzz_support::check(loaded.has_value() == decoded.has_value() && (decoded || n == 0));
    if (decoded) {
        fuzz_support::check(n <= std::min(decoded->timestamps.size(), decoded->frames.size()));
    }
    fuzz_support::check(store.raw_frames().size() == n && store.raw_distances().size() == n &&
                        store.median_distances().size() == n && store.cir_history().size() == n);
    fuzz_support::check((store.sar() != nullptr) == (n != 0));
    fuzz_support::check(!store.sar() || store.sar()->pixels.size() == n * store.sar()->height);
    return 0;
}
