#pragma once

// Offers the helper objects' rollouts the curve manager, bound to the
// diagrams and tables they name (ParticleCurveBinding.h). Done as the
// plug-in loads; again does nothing new.
void OfferBoundCurves();
