/*
 * Checks how the integrity key is chosen. A setting of 64 hexadecimal digits, in either letter
 * case, becomes the 32-byte key. A setting that is absent, empty, of another length or not
 * hexadecimal gives the pinned built-in key without raising an error.
 */
#include "vek/config/IntegrityKey.hpp"

#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace {

using orv::test::ScopedEnvironment;
using orv::vek::config::integrity_key;

// Files already written under the built-in key must keep verifying: the value is pinned.
const char* const built_in = "0B8BCD048B688200E56D53FEDA2C7452078FADDB6E46DCAC0C00F28619DE6DED";

TEST(IntegrityKey, BuiltInDefaultWithoutSetting)
{
    const ScopedEnvironment unset("ORV_INTEGRITY_KEY", std::nullopt);
    EXPECT_EQ(integrity_key().toHexString(), built_in);
    // An empty setting must count as no setting and not as a key of zero bytes.
    const ScopedEnvironment empty("ORV_INTEGRITY_KEY", std::string());
    EXPECT_EQ(integrity_key().toHexString(), built_in);
}

TEST(IntegrityKey, ValidSettingReplacesTheDefault)
{
    // Mixes small and capital digits; toHexString writes capitals, so the result shows the bytes
    // and not the spelling.
    const ScopedEnvironment setting("ORV_INTEGRITY_KEY",
                                    std::string("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(integrity_key().toHexString(), "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
}

TEST(IntegrityKey, InvalidSettingFallsBackToTheDefault)
{
    // The cases are 63 digits, 66 digits, 64 characters of which two are not hexadecimal, and
    // plain text.
    for (const char* value : {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeef",
                              "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00",
                              "zz112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", "secret"}) {
        const ScopedEnvironment setting("ORV_INTEGRITY_KEY", std::string(value));
        EXPECT_EQ(integrity_key().toHexString(), built_in) << value;
    }
}

}  // namespace
