#pragma once

#include <string>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// Headless message boxes. Nothing is shown: each box is recorded, and its
// answer is the next one queued, or its first button when none is queued
// (No for a question, where questions are refused). Safe to call from any
// thread.

constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
               MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
               MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_TYPEMASK = 0xF;
constexpr int IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

namespace MessageBoxes {

// A box as it was asked for; wide texts are kept as UTF-8.
struct Shown {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};

// The answer of the next box.
void QueueAnswer(int answer);
// The boxes shown since the last call, oldest first.
std::vector<Shown> TakeShown();
// Forgets queued answers and shown boxes.
void Clear();
// For a front end that has no one to ask: a question (Yes/No, Yes/No/
// Cancel) with no answer queued is answered No, so that nothing is done
// for the user unasked.
void RefuseUnansweredQuestions(bool refuse);

}  // namespace MessageBoxes
