/*
 * Derives the wizard's scale from the system font and applies it to single lengths.
 */
#include "installer/ui/gui/wizard/GuiScale.h"

#include <wx/dcscreen.h>
#include <wx/settings.h>

double GuiScale = 1.0;

int Scaled(int value) { return static_cast<int>(value * GuiScale); }

// A 9 point font at 96 pixels per inch is 12 pixels high and gives 1.2, with which Scaled(7) is 8.
double ScaleForFontHeight(double pixelHeight) { return pixelHeight > 11.0 ? pixelHeight / 10.0 : 1.0; }

void DetectGuiFont(int* pointSize, double* pixelsPerInch, double* pixelHeight)
{
    *pointSize = -1;
    *pixelsPerInch = -1;
    *pixelHeight = -1;
    const int points = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
    if (points < 1)
        return;
    const double ppi = wxScreenDC().GetPPI().GetWidth();
    if (ppi < 1.0)
        return;
    *pointSize = points;
    *pixelsPerInch = ppi;
    *pixelHeight = points * ppi / 72.0;
}
