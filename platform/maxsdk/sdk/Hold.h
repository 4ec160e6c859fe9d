#pragma once

#include <memory>
#include <string>
#include <vector>

// One change that undo can take back.
class RestoreObj {
public:
    virtual ~RestoreObj() = default;
    virtual void Restore() = 0;
};

// The host's undo stack. Changes made between Begin and Accept form one
// named undo step; Cancel takes them back at once.
class Hold {
public:
    void Begin();
    bool Holding() const { return holding_; }
    // While an undo takes its step back.
    bool RestoreOrRedoing() const { return restoring_; }
    // Taken while holding; dropped otherwise.
    void Put(std::unique_ptr<RestoreObj> restore);
    void Accept(const std::string& name);
    void Cancel();
    // Takes back the last accepted step; false when there is none.
    bool Undo();
    // The names of the steps, oldest first.
    std::vector<std::string> StepNames() const;

private:
    struct Step {
        std::string name;
        std::vector<std::unique_ptr<RestoreObj>> restores;
    };
    static void RestoreAll(Step& step);

    bool holding_ = false;
    bool restoring_ = false;
    Step open_;
    std::vector<Step> steps_;
};

extern Hold theHold;
