// The signal path from spectrum to distance, against fftwf's 1024-point
// complex backward transform on the same zero-padded input.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <random>

#include "vesk/detail/cir_transform.hpp"
#include "vesk/ranging/blocks/basic_transformer.hpp"
#include "vesk/ranging/blocks/result_finder.hpp"

namespace {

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

void BM_ResultFinder(benchmark::State& state) {
    const auto cir = vesk::BasicTransformer{}.consume(test_spectrum());
    const vesk::ResultFinder finder{vesk::make_result_finder_config(-0.5f, -5.0f)};
    for (auto _ : state) {
        auto result = finder.consume(*cir);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ResultFinder);

}  // namespace
