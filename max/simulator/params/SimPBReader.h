#pragma once

#include "max/simulator/params/SolverParamTranslation.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"

// The solver's settings as "Sim PB" holds them: each name looked up in the
// block's table and read by its type, so the table's defaults are the only
// ones. A name the table lacks reads as 0 and is logged.
class SimPBReader : public SolverParamReader {
public:
    explicit SimPBReader(IParamBlock2& block) : block(block) {}
    float Float(const char* name, int32_t t) override;
    int Int(const char* name, int32_t t) override;
    GlimraUtils::Vector Point(const char* name, int32_t t) override;

private:
    const ParamDef* Find(const char* name) const;

    IParamBlock2& block;
};
