/*
 * Pins two facts. Each VeskErrorKind alternative sits at the variant index equal to its declared
 * kind number, and a default OneWaySpectrum has no base frequency and all-zero samples.
 */
#include <gtest/gtest.h>

#include "vesk/error.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace vesk {

TEST(ErrorKinds, VariantIndexIsTheDeclaredKindNumber) {
    EXPECT_EQ(VeskErrorKind(kind::Capnp{}).index(), 0u);
    EXPECT_EQ(VeskErrorKind(kind::NoOutput{}).index(), 10u);
    EXPECT_EQ(VeskErrorKind(kind::IncompleteData{}).index(), 12u);
}

TEST(Spectrum, BuiltToneByToneStartsEmpty) {
    OneWaySpectrum s;
    EXPECT_FALSE(s.base_frequency.has_value());
    for (const Complex& c : s.samples)
        EXPECT_EQ(c, (Complex{0.0f, 0.0f}));
}

}  // namespace vesk
