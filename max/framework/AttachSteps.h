#pragma once

#include "platform/win/gui/WinTypes.h"

// What components above the framework do when the plug-in attaches (their
// registrations with the host), offered by their static initialisers and
// run by AttachPlugin in the order they came.
using AttachStep = void (*)(HINSTANCE module);
void OfferAttachStep(AttachStep step);
void RunAttachSteps(HINSTANCE module);
