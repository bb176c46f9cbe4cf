// Writes the seed corpora of the fuzz targets: make-fuzz-seeds <corpus dir>.
// Each target's folder gets a handful of valid inputs of its kind, made by
// the project's own writers and the synthetic recordings.
#include <capnp/message.h>
#include <capnp/serialize.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "plot_fuzz_input.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "synthetic/synthetic_recording.hpp"
#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/envelope/writer.hpp"
#include "vesk/rproc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Root folder named on the command line. main sets it once, before any call to put, and each
// target's seeds go into a subfolder named after the target.
fs::path corpus;

// Writes one seed as corpus/target/name and creates the folders as needed. If the file cannot be
// opened or is written short, it prints the path with the system error and ends the program with
// status 1, so a run either writes every seed or stops.
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = corpus / target;
    fs::create_directories(dir);
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror((dir / name).c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Places the fuzz_support separator between messages, with none before the first or after the
// last. This is the form fuzz_support::split cuts apart again: A and B joined give A, then the 8
// separator bytes, then B.
Bytes joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            out.insert(out.end(), std::begin(fuzz_support::separator), std::end(fuzz_support::separator));
        }
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

// Copies a flat Cap'n Proto message into plain bytes. The length is the word count times
// sizeof(capnp::word), so the result is always a whole number of words.
Bytes words_to_bytes(const kj::Array<capnp::word>& words) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(words.begin());
    return Bytes(p, p + words.size() * sizeof(capnp::word));
}

// A device frame is the COBS-encoded message followed by one zero byte as its delimiter.
Bytes framed(const Bytes& message) {
    Bytes out = vesk::cobs_encode(message);
    out.push_back(0);
    return out;
}

// Sets up a measurement from transceiver `from` to `to` on antennas 1 and 2, with measurement id
// `id`. Only the first transceiver's antenna gets a position, (1, 2, 0.5).
vesk::Meta meta(std::uint64_t from, std::uint64_t to, std::uint32_t id) {
    vesk::Meta m;
    m.transceivers[0].id = from;
    m.transceivers[0].antenna.id = 1;
    m.transceivers[0].antenna.position =
        vesk::Position{vesk::Length(1.0f), vesk::Length(2.0f), vesk::Length(0.5f)};
    m.transceivers[1].id = to;
    m.transceivers[1].antenna.id = 2;
    m.measurement_id = id;
    return m;
}

// Tone k of a path of `distance_m`, one way.
vesk::Complex tone(int k, double distance_m) {
    // Phase of a path delay at a 1 MHz tone spacing, with 3e8 m/s as the speed. For k = 1 at 5 m
    // it is -2π·1e6·5/3e8 ≈ -0.105 rad. Tone 0 always has phase 0, so its sample is (1, 0).
    const double phase = -2.0 * M_PI * k * 1.0e6 * distance_m / 3.0e8;
    return {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
}

// Fills only the first `tones` samples, all for a 5 m path with measurement id 42, in 1 MHz steps
// from 2.402 GHz. Samples past `tones` keep the values OneWaySpectrum starts with.
vesk::OneWaySpectrum one_way(std::uint64_t from, std::uint64_t to, int tones) {
    vesk::OneWaySpectrum s;
    s.meta = meta(from, to, 42);
    for (int k = 0; k < tones; ++k) {
        s.samples[k] = tone(k, 5.0);
    }
    s.frequency_step = vesk::Frequency(1.0e6f);
    s.base_frequency = vesk::Frequency(2.402e9f);
    return s;
}

// Unwraps a writer's result. A failed writer ends the program, so every seed below comes from a
// successful write.
template <class T>
Bytes must(vesk::Result<T> r) {
    if (!r) {
        std::fputs("a writer failed\n", stderr);
        std::exit(1);
    }
    return *r;
}

// The steps of one direction with `tones` tones: initial, intermediate, final.
void fill_raw_tone(vesk::schema::RawToneData::Builder raw, int k, int tones, std::uint64_t from,
                   std::uint64_t to) {
    raw.setMeasurementId(42);
    raw.setToneIndex(static_cast<std::uint16_t>(k));
    raw.setSampleCount(1);
    raw.setTimestampPs(1'000'000 + k);
    // Frequencies are stored shifted left by 24 bits. For tone 2, (2.402e9 + 2e6) << 24 =
    // 2.404e9·2^24 ≈ 4.03e16, which fits an int64 with room to spare.
    const std::int64_t f = (std::int64_t{2'402'000'000} + std::int64_t{k} * 1'000'000) << 24;
    raw.setFrequencyA(f);
    raw.setToneFrequency(f);
    raw.setTimeAPs(0);
    raw.setTimeBPs(0);
    // The first tone is the initial step, the last the final step, and all others are
    // intermediate. With tones = 1, k == 0 is tested first, so the only step is initial.
    raw.initMode().setVariant3(k == 0           ? vesk::schema::StepKind::INITIAL
                               : k == tones - 1 ? vesk::schema::StepKind::FINAL
                                                : vesk::schema::StepKind::INTERMEDIATE);
    auto t0 = raw.initTransceiver0();
    t0.setId(from);
    t0.setAntennaId(1);
    raw.initTransceiver1().setId(to);
    raw.getTransceiver1().setAntennaId(1);
    const auto z = tone(k, 5.0);
    // Two floats, re then im: one complex sample, matching the sample count of 1 set above.
    auto iq = raw.initIqSamples(2);
    iq.set(0, z.re);
    iq.set(1, z.im);
    raw.initGainsDb(1).set(0, 0.0f);
}

// Builds an envelope whose payload is a list of raw tone envelopes. With both directions it has
// 2·tones entries: the first half goes from transceiver 1 to 2, the second half back from 2 to 1.
// i % tones restarts the tone index, so tones = 3 gives indices 0, 1, 2, 0, 1, 2.
Bytes raw_tone_list(int tones, bool both_directions) {
    capnp::MallocMessageBuilder builder;
    const int n = both_directions ? 2 * tones : tones;
    auto list = builder.initRoot<vesk::schema::Envelope>().initEnvelopeList(n);
    for (int i = 0; i < n; ++i) {
        const bool back = i >= tones;
        fill_raw_tone(list[i].initRawToneData(), i % tones, tones, back ? 2 : 1, back ? 1 : 2);
    }
    return words_to_bytes(capnp::messageToFlatArray(builder));
}

// One raw tone envelope at the root rather than in a list. It is tone 0 of 4, so it is an initial
// step.
Bytes single_raw_tone() {
    capnp::MallocMessageBuilder builder;
    fill_raw_tone(builder.initRoot<vesk::schema::Envelope>().initRawToneData(), 0, 4, 1, 2);
    return words_to_bytes(capnp::messageToFlatArray(builder));
}

StepRecord step_record(int k, int tones, std::uint64_t from, std::uint64_t to) {
    StepRecord r;
    // Zeroing first gives padding and unset fields defined bytes in the seed file.
    std::memset(&r, 0, sizeof r);
    r.mode = 3;
    // 0 for the first tone, 2 for the last, 1 for those between, the same split as fill_raw_tone.
    // The frequencies below are plain floats in Hz, not shifted.
    r.step_position = k == 0 ? 0 : (k == tones - 1 ? 2 : 1);
    r.measurement_id = 42;
    r.timestamp_ps = 1'000'000 + k;
    r.transceiver0_id = from;
    r.transceiver0_antenna_id = 1;
    r.transceiver1_id = to;
    r.transceiver1_antenna_id = 1;
    r.tone_frequency = 2.402e9f + static_cast<float>(k) * 1.0e6f;
    r.frequency_a = r.tone_frequency;
    r.tone_index = static_cast<std::uint16_t>(k);
    r.tone_sample_count = 1;
    return r;
}

// The step target's input: record bytes, selector, two floats.
Bytes step_records(int tones, std::uint8_t select) {
    // Writes `tones` records from 1 to 2, then `tones` records from 2 to 1. Each record is
    // followed by the selector byte and one IQ pair of two floats, so each entry is
    // sizeof(StepRecord) + 1 + 8 bytes long.
    Bytes out;
    for (int d = 0; d < 2; ++d) {
        for (int k = 0; k < tones; ++k) {
            const StepRecord r = step_record(k, tones, d == 0 ? 1 : 2, d == 0 ? 2 : 1);
            const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
            out.insert(out.end(), p, p + sizeof r);
            out.push_back(select);
            const auto z = tone(k, 5.0);
            const float iq[2] = {z.re, z.im};
            const auto* q = reinterpret_cast<const std::uint8_t*>(iq);
            out.insert(out.end(), q, q + sizeof iq);
        }
    }
    return out;
}

// The plot target's input: the header, then the items.
struct PlotScene {
    std::uint8_t flags = 0;
    // plot_header writes these bounds only when flags has SetBounds. The designated initialisers
    // below override only the fields they name.
    double bounds[4] = {0.0, 1.0, 0.0, 1.0};
    std::int8_t wheel = 0;
    std::int8_t drag_x = 0;
    std::int8_t drag_y = 0;
    std::uint8_t width = 15;  // the widest plot
};

// Field order: width code, height code 15, flags, four bounds (only under SetBounds), wheel, two
// cursor shares of 128, the two drag steps, then the item count. plot_fuzz turns code 15 into 64 +
// 15·24 = 424 by 48 + 15·16 = 288 px, and a share of 128/256 puts the cursor halfway across the
// frame.
plot_fuzz::Writer plot_header(const PlotScene& scene, std::uint8_t items) {
    plot_fuzz::Writer w;
    w.put(scene.width).put<std::uint8_t>(15).put(scene.flags);
    if (scene.flags & plot_fuzz::SetBounds) {
        for (double b : scene.bounds) {
            w.put(b);
        }
    }
    w.put(scene.wheel).put<std::uint8_t>(128).put<std::uint8_t>(128).put(scene.drag_x).put(scene.drag_y);
    w.put(items);
    return w;
}

void plot_line_head(plot_fuzz::Writer& w, std::uint8_t style, float width, std::uint8_t dash,
                    std::uint16_t count) {
    // Follows read_item's order: kind, style, width in eighths of a pixel (2.0 becomes 16), dash
    // code, fill reference -1.5, then the point count. read_item adds 1 to the dash code, so a
    // code of 19 gives dashes 20 long.
    w.put(plot_fuzz::ItemKind::Line)
        .put(style)
        .put(static_cast<std::uint8_t>(width * 8.0f))
        .put(dash)
        .put(-1.5f);
    w.put(count);
}

void plot_zigzag(plot_fuzz::Writer& w, std::uint8_t style, float width, std::uint16_t count, double x0,
                 double dx, double y0, double dy) {
    plot_line_head(w, style, width, 19, count);
    // Mode byte 1 selects the generated form. read_points places point i at x0 + i·dx, with y0 on
    // even i and y0 + dy on odd i.
    w.put<std::uint8_t>(1).put(x0).put(dx).put(y0).put(dy);
}

void plot_points(plot_fuzz::Writer& w, std::uint8_t style, float width,
                 const std::vector<std::pair<double, double>>& pts) {
    plot_line_head(w, style, width, 19, static_cast<std::uint16_t>(pts.size()));
    // Mode byte 0 selects the explicit form, each point as x then y. The count written above is
    // pts.size(), so read_points reads exactly these pairs.
    w.put<std::uint8_t>(0);
    for (const auto& [x, y] : pts) {
        w.put(x).put(y);
    }
}

void put_plot_seeds() {
    using namespace plot_fuzz;
    {
        // The distance plot following the newest 30 s of an hour: marker, raw and median line,
        // both keyed as the window keys them.
        auto w = plot_header(
            {.flags = SetBounds | AutoY | WithLegend | IncludeZero, .bounds = {3570.0, 3600.0, 0.0, 0.0}}, 3);
        // Width code 80 is a 10 px marker line.
        w.put(ItemKind::VLine).put(3590.0).put<std::uint8_t>(80);
        // 2048 points at 60 per second, ending just before 3600 s: x starts at 3600 − 2048/60 ≈
        // 3565.87 and steps by 1/60.
        plot_zigzag(w, Dashed | Keyed, 2.0f, 2048, 3600.0 - 2048.0 / 60.0, 1.0 / 60.0, 3.0, 0.4);
        plot_zigzag(w, Keyed, 3.0f, 2048, 3600.0 - 2048.0 / 60.0, 1.0 / 60.0, 2.9, 0.2);
        put("plot_fuzz", "distance_plot", w.bytes);
    }
    {
        // A CIR: 256 bins over 150 m, filled down to -1.5.
        auto w = plot_header({.flags = IncludeZero}, 1);
        std::vector<std::pair<double, double>> cir;
        for (int i = 0; i < 256; ++i) {
            // A peak on bin 10: d = (i − 10)/2, so bin 10 gives exp(0) = 1 and bin 12 gives
            // exp(−1) ≈ 0.37. The x values spread the 256 bins over 0 to 150 m.
            const double d = (i - 10) / 2.0;
            cir.emplace_back(i * 150.0 / 256.0, std::exp(-d * d));
        }
        plot_points(w, Filled, 3.0f, cir);
        put("plot_fuzz", "cir_plot", w.bytes);
    }
    {
        // The SAR view: marker and image.
        auto w = plot_header({.flags = IncludeZero}, 2);
        w.put(ItemKind::HLine).put(24.5).put<std::uint8_t>(80);
        // Centre (75, 25) and size 150 by 50, in the order read_item reads cx, cy, w, h.
        w.put(ItemKind::Image).put(75.0).put(25.0).put(150.0f).put(50.0f);
        put("plot_fuzz", "sar_plot", w.bytes);
    }
    {
        // Time stamps far apart, seen up close and dashed.
        auto w = plot_header({.flags = SetBounds | WithLegend, .bounds = {0.0, 10.0, 0.0, 4.0}}, 1);
        plot_points(w, Dashed | Filled, 2.0f, {{-1e300, 1.0}, {0.0, 1.0}, {1e15, 2.0}, {1e300, 3.0}});
        put("plot_fuzz", "far_apart", w.bytes);
    }
    {
        // Time stamps out of order, a zigzag of 1-point dashes: the costliest line.
        auto w = plot_header({.flags = Background}, 1);
        // read_item turns dash code 0 into dashes of length 1. The mode byte 1 and the four
        // doubles generate 2048 points with x = 0, 1, 2, … and y alternating 0 and 1, which
        // Shuffled then puts out of order.
        plot_line_head(w, Dashed | Shuffled, 1.0f, 0, 2048);
        w.put<std::uint8_t>(1).put(0.0).put(1.0).put(0.0).put(1.0);
        put("plot_fuzz", "out_of_order", w.bytes);
    }
    {
        // Zoomed in as far as the wheel goes, then dragged.
        auto w = plot_header({.wheel = 127, .drag_x = 40, .drag_y = 10}, 1);
        // A wheel of 127 is the largest int8 step. plot_fuzz then moves the cursor by (40, 10) px
        // while the button is held.
        plot_zigzag(w, Dashed, 2.0f, 600, 0.0, 0.5, 1.0, 1.0);
        put("plot_fuzz", "deep_zoom", w.bytes);
    }
    {
        // Points at the ends of the range of doubles in a plot whose wide labels leave a frame
        // narrower than its lines' guard band.
        auto w = plot_header({.width = 0}, 3);
        // Width code 0 gives the narrowest plot, 64 px. Three items follow: the same four points
        // dashed, then filled, then a vertical line at −1.7e308.
        const std::vector<std::pair<double, double>> far{
            {-1.7e308, 1.3e5}, {1e-309, -5.5e303}, {6.4e-36, 6.4e-36}, {1.7e308, -1e-149}};
        plot_points(w, Dashed, 2.0f, far);
        plot_points(w, Filled, 3.0f, far);
        w.put(ItemKind::VLine).put(-1.7e308).put<std::uint8_t>(80);
        put("plot_fuzz", "narrow_at_limits", w.bytes);
    }
    {
        // Bounds at the ends of the range of doubles.
        auto w = plot_header({.flags = SetBounds, .bounds = {1.8e19, 1.8e19 + 1e-3, -1e308, 1e308}}, 1);
        // The x values run from 1.8e19 in steps of 1e17, reaching about 2.79e19 at the 100th
        // point, far beyond the 1e-3 span of the x bounds. The y values alternate between −1e307
        // and −1e307 + 1e308.
        plot_zigzag(w, Filled, 3.0f, 100, 1.8e19, 1e17, -1e307, 1e308);
        put("plot_fuzz", "extreme_bounds", w.bytes);
    }
}

}  // namespace

// Exits with 2 on wrong usage, and with 1 from put or must when a seed cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-fuzz-seeds <corpus dir>\n", stderr);
        return 2;
    }
    corpus = argv[1];

    // Envelopes of every member the system reads or writes.
    synthetic::RecordingOptions options;
    // The engine starts from the options' seed, so its draws are the same on every run.
    std::mt19937 rng(options.seed);
    const auto two_way = synthetic::synthetic_spectrum(3.0, 7, options, rng);
    const Bytes spectrum_27 = synthetic::spectrum_frame(two_way);
    const Bytes spectrum_5 = must(vesk::write_one_way_spectrum(one_way(1, 2, 84), false));
    const Bytes result_7 = must(vesk::write_two_way_ranging_result(
        vesk::TwoWayRangingResult{meta(1, 2, 42), vesk::Length(4.5f)}, false));
    // The two results differ only in direction and first length, 4 m against 6 m. They are the two
    // halves the transceiver-result target joins.
    const vesk::OneWayRangingResult forth{meta(1, 2, 42),
                                          {vesk::Length(4.0f), vesk::Length(-0.5f), vesk::Length(150.0f)}};
    const vesk::OneWayRangingResult back{meta(2, 1, 42),
                                         {vesk::Length(6.0f), vesk::Length(-0.5f), vesk::Length(150.0f)}};
    const Bytes result_23 = must(vesk::write_one_way_ranging_result(forth, false));
    const Bytes result_23_back = must(vesk::write_one_way_ranging_result(back, false));
    const Bytes result_34 =
        must(vesk::write_diversity_result(vesk::DiversityResult{meta(1, 2, 42), vesk::Length(5.0f)}, false));
    const Bytes raw_3 = single_raw_tone();
    const Bytes list_0 = raw_tone_list(3, true);

    put("envelope_fuzz", "two_way_spectrum", spectrum_27);
    put("envelope_fuzz", "one_way_spectrum", spectrum_5);
    put("envelope_fuzz", "two_way_result", result_7);
    put("envelope_fuzz", "one_way_result", result_23);
    put("envelope_fuzz", "diversity_result", result_34);
    put("envelope_fuzz", "raw_tone", raw_3);
    put("envelope_fuzz", "raw_tone_list", list_0);

    // Device frames: COBS with the delimiter.
    put("store_frame_fuzz", "two_way_spectrum", framed(spectrum_27));
    put("store_frame_fuzz", "one_way_spectrum", framed(spectrum_5));
    put("store_frame_fuzz", "raw_tone", framed(raw_3));
    // A lone zero byte: a delimiter with an empty frame before it.
    put("store_frame_fuzz", "delimiter_only", Bytes{0});
    // The unframed message, so the frame target also sees bytes that are not COBS-encoded.
    put("store_frame_fuzz", "decoded_spectrum", spectrum_27);

    // Binary measurement files.
    synthetic::RecordingOptions small;
    // A short recording: 2 Hz for 1.5 s.
    small.rate_hz = 2.0;
    small.duration_s = 1.5;
    const auto recording = synthetic::make_synthetic_recording(small);
    put("load_binary_fuzz", "recording",
        ranging_ui::store::encode_measurement_file(recording.timestamps, recording.frames));
    put("load_binary_fuzz", "empty", Bytes{0, 0});
    {
        std::vector<transport::FrameTimestamp> t = {{0, 5}, {1, 999'999'999}};
        std::vector<Bytes> f = {spectrum_5, spectrum_27};
        put("load_binary_fuzz", "mixed_members", ranging_ui::store::encode_measurement_file(t, f));
    }

    // The C interface.
    put("rproc_tone_sequence_fuzz", "both_directions",
        joined({spectrum_5, must(vesk::write_one_way_spectrum(one_way(2, 1, 84), false))}));
    // Only 3 tones in each direction, against 84 in the other spectrum seeds.
    put("rproc_tone_sequence_fuzz", "few_tones",
        joined({must(vesk::write_one_way_spectrum(one_way(1, 2, 3), false)),
                must(vesk::write_one_way_spectrum(one_way(2, 1, 3), false))}));
    put("rproc_tone_sequence_fuzz", "one", spectrum_5);

    put("rproc_raw_tone_list_fuzz", "both_directions", list_0);
    put("rproc_raw_tone_list_fuzz", "one_direction", raw_tone_list(4, false));
    put("rproc_raw_tone_list_fuzz", "not_a_list", raw_3);

    put("rproc_transceiver_result_fuzz", "both_directions", joined({result_23, result_23_back}));
    put("rproc_transceiver_result_fuzz", "one", result_23);
    // The same direction twice, with no result from the other side.
    put("rproc_transceiver_result_fuzz", "same_direction_twice", joined({result_23, result_23}));

    put("rproc_step_fuzz", "distance", step_records(3, 0));
    // The selector packs fields by bit position. 1 | (2 << 2) | 0x80 = 137 puts 1 in the low pair,
    // 2 in the next pair and sets the top bit.
    put("rproc_step_fuzz", "sr_output", step_records(3, 1 | (2 << 2) | 0x80));
    put("rproc_step_fuzz", "tdr_output", step_records(3, 2 | (1 << 2)));
    put("rproc_step_fuzz", "tdr_round_trip", step_records(3, 3));

    put_plot_seeds();
    return 0;
}
