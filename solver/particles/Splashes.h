#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/iArray.h"
#include "solver/particles/FoamBase.h"

// Spray thrown off a liquid: droplets born where the surface curls or the
// liquid shears along an obstacle, flying with gravity and air drag, trading
// momentum and volume with the liquid, splitting into smaller droplets and
// dying where they fall back, hit an obstacle or stay outside too long. A
// dying splash gives its volume back and may turn into foam.
class CFluidCore::Splashes : public CFluidCore::FoamBase {
public:
    // A splash is exactly the common record.
    using P = FoamBase::P;

    explicit Splashes(CFluidCore& core) : FoamBase(core) {}

    int GetCount() override { return particles.Count(); }
    const char* GetName() override { return "Splashes"; }
    int GetType() override { return kSplashes; }
    // Through the index map while a relaxation over part of the splashes
    // runs.
    BaseParticle* GetParticle(int index) override { return &particles[Mapped(index)]; }
    void Resize(int count) override;
    // In air at the simulation time, its size drawn from random (advanced in
    // place; null draws from a fixed stream).
    int AddParticle(const GlimraUtils::Vector& position, uint32_t* random, float value) override;
    // Gravity, drag (trading momentum with the liquid when it affects it),
    // the move and, with stickiness, the contact relaxation.
    void Advect(int thread) override;
    // Births, splitting, submersion, and the removal of the dead with their
    // volume return and conversion to foam.
    void Update(int thread) override;
    int64_t MemoryUsage() override
    {
        return FoamBase::MemoryUsage() + int64_t(particles.Count()) * int64_t(sizeof(P)) +
               int64_t(indexMap.Count()) * int64_t(sizeof(int));
    }

    // A splash dies unless the trace moved it freely or left it outside the
    // grid within its time-out; touching an obstacle kills it.
    void ApplyDisplacement(int index, const float displacement[3]) override;
    float ContactWeight(const FoamBase::P& particle) override
    {
        return particle.size * particle.size * particle.size;
    }

    P& Particle(int index) { return particles[index]; }
    int MapCount() const { return indexMap.Count(); }

    // The settings record has no shear birth strength; births along
    // obstacles stay off unless this is set.
    float shearBirthStrength = 0.0f;

    // Most children one splash sheds in one step: a size too large for the
    // grid must not keep the step from ending.
    static constexpr int kMaxChildren = 1024;

private:
    int Mapped(int index) const { return indexMap.Count() > 0 ? indexMap[index] : index; }
    P Blank() const;
    float DrawSize(uint32_t& random) const;
    void Fly(int index);
    void Move(int index, const float displacement[3]);
    void GroupByCell(int thread);
    void BuildIndexMap(int thread, int first, int count);
    void Births(int thread);
    int BirthsOfCell(int cell, float& liquid, std::vector<P>& out);
    void Split(int thread);
    void Submerge(int thread);
    void RemoveDead();
    void ReturnVolume(const P& p);
    void ConvertToFoam(const P& p, int examined, Foam& foam);
    bool AppendInThreadOrder(int thread, std::vector<std::vector<P>>& lists);

    iArray<P> particles{0, 4};
    iArray<int> indexMap{0, 4};
    std::atomic<int32_t> mergeTurn{0};
    // Each thread's births or children of the step, appended in thread order.
    std::vector<std::vector<P>> pending;
    // Each thread's list for the index map.
    std::vector<std::vector<int>> mapLists;
    // Liquid changes of the birth loop per thread, landing after it.
    std::vector<std::vector<std::pair<int, float>>> liquidChanges;
    // With effect on the liquid: the splashes in air by rounded cell, and
    // where each thread's whole cells begin.
    std::vector<std::pair<int, int>> byCell;
    std::vector<int> byCellStart;
};
