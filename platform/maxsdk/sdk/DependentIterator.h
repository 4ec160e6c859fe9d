#pragma once

#include <cstddef>
#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"

// Walks the makers that depend on a target, in the order they came. For a
// node these are its referencing makers first, then the parameter blocks
// whose node parameters hold it. The list is taken when the walk starts.
class DependentIterator {
public:
    explicit DependentIterator(ReferenceTarget* target);
    // The next dependent, or null at the end.
    ReferenceMaker* Next();
    void Reset() { next_ = 0; }

private:
    std::vector<ReferenceMaker*> dependents_;
    size_t next_ = 0;
};
