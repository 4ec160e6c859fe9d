/*
 * Answers the solver interface for tests by appending forces, injections and body calls to public
 * vectors in the order they arrive, while the simulation calls do nothing. A test builds it with a
 * grid size, fills in velocities if the code under test probes them, runs that code and then reads
 * the vectors. Bodies are kept as plain pointers and never deleted here, so they must outlive
 * their use.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/cache/IFluidCore.h"

// A solver that records what the scene side hands it: forces per cell,
// injections, body registrations. It holds a velocity per cell to answer
// probes and runs no simulation.
class RecordingSolver : public IFluidCore {
public:
    struct Force {
        int cell;
        float f[3];
        int mode;
    };
    struct Injection {
        GlimraUtils::Vector at;
        SourceSample sample;
        bool percentage;
        // The sample's name points into the caller's text, gone once it returns.
        std::string particleSystemName;
    };
    struct Update {
        IRigidBody* body;
        int changed;
    };

    RecordingSolver(int nx, int ny, int nz)
    {
        gridSize = IntPoint(nx, ny, nz);
        // Three floats per cell. Widening nx first keeps the whole product in size_t.
        velocities.assign(size_t(nx) * ny * nz * 3, 0.0f);
    }

    void RunThread(int) override {}
    // False tells the caller that no channel data was delivered, and the buffer stays untouched.
    bool GetChannel(float*, int) override { return false; }
    bool GetChannelCells(float*, int, int64_t, int64_t) override { return false; }
    void SetGridSize(int nx, int ny, int nz, uint32_t) override { gridSize = IntPoint(nx, ny, nz); }
    void SetWall(int, int) override {}
    int GetRigidBodyCount() override { return int(bodies.size()); }
    IRigidBody* GetRigidBody(int i) override { return bodies[i]; }
    void AddRigidBody(IRigidBody* body) override { bodies.push_back(body); }
    void RemoveRigidBody(IRigidBody* body) override
    {
        // The removal is recorded even for a body that was never added.
        removed.push_back(body);
        std::erase(bodies, body);
    }
    void UpdateRigidBody(IRigidBody* body, int changed) override { updates.push_back({body, changed}); }
    void ProcessRigidBodies() override {}
    void SetGridTransform(const GlimraUtils::Transform&) override {}
    int64_t GetMemoryUsage() override { return 0; }
    void Advect(int, float, float) override {}
    uint32_t GetChannelMask() override { return channelMask; }
    // Only channel 100 is answered: cell 2 reads floats 6 to 8. For other channels the output
    // keeps what the caller put there. The cell must lie within the constructed grid.
    void GetCellValue(int cell, int channel, float* out) override
    {
        if (channel == 100)
            std::copy_n(&velocities[size_t(cell) * 3], 3, out);
    }
    void ApplyForce(int cell, const float f[3], int mode) override
    {
        forces.push_back({cell, {f[0], f[1], f[2]}, mode});
    }
    void InjectAt(const GlimraUtils::Vector& at, const SourceSample& sample, bool percentage) override
    {
        // A null name is recorded as an empty string.
        injections.push_back({at, sample, percentage,
                              sample.particleSystemName ? sample.particleSystemName : std::string()});
    }

    std::vector<float> velocities;
    std::vector<Force> forces;
    std::vector<Injection> injections;
    std::vector<IRigidBody*> bodies;
    std::vector<IRigidBody*> removed;
    std::vector<Update> updates;
    // Reported unchanged by GetChannelMask, so a test can set it to pose as a solver with other
    // channels.
    uint32_t channelMask = 0x76;
};
