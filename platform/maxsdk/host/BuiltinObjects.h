#pragma once

class ClassDirectory;

// The host's own geometric objects, so that a scene has something to hold
// before any plug-in adds classes: "Box", "Sphere" and "Plane" with their
// sizes as parameters, and "Particles", a simple particle system of
// "count" particles on the x axis rising at "speed" units a second, and
// "Camera", a free camera with its "fov" (radians), "ortho", "nearclip" and
// "farclip"; "Host Renderer", the host's own renderer (HostRenderer.h);
// "Bitmap", the bitmap texture (BitmapTex.h); and "PF Source", an event of
// the event-driven particle system (PFSource.h).
void RegisterBuiltinClasses(ClassDirectory& directory);
