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

// The workers analyse frames in batches of this many, taken in file order.
constexpr std::size_t frames_per_batch = 16;
// Below this many frames per worker a thread costs more than it spares.
constexpr std::size_t min_frames_per_worker = 64;

using FileFrames = std::span<const std::span<const std::uint8_t>>;

// Which frames of a file the store records, found before any is copied so
// that the store's arena takes its room for them at once.
struct Accepted {
    std::size_t frames = 0;
    std::size_t arena_bytes = 0;  // for their bytes and their CIRs
};

// Marks the frames of [begin, end) that hold a spectrum.
Accepted mark_accepted(FileFrames file_frames, std::size_t begin, std::size_t end,
                       std::vector<std::uint8_t>& accepted) {
    Accepted a;
    for (std::size_t k = begin; k < end; ++k) {
        if (holds_spectrum(file_frames[k])) {
            accepted[k] = 1;
            ++a.frames;
            a.arena_bytes += RecordingArena::room_for(file_frames[k].size()) +
                             RecordingArena::room_for(vesk::cir_bin_count * sizeof(vesk::Complex));
        }
    }
    return a;
}

// The marked frames, copied out of the file's bytes into the store's arena
// so that the bytes can go before the frames are analysed; empty for a
// frame the store refuses.
using AcceptedFrames = std::vector<std::optional<FrameBytes>>;

AcceptedFrames none_copied(std::size_t count) {
    AcceptedFrames frames;
    reserve_in_huge_pages(frames, count);
    frames.resize(count);
    return frames;
}

void copy_accepted(FileFrames file_frames, std::size_t begin, std::size_t end,
                   const std::vector<std::uint8_t>& accepted, RecordingArena& arena, AcceptedFrames& out) {
    for (std::size_t k = begin; k < end; ++k) {
        if (accepted[k] != 0) {
            out[k].emplace(copy_in(file_frames[k], arena));
        }
    }
}

// Frees the file's bytes once its frames are copied out.
void release(FileBytes& bytes) {
    const FileBytes gone = std::move(bytes);
}

// The plain replay: each frame analysed and recorded before the next.
void replay_in_turn(MeasurementData& data, std::span<const transport::FrameTimestamp> timestamps,
                    FileFrames file_frames, FileBytes& file_bytes) {
    const std::size_t count = file_frames.size();
    std::vector<std::uint8_t> accepted(count);
    const Accepted a = mark_accepted(file_frames, 0, count, accepted);
    data.arena().reserve(a.arena_bytes);
    AcceptedFrames frames = none_copied(count);
    copy_accepted(file_frames, 0, count, accepted, data.arena(), frames);
    release(file_bytes);
    data.reserve(a.frames);
    StoreFlow flow = data.flow();
    for (std::size_t k = 0; k < count; ++k) {
        if (!frames[k]) {
            continue;
        }
        // A frame the flow refuses after all is left out, as by the live path.
        if (auto analysis = analyse_frame(flow, *frames[k], data.arena())) {
            data.record(timestamps[k], std::move(*frames[k]), std::move(*analysis));
        }
    }
}

// Waits until `value` holds at least `least`.
void wait_until_reaches(const std::atomic<std::size_t>& value, std::size_t least) {
    for (std::size_t v = value.load(); v < least; v = value.load()) {
        value.wait(v);
    }
}

void raise_to(std::atomic<std::size_t>& value, std::size_t v) {
    value = v;
    value.notify_all();
}

// The workers first mark the frames to record, then copy them, each in
// shares of the file; then they take batches of frames in file order, each
// analysing with a flow of its own. A frame's image column is written
// straight into the room reserved ahead of the image, where it goes unless
// a frame before it is refused after all. This thread reserves between the
// passes and records the batches in file order as they are done.
void replay_in_parallel(MeasurementData& data, std::span<const transport::FrameTimestamp> timestamps,
                        FileFrames file_frames, FileBytes& file_bytes, std::size_t workers) {
    const std::size_t count = file_frames.size();
    const std::size_t batches = (count + frames_per_batch - 1) / frames_per_batch;
    std::vector<std::uint8_t> accepted(count);
    AcceptedFrames frames = none_copied(count);
    std::vector<std::optional<FrameAnalysis>> analyses;
    reserve_in_huge_pages(analyses, count);
    analyses.resize(count);
    // The image column, counted from the first ahead, of each batch's first
    // accepted frame.
    std::vector<std::size_t> first_column(batches);
    SarColumns::Ahead image_ahead;
    std::vector<std::atomic<std::size_t>> analysed(batches);  // analysed[b] is 1 once batch b is
    std::atomic<std::size_t> next_mark{0};
    std::atomic<std::size_t> marked{0};
    std::atomic<std::size_t> accepted_frames{0};
    std::atomic<std::size_t> arena_bytes{0};
    std::atomic<std::size_t> arena_reserved{0};
    std::atomic<std::size_t> next_copy{0};
    std::atomic<std::size_t> copied{0};
    std::atomic<std::size_t> image_reserved{0};
    std::atomic<std::size_t> next_batch{0};
    const StoreFlow settings = data.flow();
    RecordingArena& arena = data.arena();
    const auto share = [&](std::size_t s) { return count * s / workers; };

    const auto work = [&] {
        for (std::size_t s = next_mark++; s < workers; s = next_mark++) {
            const Accepted a = mark_accepted(file_frames, share(s), share(s + 1), accepted);
            accepted_frames += a.frames;
            arena_bytes += a.arena_bytes;
            if (++marked == workers) {
                marked.notify_all();
            }
        }
        wait_until_reaches(arena_reserved, 1);
        for (std::size_t s = next_copy++; s < workers; s = next_copy++) {
            copy_accepted(file_frames, share(s), share(s + 1), accepted, arena, frames);
            if (++copied == workers) {
                copied.notify_all();
            }
        }
        wait_until_reaches(image_reserved, 1);
        StoreFlow flow = settings;
        for (std::size_t b = next_batch++; b < batches; b = next_batch++) {
            std::size_t column = first_column[b];
            const std::size_t end = std::min(count, (b + 1) * frames_per_batch);
            for (std::size_t k = b * frames_per_batch; k < end; ++k) {
                if (!frames[k]) {
                    continue;
                }
                if (auto analysis = analyse_frame(flow, *frames[k], arena)) {
                    const SarColumns::Room room = image_ahead[column];
                    sar_column(room, analysis->cir);
                    analysis->column = room.data();
                    analyses[k].emplace(std::move(*analysis));
                }
                ++column;  // unwritten when refused here: `record` moves the next one back
            }
            raise_to(analysed[b], 1);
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
            replay_in_turn(data, timestamps, file_frames, file_bytes);
            return;
        }
    }
    // However this thread leaves (a failed allocation), the workers stop
    // instead of waiting for it, and are joined.
    struct StopWorkers {
        std::atomic<std::size_t>& arena_reserved;
        std::atomic<std::size_t>& image_reserved;
        std::atomic<std::size_t>& next_batch;
        std::size_t batches;
        ~StopWorkers() {
            next_batch = batches;
            raise_to(arena_reserved, 1);
            raise_to(image_reserved, 1);
        }
    } stop{arena_reserved, image_reserved, next_batch, batches};

    wait_until_reaches(marked, workers);
    arena.reserve(arena_bytes.load(), workers);
    raise_to(arena_reserved, 1);
    for (std::size_t b = 0, column = 0; b < batches; ++b) {
        first_column[b] = column;
        const std::size_t end = std::min(count, (b + 1) * frames_per_batch);
        for (std::size_t k = b * frames_per_batch; k < end; ++k) {
            column += accepted[k];
        }
    }
    wait_until_reaches(copied, workers);
    release(file_bytes);
    data.reserve(accepted_frames.load(), workers);
    image_ahead = data.image_room_ahead();
    raise_to(image_reserved, 1);
    for (std::size_t b = 0; b < batches; ++b) {
        wait_until_reaches(analysed[b], 1);
        const std::size_t end = std::min(count, (b + 1) * frames_per_batch);
        for (std::size_t k = b * frames_per_batch; k < end; ++k) {
            if (auto& analysis = analyses[k]) {
                data.record(timestamps[k], std::move(*frames[k]), std::move(*analysis));
            }
        }
    }
}

// Every frame through the store's own path, recorded in file order.
void replay(MeasurementData& data, const MeasurementFileView& file, FileBytes& file_bytes,
            std::size_t workers) {
    const std::size_t count = std::min(file.timestamps.size(), file.frames.size());
    const auto timestamps = std::span(file.timestamps).first(count);
    const auto frames = std::span(file.frames).first(count);
    workers = std::min(workers, count / min_frames_per_worker);
    if (workers <= 1) {
        replay_in_turn(data, timestamps, frames, file_bytes);
    } else {
        replay_in_parallel(data, timestamps, frames, file_bytes, workers);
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
    auto bytes = read_whole_file(chosen, workers);
    if (!bytes) {
        return failed({bytes.error(), chosen});
    }
    data = MeasurementData(distance_offset_m, lower_boundary_m);
    const auto file = decode_measurement_file_view(*bytes);
    if (!file) {
        return failed({file.error(), chosen});
    }
    replay(data, *file, *bytes, workers);
    return {};
}

}  // namespace ranging_ui::ui
