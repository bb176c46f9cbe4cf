// "Store CSV", "Store binary" and "Load binary".
#include "ranging_ui/ui/store_file_actions.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ranging_ui::ui {

namespace {

FileActionResult failed(FileActionError error) {
    return std::unexpected(std::move(error));
}

// The workers analyse batches of frames; each may run this many batches
// ahead of the recording, so at most workers × this × frames_per_batch
// analyses are held at once.
constexpr std::size_t frames_per_batch = 16;
constexpr std::size_t batches_ahead_per_worker = 2;
// Below this many frames per worker a thread costs more than it spares.
constexpr std::size_t min_frames_per_worker = 64;

std::size_t accepted_among(std::span<const std::vector<std::uint8_t>> frames) {
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [](const auto& f) { return holds_spectrum(f); }));
}

// The plain replay: each frame analysed and recorded before the next.
void replay_in_turn(MeasurementData& data, std::span<const transport::FrameTimestamp> timestamps,
                    std::span<std::vector<std::uint8_t>> frames) {
    data.reserve(accepted_among(frames));
    for (std::size_t k = 0; k < frames.size(); ++k) {
        (void)data.process_measurement(timestamps[k], std::move(frames[k]));
    }
}

// Waits until `value` holds at least `least`.
void wait_until_reaches(const std::atomic<std::size_t>& value, std::size_t least) {
    for (std::size_t v = value.load(); v < least; v = value.load()) {
        value.wait(v);
    }
}

// Workers take batches of frames in file order, each analysing with a flow
// of its own, into a ring of analyses; this thread records the batches in
// file order as they are done. A worker waits before a batch while the
// batch a ring before it is not recorded yet. First the workers count, in
// shares, the frames to reserve for.
void replay_in_parallel(MeasurementData& data, std::span<const transport::FrameTimestamp> timestamps,
                        std::span<std::vector<std::uint8_t>> frames, std::size_t workers) {
    const std::size_t count = frames.size();
    const std::size_t batches = (count + frames_per_batch - 1) / frames_per_batch;
    const std::size_t ring = workers * batches_ahead_per_worker;  // in batches
    std::vector<std::optional<vesk::Result<FrameAnalysis>>> analyses(ring * frames_per_batch);
    // done[b % ring] is b + 1 once batch b is analysed.
    std::vector<std::atomic<std::size_t>> done(ring);
    std::atomic<std::size_t> next_share{0};
    std::atomic<std::size_t> counted_shares{0};
    std::atomic<std::size_t> accepted{0};
    std::atomic<std::size_t> next_batch{0};
    std::atomic<std::size_t> recorded_batches{0};
    const StoreFlow settings = data.flow();

    const auto work = [&] {
        for (std::size_t s = next_share++; s < workers; s = next_share++) {
            const std::size_t begin = count * s / workers;
            accepted += accepted_among(frames.subspan(begin, count * (s + 1) / workers - begin));
            if (++counted_shares == workers) {
                counted_shares.notify_all();
            }
        }
        StoreFlow flow = settings;
        for (std::size_t b = next_batch++; b < batches; b = next_batch++) {
            if (b >= ring) {
                wait_until_reaches(recorded_batches, b - ring + 1);
            }
            const std::size_t end = std::min(count, (b + 1) * frames_per_batch);
            for (std::size_t k = b * frames_per_batch; k < end; ++k) {
                analyses[k % analyses.size()] = analyse_frame(flow, frames[k]);
            }
            done[b % ring] = b + 1;
            done[b % ring].notify_all();
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    try {
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // The threads that did start do all the work.
        if (threads.empty()) {
            replay_in_turn(data, timestamps, frames);
            return;
        }
    }
    // However this thread leaves (a failed allocation while recording), the
    // workers stop instead of waiting for it, and are joined.
    struct StopWorkers {
        std::atomic<std::size_t>& next_batch;
        std::atomic<std::size_t>& recorded_batches;
        std::size_t batches;
        ~StopWorkers() {
            next_batch = batches;
            recorded_batches = batches;
            recorded_batches.notify_all();
        }
    } stop{next_batch, recorded_batches, batches};

    wait_until_reaches(counted_shares, workers);
    data.reserve(accepted.load());
    for (std::size_t b = 0; b < batches; ++b) {
        wait_until_reaches(done[b % ring], b + 1);
        const std::size_t end = std::min(count, (b + 1) * frames_per_batch);
        for (std::size_t k = b * frames_per_batch; k < end; ++k) {
            auto& analysis = analyses[k % analyses.size()];
            if (*analysis) {
                data.record(timestamps[k], std::move(frames[k]), std::move(**analysis));
            }
            analysis.reset();
        }
        recorded_batches = b + 1;
        recorded_batches.notify_all();
    }
}

// Every frame through the store's own path, recorded in file order.
void replay(MeasurementData& data, MeasurementFile& file, std::size_t workers) {
    const std::size_t count = std::min(file.timestamps.size(), file.frames.size());
    const std::span frames = std::span(file.frames).first(count);
    workers = std::min(workers, count / min_frames_per_worker);
    if (workers <= 1) {
        replay_in_turn(data, file.timestamps, frames);
    } else {
        replay_in_parallel(data, file.timestamps, frames, workers);
    }
}

}  // namespace

std::size_t default_replay_workers() {
    return std::max(1u, std::thread::hardware_concurrency());
}

FileActionResult store_csv(const MeasurementData& data, const std::filesystem::path& chosen) {
    auto name = stored_file_name(chosen, data.start_time());
    if (auto written = write_csv_file(name, data.timestamps(), data.raw_distances()); !written) {
        return failed({written.error(), std::move(name)});
    }
    return {};
}

FileActionResult store_binary(const MeasurementData& data, const std::filesystem::path& chosen) {
    auto name = stored_file_name(chosen, data.start_time());
    const auto bytes = encode_measurement_file(data.timestamps(), data.raw_frames());
    if (auto written = write_whole_file(name, bytes); !written) {
        return failed({written.error(), std::move(name)});
    }
    return {};
}

FileActionResult load_binary(MeasurementData& data, const std::filesystem::path& chosen,
                             float distance_offset_m, float lower_boundary_m, std::size_t workers) {
    auto bytes = read_whole_file(chosen);
    if (!bytes) {
        return failed({bytes.error(), chosen});
    }
    data = MeasurementData(distance_offset_m, lower_boundary_m);
    auto file = decode_measurement_file(*bytes);
    *bytes = std::vector<std::uint8_t>();  // freed: only the decoded frames are kept
    if (!file) {
        return failed({file.error(), chosen});
    }
    replay(data, *file, workers);
    return {};
}

}  // namespace ranging_ui::ui
