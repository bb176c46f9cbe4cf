/*
 * Defines the library's error model: a fallible step returns Result<T>, an std::expected whose
 * error is a VeskError wrapping one of 13 kind structs in a variant. Stage kinds nest a
 * ProcessingError over their own enum or variant, Capnp carries the reader's text, and the rest
 * carry nothing. fail() builds the unexpected value from a kind, and is<K>() tests which kind an
 * error holds.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// Wraps one stage's kind value; HciPreprocessor, Preprocessor and BasicTransformer below each hold
// one over a different Kind type.
template <class Kind>
struct ProcessingError {
    Kind kind;

    // Defaulted, so two errors are equal exactly when their kinds are equal.
    friend bool operator==(const ProcessingError&, const ProcessingError&) = default;
};

// One byte each, with explicit enumerator values, so the numbers hold even if the enumerators are
// reordered.
enum class PreprocessorErrorKind : std::uint8_t {
    InvalidModeType = 0,
    InavlidReferenceTimestamp = 1,  // sic: the printed name keeps this spelling
};

enum class BasicTransformerErrorKind : std::uint8_t { MissingBaseFrequency = 0 };

namespace hci_kind {
struct InvalidOrigin {
    // Optional, so an InvalidOrigin may carry no role; two such errors are then equal only if both
    // lack a role.
    std::optional<Role> role;
    friend bool operator==(const InvalidOrigin&, const InvalidOrigin&) = default;
};
struct MissingInitialSubevent {
    friend bool operator==(const MissingInitialSubevent&, const MissingInitialSubevent&) = default;
};
}  // namespace hci_kind

using HciPreprocessorErrorKind = std::variant<hci_kind::InvalidOrigin, hci_kind::MissingInitialSubevent>;

// The Cap'n Proto reader's error, kept as the reader reported it.
struct CapnpReaderError {
    std::string kind;         // the reader's error kind, e.g. "Failed"
    std::string description;  // the reader's own text

    friend bool operator==(const CapnpReaderError&, const CapnpReaderError&) = default;
};

// The 13 error kinds, in declared order; the variant index is the kind number.
namespace kind {
struct Capnp {
    CapnpReaderError error;
    friend bool operator==(const Capnp&, const Capnp&) = default;
};
struct HciPreprocessor {
    ProcessingError<HciPreprocessorErrorKind> error;
    friend bool operator==(const HciPreprocessor&, const HciPreprocessor&) = default;
};
struct Preprocessor {
    ProcessingError<PreprocessorErrorKind> error;
    friend bool operator==(const Preprocessor&, const Preprocessor&) = default;
};
struct BasicTransformer {
    ProcessingError<BasicTransformerErrorKind> error;
    friend bool operator==(const BasicTransformer&, const BasicTransformer&) = default;
};
// Each use declares an empty struct whose defaulted equality makes any two values of it equal; the
// macro is undefined right after, so includers never see it.
#define VESK_UNIT_KIND(Name) \
    struct Name {            \
        friend bool operator==(const Name&, const Name&) = default; \
    }
VESK_UNIT_KIND(CapnpWrongEnvelopeVariant);
VESK_UNIT_KIND(CapnpNotInSchema);
VESK_UNIT_KIND(CapnpSliceNotContiguous);
VESK_UNIT_KIND(UnsupportedModeVariant);
VESK_UNIT_KIND(Mismatch);
VESK_UNIT_KIND(NoUsableProcessor);
VESK_UNIT_KIND(NoOutput);
VESK_UNIT_KIND(InvalidData);
VESK_UNIT_KIND(IncompleteData);
#undef VESK_UNIT_KIND
}  // namespace kind

using VeskErrorKind =
    std::variant<kind::Capnp, kind::HciPreprocessor, kind::Preprocessor, kind::BasicTransformer,
                 kind::CapnpWrongEnvelopeVariant, kind::CapnpNotInSchema, kind::CapnpSliceNotContiguous,
                 kind::UnsupportedModeVariant, kind::Mismatch, kind::NoUsableProcessor, kind::NoOutput,
                 kind::InvalidData, kind::IncompleteData>;

struct VeskError {
    VeskErrorKind kind;

    // Example: an error from fail(kind::Mismatch{}) holds variant index 8, so is<kind::Mismatch>()
    // is true and every other is<K>() is false.
    template <class K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }

    // Compares the variant index first, then the held kind, so errors of different kinds are never
    // equal.
    friend bool operator==(const VeskError&, const VeskError&) = default;
};

template <class T>
using Result = std::expected<T, VeskError>;

// Shorthand for returning an error from a function that yields Result<T>.
template <class K>
std::unexpected<VeskError> fail(K k) {
    // The variant picks its alternative by K's type; a K that is not one of the 13 alternatives
    // does not compile.
    return std::unexpected(VeskError{VeskErrorKind{std::move(k)}});
}

}  // namespace vesk
