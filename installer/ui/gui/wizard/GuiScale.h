#pragma once

// The wizard's scale factor: every position and size of the description is
// multiplied by it and truncated. 1.0 until the application's start sets it
// from the system font.
extern double GuiScale;

// trunc(value × GuiScale).
int Scaled(int value);

// The factor a font of that pixel height asks for: pixel height / 10 above
// 11 pixels, else 1.0. A failed query (-1) keeps 1.0.
double ScaleForFontHeight(double pixelHeight);

// The system GUI font's point size, the screen's pixels per inch and the
// font's pixel height; all -1 when a query fails.
void DetectGuiFont(int* pointSize, double* pixelsPerInch, double* pixelHeight);
