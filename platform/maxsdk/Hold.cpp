/*
 * Keeps an undo history. Begin opens a step, Put gathers restore objects into it, and Accept
 * stores it under a name or Cancel restores it at once; Undo then takes back the newest stored
 * step.
 */
#include "platform/maxsdk/sdk/Hold.h"

Hold theHold;

void Hold::Begin()
{
    holding_ = true;
    open_.restores.clear();
}

void Hold::Put(std::unique_ptr<RestoreObj> restore)
{
    // Outside an open step the restore object is simply destroyed on return.
    if (holding_)
        open_.restores.push_back(std::move(restore));
}

void Hold::Accept(const std::string& name)
{
    holding_ = false;
    // A step in which nothing was put leaves no entry to undo.
    if (open_.restores.empty())
        return;
    open_.name = name;
    steps_.push_back(std::move(open_));
    open_ = {};
}

void Hold::Cancel()
{
    holding_ = false;
    RestoreAll(open_);
    open_ = {};
}

bool Hold::Undo()
{
    if (steps_.empty() || holding_)
        return false;
    restoring_ = true;
    RestoreAll(steps_.back());
    restoring_ = false;
    steps_.pop_back();
    return true;
}

std::vector<std::string> Hold::StepNames() const
{
    std::vector<std::string> names;
    for (const Step& step : steps_)
        names.push_back(step.name);
    return names;
}

// Newest first, so that a value changed twice ends at its first value.
void Hold::RestoreAll(Step& step)
{
    for (auto at = step.restores.rbegin(); at != step.restores.rend(); ++at)
        (*at)->Restore();
    step.restores.clear();
}
