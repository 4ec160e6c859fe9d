/*
 * Turns screen pixels into points and distances on the construction plane by one factor, and
 * passes changes of view on to the view's window.
 */
#include "platform/maxsdk/sdk/ViewExp.h"

Point3 ViewExp::GetPointOnCP(const IPoint2& screen) const
{
    // Screen y grows downwards, hence the minus: at 0.5 units per pixel, pixel (10, 20) becomes
    // (5, -10, 0).
    return {screen.x * unitsPerPixel_, -screen.y * unitsPerPixel_, 0};
}

Point3 ViewExp::SnapPoint(const IPoint2& screen, IPoint2& snapped, const Matrix3*, DWORD_PTR)
{
    snapped = screen;
    return GetPointOnCP(screen);
}

float ViewExp::GetCPDisp(const Point3&, const Point3& dir, const IPoint2& from, const IPoint2& to, bool) const
{
    // Dragging up is positive: from y 100 to y 80 at 0.5, with a unit dir, gives 10.
    return (from.y - to.y) * unitsPerPixel_ * dir.Length();
}

void ViewExp::SetPerspective(const Matrix3& worldToView, float fieldOfView)
{
    affineTM_ = worldToView;
    fieldOfView_ = fieldOfView;
    perspective_ = true;
    window_.SetView(worldToView, true, fieldOfView, 1.0f);
}

void ViewExp::SetOrthographic(const Matrix3& worldToView, float unitsPerPixel)
{
    affineTM_ = worldToView;
    perspective_ = false;
    window_.SetView(worldToView, false, fieldOfView_, unitsPerPixel);
}
