#pragma once

class ClassDirectory;

// The host's own geometric objects, so that a scene has something to hold
// before any plug-in adds classes: "Box", "Sphere" and "Plane".
void RegisterBuiltinClasses(ClassDirectory& directory);
