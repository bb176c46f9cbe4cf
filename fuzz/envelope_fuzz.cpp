// The envelope readers on arbitrary bytes; lists of envelopes are walked.
// The first bytes, taken as 84 tones of any float bits, also go through both
// forms of the CIR transform, which must agree.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "vesk/detail/cir_transform.hpp"
#include "vesk/envelope/reader.hpp"

namespace {

using namespace vesk;

// The reader of the member's own payload, and for the members that this
// system does not read one of the readers in turn, on a struct it was not
// made for.
void read_payload(const EnvelopeMember& m) {
    unsigned reader = m.number % 4;
    switch (m.number) {
        case member::raw_tone_data:
            reader = 0;
            break;
        case member::tone_sequence_data:
        case member::two_way_spectrum_data:
            reader = 1;
            break;
        case member::ranging_result_data:
        case member::transceiver_result_data:
        case member::diversity_result_data:
            reader = 2;
            break;
        default:
            break;
    }
    switch (reader) {
        case 0:
            if (auto p = payload_as<schema::RawToneData>(m)) {
                (void)step_from_raw_tone_data(*p);
            }
            break;
        case 1:
            if (auto p = payload_as<schema::SpectrumData>(m)) {
                (void)read_one_way_spectrum(*p);
                (void)read_two_way_spectrum(*p);
            }
            break;
        case 2:
            if (auto p = payload_as<schema::ResultData>(m)) {
                (void)read_one_way_ranging_result(*p);
            }
            break;
        default:
            if (auto p = payload_as<schema::TransceiverData>(m)) {
                (void)read_transceiver(*p);
            }
            break;
    }
}

// Lists of empty structs may claim millions of elements, and lists nest: a
// few envelopes of each input are enough here.
constexpr unsigned max_elements = 16;
unsigned visits_left = 0;

void visit(schema::Envelope::Reader envelope, int depth) {
    if (visits_left == 0) {
        return;
    }
    --visits_left;
    const auto m = envelope_which(envelope);
    if (!m) {
        fuzz_support::check(m.error().is<kind::CapnpNotInSchema>() &&
                            static_cast<std::uint16_t>(envelope.which()) > envelope_member_max);
        return;
    }
    fuzz_support::check(m->number <= envelope_member_max);
    read_payload(*m);
    if (depth < 8) {
        if (auto list = payload_as<capnp::List<schema::Envelope>>(*m)) {
            for (unsigned i = 0; i < list->size() && i < max_elements; ++i) {
                visit((*list)[i], depth + 1);
            }
        }
    }
}

// Bit for bit, except that a NaN matches any NaN (the compiler may swap the
// operands of a sum, and with them which NaN is passed on).
void check_transform_forms(const std::uint8_t* data, std::size_t size) {
    ToneSamples samples;
    if (size < sizeof samples) {
        return;
    }
    std::memcpy(&samples, data, sizeof samples);
    CirBins portable;
    CirBins vectorised;
    detail::inverse_transform_portable(samples, portable);
    if (!detail::inverse_transform_vectorised(samples, vectorised)) {
        return;
    }
    const auto same = [](float a, float b) {
        return std::isnan(a) ? std::isnan(b)
                             : std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    for (std::size_t i = 0; i < cir_bin_count; ++i) {
        fuzz_support::check(same(portable[i].re, vectorised[i].re) && same(portable[i].im, vectorised[i].im));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_transform_forms(data, size);
    const AlignedBytes input({data, size});
    {
        EnvelopeReaderStorage storage;
        if (auto root = read_envelope_root(input.bytes(), storage)) {
            visits_left = 64;
            visit(*root, 0);
        }
    }
    // The same bytes one past an 8-byte boundary are refused, not read.
    if (size > 0) {
        std::vector<std::uint8_t> shifted(size + 1);
        std::memcpy(shifted.data() + 1, data, size);
        EnvelopeReaderStorage storage;
        auto root = read_envelope_root(std::span(shifted).subspan(1), storage);
        fuzz_support::check(!root || reinterpret_cast<std::uintptr_t>(shifted.data() + 1) % 8 == 0);
    }
    return 0;
}
