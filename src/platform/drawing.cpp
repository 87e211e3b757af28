// The current drawing target.
#include "platform/drawing.h"

namespace platform {

namespace {
DrawingSurface* currentTarget = nullptr;
}  // namespace

DrawingSurface::~DrawingSurface()
{
    // Otherwise the next primitive would land on a destroyed surface.
    if (currentTarget == this)
        currentTarget = nullptr;
}

void setDrawingTarget(DrawingSurface* surface)
{
    currentTarget = surface;
}

DrawingSurface* drawingTarget()
{
    return currentTarget;
}

}  // namespace platform
