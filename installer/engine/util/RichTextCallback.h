#pragma once

// The receiver of an RTF text's formatting, called as the text is read.
class RichTextCallback {
public:
    enum Style { kBold = 0, kItalic = 1, kUnderline = 2 };
    enum Alignment { kLeft = 0, kCentred = 1, kRight = 2, kJustified = 3 };

    virtual ~RichTextCallback() = default;
    virtual void OnText(const char* text) = 0;  // what was just appended
    virtual void OnParagraph() = 0;
    virtual void OnStyle(int style, bool on) = 0;
    virtual void OnFontSize(int points) = 0;  // 0: the default size
    virtual void OnAlignment(int alignment) = 0;
    virtual void OnResetParagraph() = 0;
    virtual void OnIndent(int tenthsOfMillimetre) = 0;
    virtual void OnEnd() = 0;
};
