#pragma once

#include <string>
#include <string_view>

#include "installer/engine/util/RichTextCallback.h"

// Turns an RTF text into plain text, and its formatting into calls on a
// receiver. Understands groups, the paragraph and character controls of a
// licence or read-me text, and a few special characters; text nested two
// groups deep or more (font and colour tables, other destinations) is
// skipped. Text bytes pass unchanged, in whatever code page they are.
class RtfReader {
public:
    RtfReader() = default;
    RtfReader(const RtfReader&) = delete;
    RtfReader& operator=(const RtfReader&) = delete;

    void SetCallback(RichTextCallback* receiver) { callback = receiver; }

    // The plain text, owned by the reader until the next parse; null when
    // the braces do not balance. A wrap width of 1 or more wraps and
    // justifies the text to that many columns.
    const char* Parse(const char* rtf, int wrapWidth);

private:
    bool ReadText(const char* rtf);
    void ControlWord(std::string_view word);
    void Append(char c);
    void AppendText(const char* text);
    bool InText() const { return depth <= 1; }
    // Receiver calls belong to the text, not to nested destinations.
    RichTextCallback* Receiver() const { return InText() ? callback : nullptr; }
    void Wrap(int width);

    int depth = 0;
    std::string text;
    RichTextCallback* callback = nullptr;
};
