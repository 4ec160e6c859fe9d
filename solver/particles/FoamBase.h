#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/KDTree.h"
#include "foundation/iArray.h"
#include "solver/particles/ParticleSystem.h"

// The common base of the foam and splash systems: particles with a size and
// a velocity that push each other apart, and in air pull together, through a
// position-based contact relaxation over a neighbour graph.
class CFluidCore::FoamBase : public CFluidCore::ParticleSystem {
public:
    // The leading fields of every foam and splash record.
    struct P : BaseParticle {
        uint32_t flags;    // kDead, kMoved, kTouching, kNearSurface
        float submersion;  // 0 in air .. 1 under the surface
        float size;        // radius, cells
        float velocity[3];  // cells per second
    };
    static constexpr uint32_t kDead = 0x01;
    static constexpr uint32_t kMoved = 0x02;  // by a contact correction in this relaxation
    static constexpr uint32_t kTouching = 0x04;
    static constexpr uint32_t kNearSurface = 0x08;

    // One particle's work record while a relaxation runs.
    struct TMP {
        int32_t lock;
        int32_t firstNeighbour;  // in its thread's neighbour list
        int32_t neighbourCount;
        float displacement[3];  // of the current iteration, cells
        float start[3];         // position when the relaxation began
        int32_t contactCount;   // own entries plus the entries naming it
    };

    // A contact of one particle with a fixed point (an obstacle).
    struct ADDC {
        float point[3];
        float weight;
        float rest;  // rest distance, cells
    };

    // The tree over the system's particle positions.
    class Tree : public iKDTree {
    public:
        explicit Tree(FoamBase& owner) : owner(owner) {}
        GlimraUtils::Vector GetItemPoint(int index) const override;

    private:
        FoamBase& owner;
    };

    // A neighbour-list entry naming an extra contact carries this bit over
    // the contact's index.
    static constexpr uint32_t kExtraEntry = 0x80000000u;
    static constexpr int32_t kExtraIndexMask = 0x07ffffff;
    static constexpr int kMaxExtraContacts = 16;

    // Records the neighbours of one particle from a sphere query.
    class GraphBuilder : public iKDTree::TraverseControl {
    public:
        GraphBuilder(FoamBase& system, iArray<int>& entries, iArray<ADDC>& extras)
            : system(system), entries(entries), extras(extras)
        {
        }
        int OnItem(int index, double d2, int code) override;

        FoamBase& system;
        int current = 0;
        bool limited = false;  // the overload message was written
        TMP* record = nullptr;
        iArray<int>& entries;
        iArray<ADDC>& extras;
    };

    explicit FoamBase(CFluidCore& core);
    ~FoamBase() override;

    P& Header(int index) { return *static_cast<P*>(GetParticle(index)); }

    // Position (carried straight on to the next frame boundary), velocity
    // with mask bit 1 or on a backup frame, size always, age and id.
    bool GetChannel(int index, int channel, void* out) override;
    // Position, velocity, size, age and id.
    void SetChannel(int index, int channel, const void* value) override;
    int64_t MemoryUsage() override { return int64_t(work.Count()) * int64_t(sizeof(TMP)); }

    // The extended operations of the foam and splash systems.
    // Moves the particle (through TraceParticle) and sets its flags.
    virtual void ApplyDisplacement(int index, const float displacement[3]) = 0;
    virtual void AfterRelax(int /*index*/, const float /*velocity*/[3], const float /*start*/[3]) {}
    // Each particle's displacement of one iteration from its velocity;
    // returns the iteration's time.
    virtual float PrepareDisplacements(int first, int count, int iterations);
    virtual float ContactWeight(const P& particle) = 0;
    virtual void VelocityChanged(int /*index*/) {}
    virtual float Wetness(int /*index*/) { return 0.0f; }
    // Up to kMaxExtraContacts fixed points the particle touches.
    virtual int ExtraContacts(int /*index*/, float (*/*points*/)[3], float* /*weights*/, float* /*restFactors*/)
    {
        return 0;
    }

    // Replaces the step of particles [first, first + count) of total by
    // iterations corrected sub-moves (0 counts as 1), on every simulation
    // thread with its own range, and sets each velocity to the particle's
    // actual displacement over the step. The result does not depend on the
    // thread count.
    void RelaxContacts(int thread, int iterations, int first, int count, int total);

    const TMP& WorkRecord(int index) const { return work[index]; }

protected:
    static GlimraUtils::Vector At(const float p[3]) { return GlimraUtils::Vector(p[0], p[1], p[2]); }
    static void Store(float p[3], const GlimraUtils::Vector& v)
    {
        p[0] = v.x;
        p[1] = v.y;
        p[2] = v.z;
    }
    // A number, and near enough to the grid that squaring it cannot
    // overflow what the trace computes from it.
    static bool Finite(const float p[3])
    {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
               double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2] < 1e8;
    }

    // Brings a position back into the grid along every axis that wraps, to
    // [0, n): a particle that crossed a periodic face is on the other side.
    void WrapPeriodic(float p[3]) const;

    // The size law of births: base spread toward (variation + 1) * base by
    // a draw raised to distribution, then shrunk toward shrink * size by
    // another, each step only where its setting is above 0.
    static float DrawSize(uint32_t& random, float base, float variation, float distribution, float shrink);

    // Sets the submersion of a living particle from the liquid probe, or
    // from the fill level without a liquid channel; a position that is not
    // a number kills it instead. False for a dead particle.
    bool MeasureSubmersion(P& p, const GlimraUtils::Vector& up);

    // Waits until turn reaches thread; false when the run stopped first.
    bool AwaitTurn(const std::atomic<int32_t>& turn, int thread) const;

    // Appends p at position, born now with the next id and size; returns
    // its index.
    template <class Record>
    int AppendBorn(iArray<Record>& particles, Record p, const GlimraUtils::Vector& position, float size)
    {
        Store(p.position, position);
        p.birthTime = Now();
        p.id = nextId++;
        p.size = size;
        particles.Append(p);
        return particles.Count() - 1;
    }

    // Numbers the threads' lists in thread order into particles and
    // empties them; one thread calls it.
    template <class Record>
    void AppendNumbered(std::vector<std::vector<Record>>& lists, iArray<Record>& particles)
    {
        for (std::vector<Record>& list : lists) {
            for (Record& p : list) {
                p.id = nextId++;
                particles.Append(p);
            }
            list.clear();
        }
    }

private:
    // The neighbour graph is built in blocks of this many particles, each
    // by one thread; the overload limit counts per block.
    static constexpr int kGraphBlock = 4096;

    // What one block's relaxation keeps where every thread can read it: its
    // neighbour list and extra contacts, and per entry the corrections of
    // the current iteration for the particle holding it and for the one it
    // names.
    struct ThreadGraph {
        iArray<int> entries{0, 4};
        iArray<ADDC> extras{0, 4};
        std::vector<float> holderShift;  // 3 per entry
        std::vector<float> namedShift;   // 3 per entry
        std::vector<uint8_t> applied;    // per entry
    };
    // An entry naming a particle, found from the particle's side.
    struct NamedBy {
        int32_t holder;
        int32_t block;
        int32_t entry;
    };

    void BuildGraph(int first, int count);
    // False when the block reached the overload limit.
    bool BuildBlockGraph(int block, int first, int count);
    void Correct(int first, int count);
    void Gather(int first, int count);

    Tree tree;
    iArray<TMP> work{0, 4};
    std::vector<ThreadGraph> graphs;
    // Per particle: where its entries from others start in named, and the
    // fill cursor.
    std::vector<int32_t> namedStart;
    std::vector<int32_t> namedCursor;
    std::vector<NamedBy> named;
};
