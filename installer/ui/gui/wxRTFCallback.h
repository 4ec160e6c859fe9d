#pragma once

#include <string>

#include <wx/colour.h>

#include "installer/engine/util/RichTextCallback.h"

class wxRichTextCtrl;

// Turns what the RTF reader reports into a rich text control's content:
// text, paragraphs, bold, italic and underline, alignment, left indent, the
// control's font size and one text colour for the whole text.
class wxRTFCallback : public RichTextCallback {
public:
    wxRTFCallback() = default;
    ~wxRTFCallback() override = default;

    void OnText(const char* text) override;
    void OnParagraph() override;
    void OnStyle(int style, bool on) override;
    void OnFontSize(int points) override;
    void OnAlignment(int alignment) override;
    void OnResetParagraph() override;
    void OnIndent(int tenthsOfMillimetre) override;
    void OnEnd() override;

    // Begun now, again by Reset and after every paragraph reset.
    virtual void SetTextColour(wxColour colour);
    // Starts a text: no styles begun, the control's font size the default.
    void Reset();
    // Writes the gathered text in the style now in force.
    void Flush();

    wxRichTextCtrl* m_control = nullptr;  // not owned; set before Reset

private:
    void AddParagraph();

    // Bytes as the reader gave them: a letter of several UTF-8 bytes
    // arrives one byte per call and is converted whole at the write-out.
    std::string m_pending;
    wxColour m_colour;
    bool m_hasColour = false;
    bool m_alignmentActive = false;
    unsigned m_styles = 0;  // 1 bold, 2 italic, 4 underline begun
    int m_defaultFontSize = 0;
    bool m_indentActive = false;
    int m_pendingParagraphs = 0;
};
