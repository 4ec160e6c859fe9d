#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/d3d9/Image.h"

using namespace d3d9sw;

// Every step of the integer formats decodes to the float nearest its
// fraction, the one division gives.
TEST(Image, IntegerTexelsDecodeToTheirExactFractions)
{
    int wrong = 0;
    for (uint32_t step = 0; step <= 0xFFFF; ++step) {
        const uint16_t c[4] = {uint16_t(step), uint16_t(step), uint16_t(step), uint16_t(step)};
        uint8_t at[8];
        std::memcpy(at, c, sizeof at);
        wrong += A16B16G16R16Texel::Decode(at)[0] != float(step) / 65535.0f;
    }
    for (uint32_t step = 0; step <= 0xFF; ++step) {
        const uint8_t at[4] = {0, 0, uint8_t(step), 0};
        wrong += A8R8G8B8Texel::Decode(at)[0] != float(step) / 255.0f;
    }
    EXPECT_EQ(wrong, 0);
}
