#pragma once

#include <cstdint>

#include "platform/maxsdk/sdk/ParamBlock2.h"

// The simulator scene object. Its process-wide parts are made at load: the
// class descriptor that owns its parameter-block tables, and the channel
// accessors that the tables' rows carry.
class CSimulator {
public:
    class Descriptor;

    // One visible parameter (B) shows, for the channel picked by a list
    // parameter (A), one of several hidden per-channel parameters, whose ids
    // are a base id plus the picked item's index. A set of B is kept in the
    // hidden parameter of the picked channel; a set of A shows that
    // channel's hidden value in B. Every call then goes on to next.
    class MCAccessor : public PBAccessor {
    public:
        MCAccessor(int32_t selectorId, int32_t baseId, int32_t firstIndex, int32_t lastIndex, int32_t blockIndex,
                   int32_t shownId, PBAccessor* next);
        void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;

        int32_t selectorId;
        int32_t shownId;
        int32_t baseId;
        int32_t firstIndex;
        int32_t lastIndex;
        // The owner's reference that holds the block worked on.
        int32_t blockIndex;
        PBAccessor* next;
    };
};
