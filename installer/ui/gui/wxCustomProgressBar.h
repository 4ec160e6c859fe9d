#pragma once

#include <cstdint>

#include <wx/bitmap.h>
#include <wx/panel.h>

class wxDC;
class wxMemoryDC;

// A rounded, inset track in the bar's background colour with a rounded,
// shaded bar in its foreground colour growing from the left. Both are
// rendered once into a bitmap of two rows (track above, full bar lying in
// the track below); a paint copies six pieces of it chosen by the value.
class wxCustomProgressBar : public wxPanel {
public:
    enum Part { kTrackLeft, kTrackMiddle, kTrackRight, kBarLeft, kBarMiddle, kBarRight, kPartCount };

    // A range of 0 means 100.
    wxCustomProgressBar(wxWindow* parent, int id, int range, const wxPoint& position, const wxSize& size,
                        long style, int radius);
    ~wxCustomProgressBar() override;

    // Values above the range show the full bar; draws at once.
    void SetValue(unsigned value);
    virtual void Draw(wxDC& dc);

    // True when the colours (red, green, blue) or the size differ from the
    // rendered ones, or nothing is rendered yet.
    bool NeedsRebuild() const;
    void Rebuild();

    const wxRect& GetPart(Part part) const { return m_parts[part]; }
    const wxBitmap* GetRendered() const { return m_bitmap; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void Redraw();
    void DrawTrack(wxMemoryDC& dc, int width, int height, int radius);
    void DrawBar(wxMemoryDC& dc, int barWidth, int height, int radius);

    wxRect m_parts[kPartCount];
    wxBitmap* m_bitmap = nullptr;
    wxSize m_cachedSize;
    wxColour m_parentBackground;
    wxColour m_background;
    wxColour m_foreground;
    int m_radius;
    uint32_t m_range;
    uint32_t m_value = 0;
};
