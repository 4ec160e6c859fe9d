/*
 * Registers icon resources built in memory and loads them back, then hangs loaded icons on a
 * window. An icon's bytes are a 32-bit side length followed by side x side pixel words, and
 * loading gives null when the two do not agree. The window part relies on WM_SETICON answering the
 * icon it replaces.
 */
#include "platform/win/gui/Icons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Resources.h"
#include "platform/win/gui/tests/PlainWindow.h"

namespace {

// The static's address is a stable handle, so registering and loading name the same module.
HINSTANCE Module()
{
    static int marker;
    return reinterpret_cast<HINSTANCE>(&marker);
}

// The side and the number of words are given separately so that tests can make them disagree. Word
// i is 0xFF000000 | i, which lets a test check pixel order as well as count.
std::vector<uint8_t> IconBytes(uint32_t side, size_t words)
{
    std::vector<uint8_t> bytes(sizeof side + words * sizeof(uint32_t));
    std::memcpy(bytes.data(), &side, sizeof side);
    for (size_t i = 0; i < words; ++i) {
        const uint32_t word = 0xFF000000u | uint32_t(i);
        std::memcpy(bytes.data() + sizeof side + i * sizeof word, &word, sizeof word);
    }
    return bytes;
}

void Register(int id, const std::vector<uint8_t>& bytes)
{
    RegisterResource(Module(), kIconResourceType, id, bytes.data(), bytes.size());
}

TEST(Icons, AnIconLoadsOnceAndItsBytesMustBeOne)
{
    Register(1, IconBytes(2, 4));
    HICON icon = LoadIconA(Module(), MAKEINTRESOURCEA(1));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->side, 2);
    EXPECT_EQ(icon->pixels, (std::vector<uint32_t>{0xFF000000u, 0xFF000001u, 0xFF000002u, 0xFF000003u}));
    EXPECT_EQ(LoadIconA(Module(), MAKEINTRESOURCEA(1)), icon) << "loaded icons are shared";

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Side 2 needs 4 + 4 x 4 = 20 bytes, so 16 and 24 are both refused. The last case has exactly
    // the pixels its side asks for, so only the size itself can be the reason.
    const Case broken[] = {
        {"no side", {1, 0}},
        {"side 0", IconBytes(0, 0)},
        {"a pixel short", IconBytes(2, 3)},
        {"a pixel over", IconBytes(2, 5)},
        {"too large", IconBytes(257, 257 * 257)},
    };
    // Each case gets an id of its own, away from id 1, whose icon is already loaded and shared.
    int id = 10;
    for (const Case& c : broken) {
        Register(id, c.bytes);
        EXPECT_EQ(LoadIconA(Module(), MAKEINTRESOURCEA(id++)), nullptr) << c.what;
    }
    EXPECT_EQ(LoadIconA(Module(), MAKEINTRESOURCEA(99)), nullptr) << "no such resource";
}

TEST(Icons, AWindowKeepsItsSmallAndBigIcon)
{
    Register(2, IconBytes(1, 1));
    Register(3, IconBytes(1, 1));
    HICON small = LoadIconA(Module(), MAKEINTRESOURCEA(2)), big = LoadIconA(Module(), MAKEINTRESOURCEA(3));
    HWND window = MakePlainWindow(10, 10);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
    // The slot was empty, so the answer is 0; setting it again below answers the big icon.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, LPARAM(big)), 0);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, LPARAM(small)), 0);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), LRESULT(big));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), LRESULT(small));
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, LPARAM(small)), LRESULT(big)) << "answers the one before";
    EXPECT_EQ(SendMessageW(window, WM_SETICON, 7, LPARAM(big)), 0) << "no such icon slot";
    DestroyWindow(window);
}

}  // namespace
