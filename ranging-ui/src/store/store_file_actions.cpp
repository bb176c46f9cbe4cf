// "Store CSV", "Store binary" and "Load binary".
#include "ranging_ui/store/store_file_actions.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "huge_pages.hpp"

namespace ranging_ui::store {

namespace {

FileActionResult failed(FileActionError error) {
    return std::unexpected(std::move(error));
}

// Below this many frames a task of its own costs more than it spares.
constexpr std::size_t frames_per_task = 64;

// What one thread of a replay works with: a flow of its own, and memory of
// its own for the frames it copies and the CIRs and columns it makes.
struct ReplayThread {
    StoreFlow flow;
    std::unique_ptr<RecordingMemory> memory = std::make_unique<RecordingMemory>();
};

// One frame of the file on its way into the store: copied when the store
// records it, then analysed.
struct ReplayedFrame {
    std::optional<FrameBytes> copy;
    std::optional<FrameAnalysis> analysis;
};

// Cap'n Proto's reader takes an allocation that fails for a message that
// does not read: a frame counts as refused only when it is refused twice,
// so that memory running out for a moment drops no frame of a load.
bool holds_spectrum_surely(std::span<const std::uint8_t> frame) {
    return holds_spectrum(frame) || holds_spectrum(frame);
}

vesk::Result<FrameAnalysis> analysis_surely(StoreFlow& flow, std::span<const std::uint8_t> frame,
                                            std::pmr::memory_resource& memory) {
    auto analysis = analyse_frame(flow, frame, memory);
    return analysis ? std::move(analysis) : analyse_frame(flow, frame, memory);
}

// Frees the file's bytes once its frames are copied out.
void release(FileBytes& bytes) {
    const FileBytes gone = std::move(bytes);
}

// Every frame through the store's own path, recorded in file order. The
// frames to record are copied out of the file first, so that its bytes go
// before the store takes most of its memory; then they are analysed; both
// on up to `workers` threads, each into memory of its own, which the store
// keeps. Whatever one thread throws reaches the caller once all have
// stopped.
void replay(MeasurementData& data, const MeasurementFileView& file, FileBytes& file_bytes,
            std::size_t workers) {
    const std::size_t count = std::min(file.timestamps.size(), file.frames.size());
    const std::span<const std::span<const std::uint8_t>> file_frames(file.frames.data(), count);
    const StoreFlow& settings = data.flow();
    tbb::enumerable_thread_specific<ReplayThread> threads([&] { return ReplayThread{settings}; });
    // After the threads' memory, so that the copies in it go first. In huge
    // pages: the frames of an hour take several MB here.
    std::pmr::vector<ReplayedFrame> frames(count, &huge_page_memory());
    const tbb::blocked_range<std::size_t> all(0, count, frames_per_task);
    tbb::task_arena arena(static_cast<int>(std::clamp<std::size_t>(workers, 1, 1024)));
    arena.execute([&] {
        tbb::parallel_for(all, [&](const tbb::blocked_range<std::size_t>& part) {
            RecordingMemory& memory = *threads.local().memory;
            for (std::size_t k = part.begin(); k < part.end(); ++k) {
                if (holds_spectrum_surely(file_frames[k])) {
                    frames[k].copy.emplace(copy_in(file_frames[k], memory));
                }
            }
        });
        release(file_bytes);
        tbb::parallel_for(all, [&](const tbb::blocked_range<std::size_t>& part) {
            ReplayThread& thread = threads.local();
            for (std::size_t k = part.begin(); k < part.end(); ++k) {
                if (frames[k].copy) {
                    // A frame the flow refuses after all is left out, as by the live path.
                    if (auto analysis = analysis_surely(thread.flow, *frames[k].copy, *thread.memory)) {
                        frames[k].analysis.emplace(std::move(*analysis));
                    }
                }
            }
        });
    });
    data.reserve(static_cast<std::size_t>(
        std::ranges::count_if(frames, [](const ReplayedFrame& f) { return f.analysis.has_value(); })));
    for (ReplayThread& thread : threads) {
        data.keep(std::move(thread.memory));
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (frames[k].analysis) {
            data.record(file.timestamps[k], std::move(*frames[k].copy), std::move(*frames[k].analysis));
        }
    }
}

}  // namespace

std::size_t default_replay_workers() {
    return std::max(1u, std::thread::hardware_concurrency());
}

FileActionResult store_csv(const MeasurementData& data, const std::filesystem::path& chosen) {
    auto name = stored_file_name(chosen, data.start_time());
    try {
        if (auto written = write_csv_file(name, data.timestamps(), data.raw_distances()); !written) {
            return failed({written.error(), std::move(name)});
        }
    } catch (const std::bad_alloc&) {
        return failed({FileError::Memory, std::move(name)});
    }
    return {};
}

FileActionResult store_binary(const MeasurementData& data, const std::filesystem::path& chosen) {
    auto name = stored_file_name(chosen, data.start_time());
    try {
        const auto written = write_file(name, [&](const ByteSink& sink) {
            return encode_measurement_file(data.timestamps(), data.raw_frames(), sink);
        });
        if (!written) {
            return failed({written.error(), std::move(name)});
        }
    } catch (const std::bad_alloc&) {
        return failed({FileError::Memory, std::move(name)});
    }
    return {};
}

FileActionResult load_binary(MeasurementData& data, const std::filesystem::path& chosen,
                             float distance_offset_m, float lower_boundary_m, std::size_t workers) {
    // Made in place: assigned, the bytes would be copied out of their huge
    // pages into the default memory of the one assigned to.
    std::optional<std::expected<FileBytes, FileError>> read;
    try {
        read.emplace(read_whole_file(chosen));
    } catch (const std::bad_alloc&) {
        return failed({FileError::Memory, chosen});  // the recording stays as it was
    }
    auto& bytes = *read;
    if (!bytes) {
        return failed({bytes.error(), chosen});
    }
    data = MeasurementData(distance_offset_m, lower_boundary_m);
    try {
        const auto file = decode_measurement_file_view(*bytes);
        if (!file) {
            return failed({file.error(), chosen});
        }
        replay(data, *file, *bytes, workers);
    } catch (const std::bad_alloc&) {
        // Nothing half-recorded is shown.
        data = MeasurementData(distance_offset_m, lower_boundary_m);
        return failed({FileError::Memory, chosen});
    }
    return {};
}

}  // namespace ranging_ui::store
