@0xb74037352573c3f0;

# The messages exchanged with the ranging device and with callers of the
# processing flows. The byte offsets and pointer indices of every field are
# fixed by the devices in the field: ordinals and padding fields are chosen so
# that the compiler places each field exactly where the wire format expects it.
# Never reorder fields or change ordinals.

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("vesk::schema");

# Root: 2 data words, 1 pointer; the union discriminant sits at data byte 4.
struct Envelope {
  reserved0 @0 :UInt32;    # data bytes 0..3
  union {
    envelopeList @1 :List(Envelope);
    member1 @2 :OpaquePayload;
    member2 @3 :OpaquePayload;
    rawToneData @4 :RawToneData;
    member4 @5 :OpaquePayload;
    toneSequenceData @6 :SpectrumData;
    member6 @7 :OpaquePayload;
    rangingResultData @8 :ResultData;
    member8 @9 :OpaquePayload;
    member9 @10 :OpaquePayload;
    member10 @11 :OpaquePayload;
    member11 @12 :OpaquePayload;
    member12 @13 :OpaquePayload;
    member13 @14 :OpaquePayload;
    member14 @15 :OpaquePayload;
    member15 @16 :OpaquePayload;
    member16 @17 :OpaquePayload;
    member17 @18 :OpaquePayload;
    member18 @19 :OpaquePayload;
    member19 @20 :OpaquePayload;
    member20 @21 :OpaquePayload;
    member21 @22 :OpaquePayload;
    member22 @23 :OpaquePayload;
    transceiverResultData @24 :ResultData;
    member24 @25 :OpaquePayload;
    member25 @26 :OpaquePayload;
    member26 @27 :OpaquePayload;
    twoWaySpectrumData @28 :SpectrumData;
    member28 @29 :OpaquePayload;
    member29 @30 :OpaquePayload;
    member30 @31 :OpaquePayload;
    member31 @32 :OpaquePayload;
    member32 @33 :OpaquePayload;
    member33 @34 :OpaquePayload;
    diversityResultData @35 :ResultData;
    member35 @36 :OpaquePayload;
  }
  reserved1 @37 :UInt64;   # data bytes 8..15
}

# Payload of the members that this system neither reads nor writes.
struct OpaquePayload {}

# One tone step: 8 data words, 5 pointers.
struct RawToneData {
  measurementId @0 :UInt32;   # byte 0
  toneIndex @1 :UInt16;       # byte 4
  sampleCount @2 :UInt16;     # byte 6
  timestampPs @3 :UInt64;     # byte 8
  reserved0 @4 :UInt64;       # byte 16
  frequencyA @5 :Int64;       # byte 24, hertz x 2^24
  toneFrequency @6 :Int64;    # byte 32, hertz x 2^24
  timeAPs @7 :UInt64;         # byte 40
  reserved1 @8 :UInt64;       # byte 48
  timeBPs @9 :UInt64;         # byte 56
  mode @10 :StepMode;         # pointer 0
  transceiver0 @11 :TransceiverData;  # pointer 1
  transceiver1 @12 :TransceiverData;  # pointer 2
  iqSamples @13 :List(Float32);       # pointer 3, I and Q interleaved
  gainsDb @14 :List(Float32);         # pointer 4
}

# Kind of a tone step: discriminant at data byte 0, value at data byte 2.
struct StepMode {
  union {
    variant0 @0 :Void;
    variant1 @1 :SingleKind;
    variant2 @2 :Void;
    variant3 @3 :StepKind;
  }
}

enum SingleKind {
  kind0 @0;
}

enum StepKind {
  kind0 @0;
  kind1 @1;
  initial @2;
  intermediate @3;
  final @4;
  kind5 @5;
  kind6 @6;
}

# A one-way (member 5) or two-way (member 27) spectrum: 2 data words, 5 pointers.
struct SpectrumData {
  measurementId @0 :UInt32;   # byte 0
  toneCount @1 :UInt16;       # byte 4
  reserved0 @2 :UInt64;       # bytes 8..15
  transceiver0 @3 :TransceiverData;   # pointer 0
  transceiver1 @4 :TransceiverData;   # pointer 1
  iqSamples @5 :List(Float32);        # pointer 2, I and Q interleaved
  reserved1 @6 :AnyPointer;           # pointer 3
  toneFrequencies @7 :List(Int64);    # pointer 4, hertz x 2^24
}

# 3 data words, 1 pointer.
struct TransceiverData {
  id @0 :UInt64;          # byte 0
  antennaId @1 :UInt8;    # byte 8
  groupId @2 :UInt64;     # byte 16
  position @3 :PositionData;  # pointer 0
}

# 2 data words, 0 pointers; metres.
struct PositionData {
  x @0 :Float32;   # byte 0
  y @1 :Float32;   # byte 4
  z @2 :Float32;   # byte 8
}

# A ranging result (members 7, 23 and 34): 3 data words, 2 pointers.
struct ResultData {
  measurementId @0 :UInt32;   # byte 0
  distance @1 :Float32;       # byte 4, metres
  interval @2 :Float32;       # byte 8, metres
  reserved0 @3 :UInt64;       # bytes 16..23
  transceiver0 @4 :TransceiverData;   # pointer 0
  transceiver1 @5 :TransceiverData;   # pointer 1
}
