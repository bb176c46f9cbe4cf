// Reading and writing the device's two-way spectrum message, and COBS.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/envelope/writer.hpp"

namespace {

// Tone k holds the sample k on the real part and -k on the imaginary, so each tone's bytes differ,
// e.g. tone 3 is (3, -3); the base and step frequencies are set as well.
vesk::TwoWaySpectrum spectrum() {
    vesk::TwoWaySpectrum s;
    for (std::size_t k = 0; k < vesk::tone_count; ++k) {
        s.samples[k] = vesk::Complex{static_cast<float>(k), -static_cast<float>(k)};
    }
    s.base_frequency = vesk::Frequency(2.402e9f);
    s.frequency_step = vesk::Frequency(1.0e6f);
    return s;
}

void BM_ReadTwoWaySpectrum(benchmark::State& state) {
    const auto bytes = *vesk::write_two_way_spectrum(spectrum(), false);
    // The unframed message is copied into capnp words, as the store holds a decoded frame, with
    // its size rounded up to whole words, e.g. 13 bytes take 2 words (16 bytes); the span below
    // keeps the exact byte count.
    std::vector<capnp::word> words((bytes.size() + 7) / 8);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(words.data()),
                                                bytes.size());
    for (auto _ : state) {
        // The reader storage is made anew in each iteration, so its setup is timed along with the
        // read.
        vesk::EnvelopeReaderStorage storage;
        auto root = vesk::read_envelope_root(message, storage);
        auto member = vesk::envelope_which(*root);
        // The payload is taken as SpectrumData and dereferenced, which relies on the message
        // written above being a two-way spectrum.
        auto read = vesk::read_two_way_spectrum(*vesk::payload_as<vesk::schema::SpectrumData>(*member));
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadTwoWaySpectrum);

void BM_WriteTwoWaySpectrum(benchmark::State& state) {
    const vesk::TwoWaySpectrum s = spectrum();
    // Argument 0 times the plain message, argument 1 the framed one.
    const bool framed = state.range(0) != 0;
    for (auto _ : state) {
        auto bytes = vesk::write_two_way_spectrum(s, framed);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_WriteTwoWaySpectrum)->Arg(0)->Arg(1);

void BM_CobsDecodeInPlace(benchmark::State& state) {
    // The framed output gets a 0x00 appended here, so the decoder is given a frame that ends in
    // its delimiter.
    auto framed = *vesk::write_two_way_spectrum(spectrum(), true);
    framed.push_back(0);
    std::vector<std::uint8_t> frame;
    for (auto _ : state) {
        // Decoding in place overwrites the frame, so the encoded bytes are copied back before each
        // decode, and that copy is inside the timed loop.
        frame = framed;
        auto length = vesk::cobs_decode_in_place(frame);
        benchmark::DoNotOptimize(length);
    }
    // The byte count includes the appended delimiter.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * framed.size()));
}
BENCHMARK(BM_CobsDecodeInPlace);

}  // namespace

BENCHMARK_MAIN();
