/*
 * Writes and reads whole files through stdio: a CSV of timestamps and distances, a span of bytes,
 * bytes handed out in pieces by a producer, and a file read whole into huge-page memory. Every
 * file is opened with open_file and held by FilePtr, so an early return still closes it.
 * Successful writes end in close, which flushes and checks the stream so that errors reported only
 * at the end still become FileError::Write.
 */
#include "ranging_ui/store/file_io.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "huge_pages.hpp"
#include "ranging_ui/store/recording_memory.hpp"
#include "vesk/shortest_float.hpp"

namespace ranging_ui::store {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t csv_buffer_size = 8 * 1024;

bool write_all(std::FILE* f, const char* data, std::size_t size) {
    // An empty write may come with a null pointer, which fwrite must not get.
    return size == 0 || std::fwrite(data, 1, size, f) == size;
}

// Closes the file and reports whether everything reached it.
bool close(FilePtr file) {
    // Released first so that the deleter cannot close the file a second time.
    std::FILE* f = file.release();
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    // Both the flush and fclose must succeed; fclose runs even when the flush failed, so the file
    // is closed either way.
    return std::fclose(f) == 0 && flushed;
}

}  // namespace

std::expected<void, FileError> write_csv_file(const std::filesystem::path& path,
                                              std::span<const transport::FrameTimestamp> timestamps,
                                              std::span<const double> raw_distances) {
    FilePtr file(open_file(path, "wb"));
    if (!file) {
        return std::unexpected(FileError::Open);
    }
    // Our own buffer of 8 KiB; stdio passes writes of it straight through.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::string buffer;
    buffer.reserve(csv_buffer_size);
    // Rows past the shorter span are dropped; with no rows at all the file stays empty, without
    // even the header line.
    const std::size_t rows = std::min(timestamps.size(), raw_distances.size());
    std::string line;
    for (std::size_t i = 0; i < rows; ++i) {
        line.clear();
        if (i == 0) {
            line += "timestamp_s,vesk_distance_m\n";
        }
        vesk::append_shortest(line, timestamps[i].as_seconds(), vesk::csv_plain_lower_bound);
        line += ',';
        vesk::append_shortest(line, raw_distances[i], vesk::csv_plain_lower_bound);
        line += '\n';
        // Each line is built apart so that the buffer goes out before it would pass 8 KiB; a line
        // is never split across two writes.
        if (buffer.size() + line.size() > csv_buffer_size) {
            if (!write_all(file.get(), buffer.data(), buffer.size())) {
                return std::unexpected(FileError::Write);
            }
            buffer.clear();
        }
        buffer += line;
    }
    // The last, partly filled buffer goes out before the close.
    if (!write_all(file.get(), buffer.data(), buffer.size()) || !close(std::move(file))) {
        return std::unexpected(FileError::Write);
    }
    return {};
}

std::expected<void, FileError> write_whole_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
    FilePtr file(open_file(path, "wb"));
    if (!file) {
        return std::unexpected(FileError::Open);
    }
    if (!write_all(file.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) ||
        !close(std::move(file))) {
        return std::unexpected(FileError::Write);
    }
    return {};
}

std::expected<void, FileError> write_file(const std::filesystem::path& path,
                                          const std::function<bool(const ByteSink&)>& produce) {
    FilePtr file(open_file(path, "wb"));
    if (!file) {
        return std::unexpected(FileError::Open);
    }
    // The sink writes each piece straight to the file and tells the producer whether it got there;
    // the producer returns false to give up.
    const ByteSink sink = [&](std::span<const std::uint8_t> piece) {
        return write_all(file.get(), reinterpret_cast<const char*>(piece.data()), piece.size());
    };
    // When produce fails the close is skipped and FilePtr closes the file; whatever was written
    // before stays in it.
    if (!produce(sink) || !close(std::move(file))) {
        return std::unexpected(FileError::Write);
    }
    return {};
}

std::expected<FileBytes, FileError> read_whole_file(const std::filesystem::path& path) {
    FilePtr file(open_file(path, "rb"));
    if (!file) {
        return std::unexpected(FileError::Open);
    }
    // A recording of an hour is a few hundred MB, written once: in huge pages.
    FileBytes bytes{RecordingAllocator<std::uint8_t>(&huge_page_memory())};
    std::error_code ec;
    // The size on disk is only a hint: if it cannot be read or is zero, everything comes through
    // the chunked loop below.
    const auto size_hint = std::filesystem::file_size(path, ec);
    if (!ec && size_hint > 0 && size_hint < bytes.max_size()) {
        bytes.resize(static_cast<std::size_t>(size_hint));
        // Shrunk to what fread delivered, in case the file became shorter after its size was
        // taken.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    }
    // The rest, to the end: all of it when the size is not known, or what
    // was written after it was taken.
    std::uint8_t chunk[64 * 1024];
    // got starts as a full chunk so that the loop runs at least once; a short read ends it, at end
    // of file or on an error.
    for (std::size_t got = sizeof chunk; got == sizeof chunk && !std::ferror(file.get());) {
        got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // A short read may mean either the end or an error, so the error flag decides.
    if (std::ferror(file.get())) {
        return std::unexpected(FileError::Read);
    }
    return bytes;
}

}  // namespace ranging_ui::store
