/*
 * Registers the two curve control classes, each with a factory that makes a new control for every
 * window created without an object of its own.
 */
#include "ui/framework/CurveControlClasses.h"

#include "ui/curves/DiagramControl.h"
#include "ui/curves/GradientControl.h"
#include "ui/framework/WindowFramework.h"

namespace WindowFramework {

bool RegisterCurveControls(HINSTANCE instance)
{
    bool gradient = RegisterClass(
        instance, L"ColorGradientControl", []() -> CIWnd* { return new GradientControl; }, nullptr);
    bool diagram = RegisterClass(
        instance, L"DiagramControl", []() -> CIWnd* { return new CDiagramControl; }, nullptr);
    // Both registrations have already run, even if the first failed.
    return gradient && diagram;
}

}  // namespace WindowFramework
