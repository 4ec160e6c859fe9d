/*
 * Creates a parent window whose procedure notes the code and value of each WM_NOTIFY it gets, and
 * puts one curve control in it for a test to drive. SetUp makes the parent and empties the notes
 * and the queued dialogs; Make must then run before Send, Wheel or Paint, which act on the control
 * it stored. Notes and answer are statics shared by the tests of a process, and a test that sets
 * the answer puts it back itself.
 */
#pragma once

// A parent window that records its controls' notifications, and one curve
// control in it, driven by the messages a user's mouse would send.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/win/dialogs/ColorDialog.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/WindowFramework.h"

using Notes = std::vector<std::pair<int, int64_t>>;

class CurveWindowTest : public testing::Test {
protected:
    static constexpr int kControlId = 1061;

    void SetUp() override
    {
        // Runs on the first SetUp of the process; later tests check the stored result instead of
        // registering the classes again.
        static bool once = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingParent;
            wc.lpszClassName = L"CurveParent";
            RegisterClassW(&wc);
            return WindowFramework::RegisterCurveControls(nullptr);
        }();
        ASSERT_TRUE(once);
        Recorded().clear();
        ColorDialogs::Clear();
        FileDialogs::Clear();
        MessageBoxes::Clear();
        parent =
            CreateWindowExW(0, L"CurveParent", L"", WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        HeadlessInput::SetKeyDown(VK_CONTROL, false);
        // The control goes with its parent, so a count above 0 here means an object is still bound
        // after its window's end.
        DestroyWindow(parent);
        EXPECT_EQ(WindowFramework::LiveCount(), 0);
    }

    template <class Control>
    Control* Make(const wchar_t* className, int width, int height, DWORD style = 0)
    {
        control = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, parent,
                                  reinterpret_cast<HMENU>(uintptr_t(kControlId)), nullptr, nullptr);
        // Drops what creation itself sent, so that a test compares its own notifications.
        Recorded().clear();
        return static_cast<Control*>(WindowFramework::FromHandle(control));
    }

    // Mouse coordinates as the window gets them: y counted from the top.
    void Send(UINT message, int x, int y, WPARAM keys = 0) { SendMessageW(control, message, keys, MAKELPARAM(x, y)); }
    void Wheel(int x, int y, int delta, WPARAM keys = 0)
    {
        // WM_MOUSEWHEEL carries screen coordinates, unlike the button and move messages.
        POINT screen{x, y};
        ClientToScreen(control, &screen);
        // The casts keep a negative delta inside the high word: -120 becomes 0xFF88 there and
        // leaves the keys alone.
        WPARAM packed = WPARAM(uint32_t(uint16_t(keys)) | uint32_t(uint16_t(int16_t(delta))) << 16);
        SendMessageW(control, WM_MOUSEWHEEL, packed, MAKELPARAM(screen.x, screen.y));
    }
    // Redraws the whole control now and returns its pixels, top row first.
    GdiPixels::View Paint()
    {
        WindowFramework::FromHandle(control)->Invalidate();
        SendMessageW(control, WM_PAINT, 0, 0);
        return GdiPixels::OfWindow(control);
    }
    static uint32_t At(const GdiPixels::View& v, int x, int y) { return v.words[size_t(y) * v.width + x]; }

    static Notes& Recorded()
    {
        static Notes notes;
        return notes;
    }
    // What the parent answers to a notification with this code (none: the
    // value stays).
    static std::pair<int, int64_t>& Answer()
    {
        static std::pair<int, int64_t> answer{-1, 0};
        return answer;
    }

    HWND parent = nullptr;
    HWND control = nullptr;

private:
    static LRESULT RecordingParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_NOTIFY)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        auto* n = reinterpret_cast<CIWndNotify*>(lParam);
        // Noted before the answer is written, so the list holds what the control sent.
        Recorded().emplace_back(int(n->hdr.code), n->value);
        if (int(n->hdr.code) == Answer().first)
            n->value = Answer().second;
        return 0;
    }
};
