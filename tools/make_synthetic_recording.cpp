// Writes a binary measurement file of synthetic two-way spectra, for loading
// with "Load binary", for tests and for benchmarks.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "synthetic/synthetic_recording.hpp"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: make-synthetic-recording --output FILE [options]\n"
        "  --rate HZ        measurements per second (default 60)\n"
        "  --duration S     length of the recording in seconds (default 60)\n"
        "  --near M         closest target distance in metres (default 1)\n"
        "  --far M          farthest target distance in metres (default 5)\n"
        "  --period S       time for one trip near -> far -> near (default 20)\n"
        "  --echo A         amplitude of the second, longer path (default 0.4)\n"
        "  --echo-extra M   extra length of the second path (default 3)\n"
        "  --noise S        standard deviation of the I/Q noise (default 0.02)\n"
        "  --seed N         seed of the noise (default 1)\n",
        out);
}

// strtod needs a terminated string, so the view is copied first; the text counts only if it is
// non-empty and strtod used all of it, so "1.5x" is refused, while leading blanks, which strtod
// skips, are accepted.
bool parse_number(std::string_view text, double& value) {
    const std::string s(text);
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

}  // namespace

// Exits with 0 on success or help, 2 on any argument error, and 1 when the file cannot be written.
int main(int argc, char** argv) {
    synthetic::RecordingOptions options;
    std::string output;
    // Every option other than help takes the next argument as its value, so options arrive in
    // pairs and i steps twice per option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        // Checked before the value is taken, so a trailing option such as "--rate" with nothing
        // after it ends the run instead of reading past argv.
        if (i + 1 >= argc) {
            std::fputs(fmt::format("missing value after {}\n", arg).c_str(), stderr);
            usage(stderr);
            return 2;
        }
        const std::string_view value = argv[++i];
        // The output path is taken before the number check, so a path never has to parse as a
        // number.
        if (arg == "--output") {
            output = value;
            continue;
        }
        double number = 0.0;
        // The value is parsed before the option name is matched, so an unknown option with a
        // non-numeric value is reported as "not a number".
        if (!parse_number(value, number)) {
            std::fputs(fmt::format("not a number for {}: {}\n", arg, value).c_str(), stderr);
            return 2;
        }
        if (arg == "--rate") {
            options.rate_hz = number;
        } else if (arg == "--duration") {
            options.duration_s = number;
        } else if (arg == "--near") {
            options.near_m = number;
        } else if (arg == "--far") {
            options.far_m = number;
        } else if (arg == "--period") {
            options.period_s = number;
        } else if (arg == "--echo") {
            options.echo_amplitude = number;
        } else if (arg == "--echo-extra") {
            options.echo_extra_m = number;
        } else if (arg == "--noise") {
            options.noise = number;
        } else if (arg == "--seed") {
            // The conversion drops any fraction: --seed 3.7 seeds with 3.
            options.seed = static_cast<std::uint32_t>(number);
        } else {
            std::fputs(fmt::format("unknown option {}\n", arg).c_str(), stderr);
            usage(stderr);
            return 2;
        }
    }
    // Written as !(x > 0) so that a NaN, which strtod accepts from "nan", is refused too; the rate
    // divides the timestamps and the period divides the distance cycle.
    if (output.empty() || !(options.rate_hz > 0.0) || !(options.period_s > 0.0)) {
        usage(stderr);
        return 2;
    }

    const auto recording = synthetic::make_synthetic_recording(options);
    // Timestamps and frames are parallel vectors of equal length, one entry per measurement.
    const auto bytes = ranging_ui::store::encode_measurement_file(recording.timestamps, recording.frames);
    if (!ranging_ui::store::write_whole_file(output, bytes)) {
        std::fputs(fmt::format("cannot write {}\n", output).c_str(), stderr);
        return 1;
    }
    std::fputs(
        fmt::format("wrote {} measurements ({} bytes) to {}\n", recording.frames.size(), bytes.size(), output)
            .c_str(),
        stdout);
    return 0;
}
