#pragma once

#include "solver/FluidCore.h"

// Outside liquid mode, over the thread's cells (thread -1: all) for a step of
// stepSize seconds: fuel burns into smoke and heat, hot gas cools by
// radiation towards 300 K, and gas moving along z expands or contracts; the
// volume changes are added to the volume field as expansion rates. No
// barrier inside.
void BurnAndCool(CFluidCore& core, int thread, float stepSize);
