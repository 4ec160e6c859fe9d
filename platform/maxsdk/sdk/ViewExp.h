#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

struct IPoint2 {
    int x = 0, y = 0;
};

// A viewport looking down on its construction plane, the world's z = 0
// plane: a pixel is unitsPerPixel wide, pixel (0, 0) sits over the origin
// and screen y grows downwards, against world y.
class ViewExp {
public:
    explicit ViewExp(float unitsPerPixel = 1.0f) : unitsPerPixel_(unitsPerPixel) {}
    Point3 GetPointOnCP(const IPoint2& screen) const;
    // The construction-plane point under screen; snapping is off here.
    Point3 SnapPoint(const IPoint2& screen, IPoint2& snapped, const Matrix3* plane = nullptr, DWORD_PTR flags = 0);
    // The distance along dir that a drag from one screen point to another
    // means: upwards on screen is positive.
    float GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& from, const IPoint2& to,
                    bool snap = false) const;
    // False once the viewport's window is gone.
    bool IsAlive() const { return alive_; }
    void SetAlive(bool alive) { alive_ = alive; }

private:
    float unitsPerPixel_;
    bool alive_ = true;
};

constexpr int MOUSE_ABORT = 0, MOUSE_IDLE = 1, MOUSE_POINT = 2, MOUSE_MOVE = 3, MOUSE_DBLCLICK = 4,
              MOUSE_FREEMOVE = 6;
constexpr int CREATE_CONTINUE = 1, CREATE_STOP = 0, CREATE_ABORT = -1;

// Drives the interactive creation of an object, one mouse event a call.
class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    virtual int proc(ViewExp* view, int message, int point, int flags, IPoint2 mouse, Matrix3& matrix) = 0;
};
