// The signal path from spectrum to distance, piece by piece, as the library's
// share of a frame and as the measurement store's whole frame path, against
// fftwf's 1024-point complex backward transform on the same zero-padded
// input. On the console, after the usual table, every benchmark is given as
// a multiple of that transform in the same run (of the fastest and of the
// median repetition with --benchmark_repetitions); --benchmark_format and
// --benchmark_out give the library's own JSON or CSV, without the ratios.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ranging_ui/store/measurement_data.hpp"
#include "smoke_run.hpp"
#include "transport/device_channel.hpp"
#include "vesk/cobs.hpp"
#include "vesk/detail/cir_transform.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/envelope/writer.hpp"
#include "vesk/math/magnitude.hpp"
#include "vesk/math/peak_detector/peak_detector.hpp"
#include "vesk/math/samples.hpp"
#include "vesk/ranging/blocks/basic_transformer.hpp"
#include "vesk/ranging/blocks/result_finder.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"

namespace {

constexpr const char* baseline = "BM_FftwBackward1024";

// A path 37.3 bins away under noise, as the device sends it.
vesk::TwoWaySpectrum test_spectrum() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    vesk::TwoWaySpectrum s;
    for (std::size_t k = 0; k < vesk::tone_count; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * 37.3 / 1024.0;
        s.samples[k] = vesk::Complex{static_cast<float>(std::cos(angle)) + noise(rng),
                                     static_cast<float>(std::sin(angle)) + noise(rng)};
    }
    s.base_frequency = vesk::Frequency(2.402e9f);
    s.frequency_step = vesk::Frequency(1.0e6f);
    s.state = vesk::TwoWaySpectrumState::Full;
    return s;
}

vesk::CirBins test_bins() {
    return vesk::BasicTransformer{}.consume(test_spectrum())->bins;
}

vesk::CirMagnitudes test_magnitudes() {
    const vesk::CirBins bins = test_bins();
    vesk::CirMagnitudes mags;
    vesk::magnitudes(bins, mags);
    return mags;
}

// The store's settings: offset -0.5 m, lower boundary -5 m.
vesk::ResultFinderConfig store_config() {
    return vesk::make_result_finder_config(-0.5f, -5.0f);
}

void BM_FftwBackward1024(benchmark::State& state) {
    const vesk::TwoWaySpectrum spectrum = test_spectrum();
    fftwf_complex* in = fftwf_alloc_complex(1024);
    fftwf_complex* out = fftwf_alloc_complex(1024);
    const fftwf_plan plan = fftwf_plan_dft_1d(1024, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    for (auto _ : state) {
        // The same zero fill per call as the transformer does.
        for (std::size_t k = 0; k < 1024; ++k) {
            in[k][0] = k < vesk::tone_count ? spectrum.samples[k].re : 0.0f;
            in[k][1] = k < vesk::tone_count ? spectrum.samples[k].im : 0.0f;
        }
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[0][0]);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwBackward1024);

void BM_BasicTransformer(benchmark::State& state) {
    const vesk::TwoWaySpectrum spectrum = test_spectrum();
    const vesk::BasicTransformer transformer;
    for (auto _ : state) {
        auto cir = transformer.consume(spectrum);
        benchmark::DoNotOptimize(cir);
    }
}
BENCHMARK(BM_BasicTransformer);

// The form used where the CPU has no AVX.
void BM_PortableTransform(benchmark::State& state) {
    const vesk::TwoWaySpectrum spectrum = test_spectrum();
    vesk::CirBins bins;
    for (auto _ : state) {
        vesk::detail::inverse_transform_portable(spectrum.samples, bins);
        benchmark::DoNotOptimize(bins);
    }
}
BENCHMARK(BM_PortableTransform);

void BM_Magnitudes(benchmark::State& state) {
    const vesk::CirBins bins = test_bins();
    vesk::CirMagnitudes mags;
    for (auto _ : state) {
        vesk::magnitudes(bins, mags);
        benchmark::DoNotOptimize(mags);
    }
}
BENCHMARK(BM_Magnitudes);

void BM_PeakDetector(benchmark::State& state) {
    const auto mags = test_magnitudes();
    const vesk::PeakDetector detector{store_config().peak_detector};
    for (auto _ : state) {
        auto peaks = detector.detect(mags);
        benchmark::DoNotOptimize(peaks);
    }
}
BENCHMARK(BM_PeakDetector);

void BM_ResultFinder(benchmark::State& state) {
    const auto cir = vesk::BasicTransformer{}.consume(test_spectrum());
    const vesk::ResultFinder finder{store_config()};
    for (auto _ : state) {
        auto result = finder.consume(*cir);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ResultFinder);

// In place, again and again: from the second call on the peak is 1, and the
// work per call stays the same.
void BM_NormaliseToPeak(benchmark::State& state) {
    vesk::CirBins bins = test_bins();
    for (auto _ : state) {
        vesk::normalise_to_peak(bins);
        benchmark::DoNotOptimize(bins);
    }
}
BENCHMARK(BM_NormaliseToPeak);

// The form that takes the magnitudes measured already.
void BM_NormaliseToPeakWithMagnitudes(benchmark::State& state) {
    vesk::CirBins bins = test_bins();
    vesk::CirMagnitudes mags;
    vesk::magnitudes(bins, mags);
    for (auto _ : state) {
        vesk::normalise_to_peak(bins, mags);
        benchmark::DoNotOptimize(bins);
    }
}
BENCHMARK(BM_NormaliseToPeakWithMagnitudes);

// One member-27 message in word-aligned storage, as the store holds a frame
// once it is COBS-decoded.
struct Frame {
    std::vector<capnp::word> words;
    std::size_t size = 0;

    Frame() {
        const auto bytes = *vesk::write_two_way_spectrum(test_spectrum(), false);
        words.resize((bytes.size() + 7) / 8);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        size = bytes.size();
    }
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(words.data()), size};
    }
};

vesk::TwoWaySpectrum read_frame(const Frame& frame) {
    vesk::EnvelopeReaderStorage storage;
    const auto root = vesk::read_envelope_root(frame.bytes(), storage);
    const auto member = vesk::envelope_which(*root);
    return *vesk::read_two_way_spectrum(*vesk::payload_as<vesk::schema::SpectrumData>(*member));
}

// The library's share of one frame of the measurement store: read the
// envelope, range it through the store's flow, normalise its CIR with the
// magnitudes the result finder measured.
void BM_FramePath(benchmark::State& state) {
    const Frame frame;
    vesk::SpectralRangingFlow<0> flow(store_config(), 1.0e6f);
    for (auto _ : state) {
        auto out = flow.consume_with_intermediates(read_frame(frame));
        vesk::normalise_to_peak(out.cirs.front().bins, out.magnitudes.front());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FramePath);

// The same with the magnitudes measured a second time, as before they were
// handed on.
void BM_FramePathMeasuringTwice(benchmark::State& state) {
    const Frame frame;
    vesk::SpectralRangingFlow<0> flow(store_config(), 1.0e6f);
    for (auto _ : state) {
        auto out = flow.consume_with_intermediates(read_frame(frame));
        vesk::normalise_to_peak(out.cirs.front().bins);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FramePathMeasuringTwice);

// The store's analysis of one decoded frame (read, range, normalise, SAR
// column), without recording it: the frame path's work alone.
void BM_StoreFrameAnalysis(benchmark::State& state) {
    const Frame frame;
    ranging_ui::store::StoreFlow flow(store_config(), 1.0e6f);
    for (auto _ : state) {
        auto analysis =
            ranging_ui::store::analyse_frame(flow, frame.bytes(), *std::pmr::get_default_resource());
        benchmark::DoNotOptimize(ranging_ui::store::sar_column_pixels(
            std::span<const vesk::Complex, vesk::cir_bin_count>(analysis->cir)));
        benchmark::DoNotOptimize(analysis);
    }
}
BENCHMARK(BM_StoreFrameAnalysis);

// An hour's live recording (216,000 measurements, 885 MB of CIR image) as
// the store records it, one measurement at a time: the longest record
// against the median one. A record that moves what the store holds is a
// pause of the live window. Each analysis is made untimed just before.
void BM_StoreHourRecords(benchmark::State& state) {
    const Frame frame;
    ranging_ui::store::StoreFlow flow(store_config(), 1.0e6f);
    const auto analysis =
        ranging_ui::store::analyse_frame(flow, frame.bytes(), *std::pmr::get_default_resource());
    const std::size_t measurements = bench::smoke_or<std::size_t>(216'000, 2'000);
    std::vector<double> ns(measurements);
    for (auto _ : state) {
        ranging_ui::store::MeasurementData store(-0.5f, -5.0f);
        for (double& t : ns) {
            auto next = ranging_ui::store::analysis_of(analysis->distance, analysis->cir);
            const auto begin = std::chrono::steady_clock::now();
            store.record({}, {}, std::move(next));
            t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
        }
        benchmark::DoNotOptimize(store);
    }
    std::ranges::nth_element(ns, ns.begin() + measurements / 2);
    const double median = ns[measurements / 2];
    const double longest = *std::ranges::max_element(ns);
    state.counters["median_ns"] = median;
    state.counters["longest_ms"] = longest / 1e6;
    state.counters["longest_per_median"] = longest / median;
}
BENCHMARK(BM_StoreHourRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole frame path of a live recording: a COBS frame with its delimiter,
// as the serial task delivers it, through push_raw_frame until it is
// recorded, into one store that grows as a recording does, by about 13.9 KB
// a frame. A fixed count, so that every repetition records as much (16,384
// frames, about 220 MB).
const std::size_t store_frames = bench::smoke_or<std::size_t>(16384, 256);

class DeviceFrames {
  public:
    DeviceFrames() {
        const Frame frame;
        cobs_ = vesk::cobs_encode(frame.bytes());
        cobs_.push_back(0x00);
    }
    // The next frame as the serial task delivers it, copied out of the
    // template a batch at a time: `refill` is told when that is due.
    template <class Refill>
    transport::DeviceFrame next(Refill&& refill) {
        if (next_ == batch_.size()) {
            refill([&] {
                for (auto& f : batch_) {
                    f.bytes = cobs_;
                }
            });
            next_ = 0;
        }
        return std::move(batch_[next_++]);
    }

  private:
    std::vector<std::uint8_t> cobs_;
    std::vector<transport::DeviceFrame> batch_ = std::vector<transport::DeviceFrame>(256);
    std::size_t next_ = batch_.size();
};

// Faults on first writes to memory, so far in this process.
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Records store_frames frames into a new store, untimed: the faults it took.
long record_frames_untimed() {
    DeviceFrames frames;
    ranging_ui::store::MeasurementData store(-0.5f, -5.0f);
    const long faults_before = page_faults();
    for (std::size_t k = 0; k < store_frames; ++k) {
        (void)store.push_raw_frame(frames.next([](auto&& copy) { copy(); }));
    }
    return page_faults() - faults_before;
}

// The same, the frame path timed.
void record_frames(benchmark::State& state) {
    DeviceFrames frames;
    ranging_ui::store::MeasurementData store(-0.5f, -5.0f);
    const auto untimed = [&state](auto&& copy) {
        state.PauseTiming();
        copy();
        state.ResumeTiming();
    };
    const long faults_before = page_faults();
    for (auto _ : state) {
        auto recorded = store.push_raw_frame(frames.next(untimed));
        benchmark::DoNotOptimize(recorded);
    }
    state.counters["page_faults_per_frame"] =
        static_cast<double>(page_faults() - faults_before) / static_cast<double>(store_frames);
    if (store.timestamps().size() != store_frames) {
        state.SkipWithError("a frame was not recorded");
    }
}

// The store's memory fresh from the system: the kernel clears every page
// on its first write.
void BM_StoreFramePathFreshMemory(benchmark::State& state) {
    malloc_trim(0);
    record_frames(state);
}
BENCHMARK(BM_StoreFramePathFreshMemory)->Iterations(store_frames);

// The store's memory used by the process before: the frame path's own work.
// Stores as large are recorded and dropped first, untimed, with freed memory
// kept in the process and even the largest blocks taken from the heap, until
// one of them finds nearly all its memory in the heap (on some machines the
// first ones leave it too fragmented for the next, or the system takes back
// pages the heap keeps unused).
void BM_StoreFramePath(benchmark::State& state) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_MAX, 0);
    constexpr int most_warm_ups = 6;
    for (int w = 0; w < most_warm_ups && record_frames_untimed() > static_cast<long>(store_frames / 1000); ++w) {
    }
    record_frames(state);
    // glibc's defaults.
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}
BENCHMARK(BM_StoreFramePath)->Iterations(store_frames);

// The console table, then every benchmark as a multiple of the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find(baseline);
        if (base == times_.end())
            return;
        std::printf("\nmultiples of %s in this run (fastest, median repetition):\n", baseline);
        const double base_min = min(base->second);
        const double base_median = median(base->second);
        for (const auto& [name, times] : times_)
            std::printf("  %-40s %6.2f %6.2f\n", name.c_str(), min(times) / base_min,
                        median(times) / base_median);
    }

  private:
    static double min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    std::map<std::string, std::vector<double>> times_;
};

// The display format asked for, read as the library reads it: the last
// --benchmark_format= given, else BENCHMARK_FORMAT, else the console. Other
// formats go to the library's own reporters: the ratios are for reading.
std::string_view requested_format(int argc, char** argv) {
    const char* from_environment = std::getenv("BENCHMARK_FORMAT");
    std::string_view format = from_environment != nullptr ? from_environment : "console";
    constexpr std::string_view flag = "--benchmark_format=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(flag))
            format = arg.substr(flag.size());
    }
    return format;
}

}  // namespace

int main(int argc, char** argv) {
    // Read before Initialize, which takes the library's flags out of argv.
    const bool console = requested_format(argc, argv) == "console";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (console) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
