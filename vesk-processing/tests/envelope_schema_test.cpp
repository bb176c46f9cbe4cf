// The wire layout of the envelope schema, read back through the compiler's
// own schema reflection: every struct's section sizes and every field's place.
#include <capnp/schema.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/schema/envelope.capnp.h"

namespace {

// One expected field place, checked by expect_layout; `pointer` must match the field's real kind
// or that field's check stops.
struct Place {
    std::string name;
    unsigned at;  // data byte offset, or pointer index for pointer fields
    bool pointer = false;
};

// Capnp slot offsets count in units of the field's own size, so offset times width gives the byte
// offset. For example, a UInt16 at slot offset 2 starts at byte 4. BOOL and all non-data types
// give 0.
unsigned data_width_bytes(capnp::schema::Type::Which type) {
    using W = capnp::schema::Type;
    switch (type) {
        case W::BOOL:
            return 0;
        case W::INT8:
        case W::UINT8:
            return 1;
        case W::INT16:
        case W::UINT16:
        case W::ENUM:
            return 2;
        case W::INT32:
        case W::UINT32:
        case W::FLOAT32:
            return 4;
        case W::INT64:
        case W::UINT64:
        case W::FLOAT64:
            return 8;
        default:
            return 0;
    }
}

// Types that take a pointer slot instead of data bytes; expect_layout treats every other slot type
// as data.
bool is_pointer(capnp::schema::Type::Which type) {
    using W = capnp::schema::Type;
    return type == W::TEXT || type == W::DATA || type == W::LIST || type == W::STRUCT ||
           type == W::INTERFACE || type == W::ANY_POINTER;
}

// Compares a struct's data word and pointer counts, then each listed field's place, with the
// compiled schema. If a field's pointer flag disagrees, ASSERT ends the check, because its offset
// would be in the wrong unit. An unknown name is recorded as a failure and the loop goes on.
template <class T>
void expect_layout(unsigned data_words, unsigned pointers, const std::vector<Place>& places) {
    const capnp::StructSchema schema = capnp::Schema::from<T>();
    const auto proto = schema.getProto().getStruct();
    SCOPED_TRACE(schema.getProto().getDisplayName().cStr());
    EXPECT_EQ(proto.getDataWordCount(), data_words);
    EXPECT_EQ(proto.getPointerCount(), pointers);
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        KJ_IF_MAYBE (field, schema.findFieldByName(place.name)) {
            const auto slot = field->getProto().getSlot();
            const auto type = slot.getType().which();
            ASSERT_EQ(is_pointer(type), place.pointer);
            if (place.pointer) {
                EXPECT_EQ(slot.getOffset(), place.at);
            } else {
                EXPECT_EQ(slot.getOffset() * data_width_bytes(type), place.at);
            }
        } else {
            ADD_FAILURE() << "no field " << place.name;
        }
    }
}

// Each member's discriminant must equal its position in getUnionFields, and every member sits in
// pointer 0. So the member number is the tag, and the payload is always the first pointer.
TEST(EnvelopeSchema, RootHoldsThirtySixMembersInPointerZeroWithTheTagAtByteFour) {
    expect_layout<vesk::schema::Envelope>(2, 1, {});
    const capnp::StructSchema schema = capnp::Schema::from<vesk::schema::Envelope>();
    // The discriminant offset counts 16-bit units, so offset 2 is byte 4; envelope_test writes
    // unknown tags at that byte.
    EXPECT_EQ(schema.getProto().getStruct().getDiscriminantOffset() * 2, 4u);
    const auto members = schema.getUnionFields();
    ASSERT_EQ(members.size(), 36u);
    for (unsigned i = 0; i < members.size(); ++i) {
        const auto field = members[i];
        SCOPED_TRACE(field.getProto().getName().cStr());
        EXPECT_EQ(field.getProto().getDiscriminantValue(), i);
        EXPECT_TRUE(is_pointer(field.getProto().getSlot().getType().which()));
        EXPECT_EQ(field.getProto().getSlot().getOffset(), 0u);
    }
    const std::vector<std::pair<unsigned, std::string>> named = {
        {0, "envelopeList"},           {3, "rawToneData"},
        {5, "toneSequenceData"},       {7, "rangingResultData"},
        {23, "transceiverResultData"}, {27, "twoWaySpectrumData"},
        {34, "diversityResultData"},
    };
    for (const auto& [number, name] : named) {
        EXPECT_EQ(std::string(members[number].getProto().getName().cStr()), name);
    }
    // Member 0 is a list of envelopes, so an envelope can nest further envelopes.
    EXPECT_EQ(members[0].getType().which(), capnp::schema::Type::LIST);
    EXPECT_EQ(members[0].getType().asList().getElementType().asStruct(),
              capnp::Schema::from<vesk::schema::Envelope>());
    // Members 5 and 27 share SpectrumData, and 7, 23 and 34 share ResultData, so one payload
    // reader serves several members.
    EXPECT_EQ(members[5].getType().asStruct(), capnp::Schema::from<vesk::schema::SpectrumData>());
    EXPECT_EQ(members[27].getType().asStruct(), capnp::Schema::from<vesk::schema::SpectrumData>());
    EXPECT_EQ(members[3].getType().asStruct(), capnp::Schema::from<vesk::schema::RawToneData>());
    for (unsigned number : {7u, 23u, 34u}) {
        EXPECT_EQ(members[number].getType().asStruct(), capnp::Schema::from<vesk::schema::ResultData>());
    }
}

// These pointer indices are the ones the raw tone and spectrum tests reach through pointer() and
// p() to damage single slots.
TEST(EnvelopeSchema, PayloadLayouts) {
    expect_layout<vesk::schema::RawToneData>(8, 5,
                                             {
                                                 {"measurementId", 0},
                                                 {"toneIndex", 4},
                                                 {"sampleCount", 6},
                                                 {"timestampPs", 8},
                                                 {"frequencyA", 24},
                                                 {"toneFrequency", 32},
                                                 {"timeAPs", 40},
                                                 {"timeBPs", 56},
                                                 {"mode", 0, true},
                                                 {"transceiver0", 1, true},
                                                 {"transceiver1", 2, true},
                                                 {"iqSamples", 3, true},
                                                 {"gainsDb", 4, true},
                                             });
    expect_layout<vesk::schema::SpectrumData>(2, 5,
                                              {
                                                  {"measurementId", 0},
                                                  {"toneCount", 4},
                                                  {"transceiver0", 0, true},
                                                  {"transceiver1", 1, true},
                                                  {"iqSamples", 2, true},
                                                  {"toneFrequencies", 4, true},
                                              });
    expect_layout<vesk::schema::TransceiverData>(3, 1,
                                                 {
                                                     {"id", 0},
                                                     {"antennaId", 8},
                                                     {"groupId", 16},
                                                     {"position", 0, true},
                                                 });
    expect_layout<vesk::schema::PositionData>(2, 0, {{"x", 0}, {"y", 4}, {"z", 8}});
    expect_layout<vesk::schema::ResultData>(3, 2,
                                            {
                                                {"measurementId", 0},
                                                {"distance", 4},
                                                {"interval", 8},
                                                {"transceiver0", 0, true},
                                                {"transceiver1", 1, true},
                                            });
}

// The mode tag sits at byte 0, and both valued variants share byte 2. Four union members, one
// SingleKind value and seven StepKind values explain why StepModeMapping refuses discriminant 4,
// value 1 under discriminant 1 and value 7 under discriminant 3.
TEST(EnvelopeSchema, StepModeTagAtByteZeroAndValuesAtByteTwo) {
    expect_layout<vesk::schema::StepMode>(1, 0, {{"variant1", 2}, {"variant3", 2}});
    const capnp::StructSchema schema = capnp::Schema::from<vesk::schema::StepMode>();
    EXPECT_EQ(schema.getProto().getStruct().getDiscriminantOffset(), 0u);
    EXPECT_EQ(schema.getUnionFields().size(), 4u);
    EXPECT_EQ(capnp::Schema::from<vesk::schema::SingleKind>().getEnumerants().size(), 1u);
    EXPECT_EQ(capnp::Schema::from<vesk::schema::StepKind>().getEnumerants().size(), 7u);
}

}  // namespace
