/*
 * Takes one bitmap through the life of clipboard data: setting and emptying are refused until the
 * clipboard is opened, then the bitmap is handed over, read back after closing and deleted when
 * the clipboard is emptied.
 */
#include "platform/win/gui/Clipboard.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Clipboard, OneOpenerSetsItsDataAndTheClipboardKeepsIt)
{
    const uint32_t pixels[2] = {0x0000FF00, 0x000000FF};
    HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, pixels);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(CreateBitmap(2, 1, 1, 24, pixels), nullptr) << "32-bit pixels only";
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), nullptr) << "not open";
    EXPECT_FALSE(EmptyClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one opener at a time";
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(1, bitmap), nullptr) << "a format not kept";
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), bitmap);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    // Reading works on the closed clipboard, while setting and emptying need it open.
    const GdiPixels::View view = GdiPixels::OfBitmap(GetClipboardData(CF_BITMAP));
    ASSERT_EQ(view.width, 2);
    EXPECT_EQ(view.words[0], pixels[0]);
    EXPECT_EQ(view.words[1], pixels[1]);
    // Emptied, the clipboard deletes what it held.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    // Once SetClipboardData has accepted the bitmap its owner is the clipboard, so a second delete
    // has to fail.
    EXPECT_FALSE(DeleteObject(bitmap)) << "deleted already";
}
