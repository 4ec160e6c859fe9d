#pragma once

#include "platform/maxsdk/sdk/GraphicsWindow.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;

// A viewport looking down on its construction plane, the world's z = 0
// plane: a pixel is unitsPerPixel wide, pixel (0, 0) sits over the origin
// and screen y grows downwards, against world y.
class ViewExp {
public:
    // A window with a point buffer of that size draws batched points.
    explicit ViewExp(float unitsPerPixel = 1.0f, int pointBufferCapacity = 0)
        : unitsPerPixel_(unitsPerPixel), window_(pointBufferCapacity)
    {
    }
    Point3 GetPointOnCP(const IPoint2& screen) const;
    // The construction-plane point under screen; snapping is off here.
    Point3 SnapPoint(const IPoint2& screen, IPoint2& snapped, const Matrix3* plane = nullptr, DWORD_PTR flags = 0);
    // The distance along dir that a drag from one screen point to another
    // means: upwards on screen is positive.
    float GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& from, const IPoint2& to,
                    bool snap = false) const;
    // The camera node the viewport looks through, or null for a view of its own.
    INode* GetViewCamera() const { return camera_; }
    void SetViewCamera(INode* camera) { camera_ = camera; }
    // The horizontal field of view of a view of its own, radians.
    float GetFOV() const { return fieldOfView_; }
    void SetFOV(float fieldOfView) { fieldOfView_ = fieldOfView; }
    // World to view space of a view of its own.
    void GetAffineTM(Matrix3& out) const { out = affineTM_; }
    void SetAffineTM(const Matrix3& worldToView) { affineTM_ = worldToView; }
    // False once the viewport's window is gone.
    bool IsAlive() const { return alive_; }
    void SetAlive(bool alive) { alive_ = alive; }

    // What the viewport shows: a perspective through the world-to-view
    // transform with a horizontal field of view (radians), or an
    // orthographic view at unitsPerPixel; its window follows.
    void SetPerspective(const Matrix3& worldToView, float fieldOfView);
    void SetOrthographic(const Matrix3& worldToView, float unitsPerPixel);
    bool IsPerspView() const { return perspective_; }
    // Whether this is the active viewport.
    bool IsActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    GraphicsWindow* getGW() { return &window_; }

private:
    float unitsPerPixel_;
    bool alive_ = true;
    INode* camera_ = nullptr;
    float fieldOfView_ = 0.7853982f;
    Matrix3 affineTM_;
    bool perspective_ = false;
    bool active_ = true;
    GraphicsWindow window_;
};

constexpr int MOUSE_ABORT = 0, MOUSE_IDLE = 1, MOUSE_POINT = 2, MOUSE_MOVE = 3, MOUSE_DBLCLICK = 4, MOUSE_FREEMOVE = 6;
constexpr int CREATE_CONTINUE = 1, CREATE_STOP = 0, CREATE_ABORT = -1;

// Drives the interactive creation of an object, one mouse event a call.
class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    virtual int proc(ViewExp* view, int message, int point, int flags, IPoint2 mouse, Matrix3& matrix) = 0;
};
