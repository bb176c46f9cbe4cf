// Cross-checks against the Cap'n Proto command-line tool and the schema file:
// what the library writes decodes to the expected fields, and what the tool
// encodes from text is read by the library's readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vesk/envelope/reader.hpp"
#include "vesk/envelope/writer.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch directory, created before the test and removed afterwards, where the
// tool's input and output files live while it runs as a shell command.
class EnvelopeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test name keeps the directories of different tests in one run apart, since the
        // random seed is the same for every test of a run.
        dir_ = fs::path(::testing::TempDir()) /
               ("vesk_envelope_tool_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string tool(const std::string& verb) const {
        // Builds a shell command from the tool path, include directory and schema path macros,
        // each in single quotes. The verb comes first, and the root struct is always Envelope.
        return std::string("'") + VESK_CAPNP_TOOL + "' " + verb + " -I'" + VESK_CAPNP_INCLUDE + "' '" +
               VESK_ENVELOPE_SCHEMA + "' Envelope";
    }

    // The tool's text form of a binary message.
    std::string decode(const std::vector<std::uint8_t>& bytes) const {
        const fs::path in = dir_ / "message.bin";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the tool reads it.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string command = tool("decode --short") + " < '" + in.string() + "'";
        std::string text;
        // The tool's whole standard output is read until end of file. A non-zero exit status or a
        // failed popen is recorded as a test failure, but the text read so far is still returned,
        // so later expectations report what came back.
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                text.append(buffer, n);
            }
            EXPECT_EQ(::pclose(pipe), 0) << command;
        } else {
            ADD_FAILURE() << "cannot run " << command;
        }
        return text;
    }

    // The tool's binary message (standard framing) for a text form, in aligned storage.
    std::vector<capnp::word> encode(const std::string& text) const {
        const fs::path in = dir_ / "message.txt";
        const fs::path out = dir_ / "encoded.bin";
        std::ofstream(in) << text;
        const std::string command = tool("encode") + " < '" + in.string() + "' > '" + out.string() + "'";
        // A failed run is only an expectation failure. Reading the missing or partial output then
        // yields whatever bytes exist, possibly none.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(out, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // Cap'n Proto messages are read as 8-byte words, so the bytes are copied into word storage
        // rounded up. For example, 13 bytes give 2 words, and the vector's zero-initialised tail
        // pads the rest.
        std::vector<capnp::word> words((bytes.size() + 7) / 8);
        if (!bytes.empty()) {
            std::memcpy(words.data(), bytes.data(), bytes.size());
        }
        return words;
    }

    // The view spans whole words, including any zero padding added by encode.
    static std::span<const std::uint8_t> as_bytes(const std::vector<capnp::word>& words) {
        return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * sizeof(capnp::word)};
    }

    fs::path dir_;
};

// Transceiver 1 has no antenna position, so the tests can check that the decoded text omits the
// position group for it.
vesk::Meta meta() {
    vesk::Meta m;
    m.measurement_id = 4711;
    m.transceivers[0] = vesk::Transceiver{
        11, vesk::Antenna{2, vesk::Position{vesk::Length(1.5f), vesk::Length(-2.0f), vesk::Length(0.25f)}},
        7};
    m.transceivers[1] = vesk::Transceiver{12, vesk::Antenna{3, std::nullopt}, 8};
    return m;
}

TEST_F(EnvelopeTool, WrittenSpectrumDecodesToItsFields) {
    vesk::TwoWaySpectrum s;
    s.meta = meta();
    s.samples[0] = vesk::Complex{0.5f, -0.25f};
    s.base_frequency = vesk::Frequency(2.402e9f);
    s.frequency_step = vesk::Frequency(1.0e6f);
    const auto bytes = vesk::write_two_way_spectrum(s, false);
    ASSERT_TRUE(bytes.has_value());
    // The expectations match prefixes of the tool's short text form. Even with only one sample
    // set, the written toneCount is 84 and the rest of iqSamples is zero.
    const std::string text = decode(*bytes);
    EXPECT_NE(text.find("twoWaySpectrumData = (measurementId = 4711, toneCount = 84"), std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "transceiver0 = (id = 11, antennaId = 2, groupId = 7, position = (x = 1.5, y = -2, z = 0.25))"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("transceiver1 = (id = 12, antennaId = 3, groupId = 8)"), std::string::npos) << text;
    EXPECT_NE(text.find("iqSamples = [0.5, -0.25, 0, 0"), std::string::npos) << text;
    // The expected fixed-point frequencies are the float frequency times 2^24, truncated to an
    // integer. The second entry is base plus step, summed in float first.
    const float second = 2.402e9f + 1.0e6f;
    const std::string frequencies = "toneFrequencies = [" +
                                    std::to_string(static_cast<std::int64_t>(2.402e9f * 16777216.0f)) + ", " +
                                    std::to_string(static_cast<std::int64_t>(second * 16777216.0f)) + ", ";
    EXPECT_NE(text.find(frequencies), std::string::npos) << text;
}

TEST_F(EnvelopeTool, WrittenResultsDecodeToTheirMembers) {
    vesk::OneWayRangingResult one_way{
        meta(), vesk::UnwrappedDistance{vesk::Length(12.5f), vesk::Length(-1.0f), vesk::Length(150.0f)}};
    std::string text = decode(*vesk::write_one_way_ranging_result(one_way, false));
    EXPECT_NE(text.find("transceiverResultData = (measurementId = 4711, distance = 12.5, interval = 150"),
              std::string::npos)
        << text;
    text = decode(
        *vesk::write_two_way_ranging_result(vesk::TwoWayRangingResult{meta(), vesk::Length(4.25f)}, false));
    EXPECT_NE(text.find("rangingResultData = (measurementId = 4711, distance = 4.25, interval = 0"),
              std::string::npos)
        << text;
    text = decode(*vesk::write_diversity_result(vesk::DiversityResult{meta(), vesk::Length(-3.5f)}, false));
    EXPECT_NE(text.find("diversityResultData = (measurementId = 4711, distance = -3.5"), std::string::npos)
        << text;
    // Only the base frequency is set. The default Meta gives measurementId 0, and toneCount is
    // still 84.
    vesk::OneWaySpectrum one_way_spectrum;
    one_way_spectrum.base_frequency = vesk::Frequency(100.0f);
    text = decode(*vesk::write_one_way_spectrum(one_way_spectrum, false));
    EXPECT_NE(text.find("toneSequenceData = (measurementId = 0, toneCount = 84"), std::string::npos) << text;
}

TEST_F(EnvelopeTool, EncodedTextIsReadByTheReaders) {
    // transceiver1 carries only its id. The four iqSamples form two complex values, and the tone
    // frequencies are 100 and 200 times 2^24, which the reader reports as base 100 and step 100.
    const auto spectrum = encode(
        "(twoWaySpectrumData = (measurementId = 9, toneCount = 2,"
        " transceiver0 = (id = 5, antennaId = 1, groupId = 2, position = (x = 1, y = 2, z = 3)),"
        " transceiver1 = (id = 6),"
        " iqSamples = [1, 2, 3, 4], toneFrequencies = [1677721600, 3355443200, 5033164800]))");
    // One storage object serves both reads below. root and member are reassigned after the second
    // read_envelope_root call instead of being kept from the first.
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(as_bytes(spectrum), storage);
    ASSERT_TRUE(root.has_value());
    auto member = vesk::envelope_which(*root);
    ASSERT_TRUE(member.has_value());
    ASSERT_EQ(member->number, vesk::member::two_way_spectrum_data);
    auto s = vesk::read_two_way_spectrum(*vesk::payload_as<vesk::schema::SpectrumData>(*member));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->meta.measurement_id, 9u);
    EXPECT_EQ(s->meta.transceivers[0].group_id, 2u);
    EXPECT_EQ(s->meta.transceivers[0].antenna.position->z.value, 3.0f);
    EXPECT_EQ(s->meta.transceivers[1].id, 6u);
    EXPECT_EQ(s->base_frequency->value, 100.0f);
    EXPECT_EQ(s->frequency_step.value, 100.0f);
    EXPECT_EQ(s->samples[1], (vesk::Complex{3.0f, 4.0f}));

    // A list of envelopes whose second entry is member12 with no fields. The test expects
    // envelope_which to report its number, 12.
    const auto tones = encode(
        "(envelopeList = [(rawToneData = (measurementId = 1, toneIndex = 5, sampleCount = 1,"
        " timestampPs = 1000000, toneFrequency = 16777216000, mode = (variant3 = intermediate),"
        " iqSamples = [1, -2], gainsDb = [20])), (member12 = ())])");
    root = vesk::read_envelope_root(as_bytes(tones), storage);
    ASSERT_TRUE(root.has_value());
    member = vesk::envelope_which(*root);
    ASSERT_EQ(member->number, vesk::member::envelope_list);
    auto list = vesk::payload_as<capnp::List<vesk::schema::Envelope>>(*member);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    auto first = vesk::envelope_which((*list)[0]);
    ASSERT_EQ(first->number, vesk::member::raw_tone_data);
    // The step expects the raw samples [1, -2] scaled by ten with gainsDb 20, giving (10, -20). It
    // also expects mode 3 from variant3, and tone frequency 1000 from 1000 times 2^24.
    auto step = vesk::step_from_raw_tone_data(*vesk::payload_as<vesk::schema::RawToneData>(*first));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->tone_index, 5u);
    EXPECT_EQ(step->mode, 3u);
    EXPECT_EQ(step->step_position, 1u);
    EXPECT_EQ(step->tone_frequency, 1000.0f);
    EXPECT_EQ(step->sample, (vesk::Complex{10.0f, -20.0f}));
    EXPECT_EQ(vesk::envelope_which((*list)[1])->number, 12u);
}

}  // namespace
