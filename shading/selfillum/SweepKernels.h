#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Color.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/FastExp2.h"
#include "shading/selfillum/MTCalcSelfIllumMap.h"
#include "shading/selfillum/SweepDirection.h"
#include "shading/selfillum/SweepWorkspace.h"

// The sweep of one light through the pyramid of one direction D. The
// pyramid is cut into rows parallel to the sweep axis; a row starts on the
// pyramid's surface and is marched away from the light, each cell fed by the
// bilinear mean of the four cells of the layer behind it that surround the
// ray from the light. Table selects the colour-table mode (the carried value
// is an accumulated opacity, -1 when unset) over the plain mode (a
// transmittance, 0 when unset). All loops are iterative: the depth-first
// order of the diagonal rows is kept on the workspace's own stack, so the
// thread stack does not grow with the box.
template <int D, bool Table>
class DirectionSweep {
public:
    using Axes = SweepAxes<D>;
    static constexpr int32_t sigma = Axes::sigma;
    static constexpr int kL = Roles::kL;
    static constexpr int kM = Roles::kM;
    static constexpr int kO = Roles::kO;
    static constexpr float kRest = Table ? -1.0f : 0.0f;

    DirectionSweep(const MTCalcSelfIllumMap& job, SweepWorkspace& ws, const GlimraUtils::Color& colour)
        : job(job),
          light(ws.light.data()),
          scratch(ws.scratch.data()),
          litDepth(ws.litDepth[D].data()),
          walked(ws.walked[D].data()),
          diagonal(ws.diagonal.data()),
          cellsWalked(ws.cellsWalked),
          skip(job.runTables[D]),
          colour(colour),
          colourSum((colour.r + colour.g) + colour.b),
          cut(job.shader->stopTransparency / std::max(job.sourcePower, colourSum)),
          nL(Size(Axes::L)),
          nM(Size(Axes::M)),
          nO(Size(Axes::O)),
          lo{job.lower[Axes::L], job.lower[Axes::M], job.lower[Axes::O]},
          hi{job.upper[Axes::L], job.upper[Axes::M], job.upper[Axes::O]},
          gridStride{job.step[Axes::L], job.step[Axes::M], job.step[Axes::O]}
    {
    }

    // The whole direction for the light at `p` (grid x, y, z).
    void Propagate(const int32_t p[3])
    {
        const Roles light{{p[Axes::L], p[Axes::M], p[Axes::O]}};
        // Each plane's cell dims the light over its whole length, so the
        // planes alone cover the path from the source's centre to a cell's:
        // the source's own cell passes all of it.
        scratch[ScratchIndex(light)] = Table ? 0.0f : 1.0f;
        MarchCentre(light);
        ClearCross(light);
    }

    // The row march of the plain mode: carries the light along one row from
    // its start cell p (offset q from the light), adds it into the map where
    // it passes the threshold, and returns the lit depth; the walked count
    // goes to *walkedOut. floor: the cells the row visits before an unlit
    // cell may end it.
    int32_t MarchRow(int32_t floor, Roles p, const Roles& q, int32_t* walkedOut) const
    {
        RowGeometry r(q, nL, nM);
        const uint16_t stopBit = QuadrantStopBit(q.c[kM], q.c[kO]);
        if (!Inside(kL, p.c[kL])) {
            *walkedOut = 0;
            return 0;
        }
        int32_t s = ScratchIndex(p);
        float prev = scratch[s - sigma];
        int32_t g = GridIndex(p);
        int32_t walkedCells = 0, lit = 0;
        while (Inside(kL, p.c[kL])) {
            const int32_t run = skip[g] & kRunLengthMask;
            if (run == 0) {
                ++walkedCells;
                const float x = (std::sqrt(r.Squared() + r.k) * job.extinction[g]) / float(r.i);
                prev = r.PlainMean(scratch + s - sigma, prev) * FastExp2(x);
                scratch[s] = prev;
                const float received = prev / ((r.Squared() + r.k) * r.Share());
                if (received > cut) {
                    light[g] += colour * received;
                    lit = walkedCells;
                } else if (walkedCells > floor) {
                    break;
                }
                Advance(p, s, g, r);
                continue;
            }
            for (int32_t k = walkedCells + 1; k <= walkedCells + run; ++k) {
                const float v = r.PlainMean(scratch + s - sigma, prev);
                if (v > (float(r.i) * float(r.i) + r.k) * cut)
                    lit = k;
                else if (k > floor)
                    return Stop(walkedOut, k, lit);
                if (skip[g] & stopBit)
                    return Stop(walkedOut, k, lit);
                scratch[s] = v;
                prev = v;
                Advance(p, s, g, r);
            }
            walkedCells += run;
        }
        return Stop(walkedOut, walkedCells, lit);
    }

    // The row walk of the colour-table mode: carries an accumulated opacity,
    // turned into a colour through the colour table; same arguments and
    // results as MarchRow (the floor is the row's hint).
    int32_t WalkLineTable(int32_t hint, Roles p, const Roles& q, int32_t* walkedOut) const
    {
        RowGeometry r(q, nL, nM);
        const uint16_t mark = QuadrantStopBit(q.c[kM], q.c[kO]);
        if (!Inside(kL, p.c[kL])) {
            *walkedOut = 0;
            return 0;
        }
        int32_t s = ScratchIndex(p);
        float value = scratch[s - sigma];
        int32_t g = GridIndex(p);
        int32_t n = 0, reach = 0;
        while (Inside(kL, p.c[kL])) {
            const int32_t run = skip[g] & kRunLengthMask;
            if (run == 0) {
                ++n;
                const float x = (std::sqrt(r.Squared() + r.k) * job.extinction[g]) / float(r.i);
                value = r.TableMean(scratch + s - sigma, value) + (1.0f - FastExp2(x));
                scratch[s] = value;
                if (!InTableRange(value))
                    break;
                const int32_t entry = int32_t(value);
                const float f = value - float(entry);
                const float d = (r.Squared() + r.k) * r.Share();
                const GlimraUtils::Color t = (job.colorTable[entry] + job.colorSlopes[entry] * f) * colour;
                const GlimraUtils::Color c(t.r / d, t.g / d, t.b / d);
                if ((c.r + c.g) + c.b > cut * colourSum) {
                    light[g] += c;
                    reach = n;
                } else if (n > hint) {
                    break;
                }
                Advance(p, s, g, r);
                continue;
            }
            for (int32_t k = 0; k < run; ++k) {
                value = r.TableMean(scratch + s - sigma, value);
                scratch[s] = value;
                ++n;
                if (!InTableRange(value))
                    return Stop(walkedOut, n, reach);
                const int32_t entry = int32_t(value);
                const float transfer = Sum(job.colorTable[entry]) + (value - float(entry)) * Sum(job.colorSlopes[entry]);
                if (transfer > (r.Squared() + r.k) * cut)
                    reach = n;
                else if (n > hint)
                    return Stop(walkedOut, n, reach);
                if (skip[g] & mark)
                    return Stop(walkedOut, n, reach);
                Advance(p, s, g, r);
            }
        }
        return Stop(walkedOut, n, reach);
    }

    // The mode's march of one row: its floor comes from and its walked
    // count goes to the row's plane entries.
    int32_t WalkRow(const Roles& p, const Roles& q) const
    {
        const int32_t line = Line(p.c[kM], p.c[kO]);
        if constexpr (Table)
            return WalkLineTable(litDepth[line], p, q, &walked[line]);
        else
            return MarchRow(litDepth[line], p, q, &walked[line]);
    }

    // The rows of a face of the pyramid along cross axis C (kM or kO) in
    // sign S, from row p outward while light or a raised lit depth is left;
    // returns the number of rows marched. Clears nothing.
    template <int C, int32_t S>
    int32_t PropagateFaceChain(Roles p, Roles q) const
    {
        constexpr int other = C == kM ? kO : kM;
        for (int32_t rows = 1;; ++rows) {
            const int32_t lit = WalkRow(p, q);
            if (lit == 0 && !AnyLitDepth<C, S>(p))
                return rows;
            if (!Inside(kL, p.c[kL] + sigma) || !Inside(C, p.c[C] + S))
                return rows;
            Roles next = p;
            next.c[C] += S;
            const int32_t side = SignOf(q.c[other]);
            for (int32_t o = -1; o <= 1; o += 2) {
                if ((side == 0 || side == o) && Inside(other, p.c[other] + o)) {
                    Roles beside = next;
                    beside.c[other] += o;
                    Raise(beside, lit);
                }
            }
            Raise(next, lit);
            p.c[kL] += sigma;
            p.c[C] += S;
            q.c[kL] += sigma;
            q.c[C] += S;
        }
    }

    // Every row of the quadrant (SM, SO) from its diagonal row p outward,
    // depth first along the diagonal; clears the rows it marched.
    template <int32_t SM, int32_t SO>
    void PropagateQuadrant(Roles p, Roles q) const
    {
        const Roles first = p;
        int32_t levels = 0;
        for (;;) {
            ChainCounts& counts = diagonal[levels++];
            counts = {0, 0};
            const int32_t b = WalkRow(p, q);
            const bool fM = AnyLitDepth<kM, SM>(p);
            const bool fO = AnyLitDepth<kO, SO>(p);
            if (!Inside(kL, p.c[kL] + sigma))
                break;
            if (fM && Inside(kM, p.c[kM] + SM))
                counts.m = ChainSide<kM, SM, SO>(p, q, b);
            if (fO && Inside(kO, p.c[kO] + SO))
                counts.o = ChainSide<kO, SO, SM>(p, q, b);
            if (!(fM || fO) || !Inside(kM, p.c[kM] + SM) || !Inside(kO, p.c[kO] + SO))
                break;
            const Roles step{{sigma, SM, SO}};
            Move(p, step);
            Move(q, step);
            Raise(p, b);
        }
        // Outermost diagonal first, as the depth-first order leaves them.
        for (int32_t k = levels - 1; k >= 0; --k) {
            Roles row{{first.c[kL] + k * sigma, first.c[kM] + k * SM, first.c[kO] + k * SO}};
            ClearChain<kM, SM>(row, diagonal[k].m);
            ClearChain<kO, SO>(row, diagonal[k].o);
        }
    }

private:
    // The weights, distance and share of a row; updated by additions from
    // layer to layer.
    struct RowGeometry {
        RowGeometry(const Roles& q, int32_t nL, int32_t nM)
            : i(q.c[kL] < 0 ? -q.c[kL] : q.c[kL]),
              a(q.c[kM] < 0 ? -q.c[kM] : q.c[kM]),
              b(q.c[kO] < 0 ? -q.c[kO] : q.c[kO]),
              k(float(q.c[kM] * q.c[kM] + q.c[kO] * q.c[kO])),
              e(1.0f - float(a) - float(b)),
              w0(float((i - a) * (i - b))),
              wM(float(a * (i - b))),
              wO(float((i - a) * b)),
              wMO(float(a * b)),
              strideM(-SignOf(q.c[kM]) * nL),
              strideO(-SignOf(q.c[kO]) * nL * nM)
        {
        }

        float Squared() const { return float(i * i); }
        // The path's share of a cell on an edge (2) or a corner (3) of the
        // pyramid, which the neighbouring pyramids reach as well.
        float Share() const { return float((a == i ? 2 : 1) + (b == i ? 1 : 0)); }
        void Next()
        {
            wO += float(b);
            wM += float(a);
            w0 += float(2 * i) + e;
            ++i;
        }

        int32_t i, a, b;
        float k, e;
        float w0, wM, wO, wMO;
        // Scratch offsets of the feeding cells one step nearer the light
        // across M and across O (0 on the central lines).
        int32_t strideM, strideO;

        // behind: the scratch entry straight behind the cell.
        float PlainMean(const float* behind, float prev) const
        {
            return (behind[strideM + strideO] * wMO + wO * behind[strideO] + wM * behind[strideM] + prev * w0) /
                   Squared();
        }
        // The mean over the feeding cells that hold a value.
        float TableMean(const float* behind, float prev) const
        {
            float sum = 0.0f, weight = 0.0f;
            Take(behind[strideM + strideO], wMO, sum, weight);
            Take(behind[strideO], wO, sum, weight);
            Take(behind[strideM], wM, sum, weight);
            Take(prev, w0, sum, weight);
            return sum / weight;
        }
        static void Take(float v, float w, float& sum, float& weight)
        {
            if (v != -1.0f) {
                sum += w * v;
                weight += w;
            }
        }
    };

    int32_t Size(int axis) const { return job.size[axis]; }
    bool Inside(int role, int32_t c) const { return c >= lo[role] && c <= hi[role]; }
    int32_t ScratchIndex(const Roles& p) const { return p.c[kL] + nL * (p.c[kM] + nM * p.c[kO]); }
    int32_t GridIndex(const Roles& p) const
    {
        return p.c[kL] * gridStride[kL] + p.c[kM] * gridStride[kM] + p.c[kO] * gridStride[kO];
    }
    int32_t Line(int32_t m, int32_t o) const { return m + nM * o; }
    void Raise(const Roles& row, int32_t depth) const
    {
        int32_t& a = litDepth[Line(row.c[kM], row.c[kO])];
        if (a < depth)
            a = depth;
    }
    static void Move(Roles& p, const Roles& by)
    {
        for (int i = 0; i < 3; ++i)
            p.c[i] += by.c[i];
    }
    static float Sum(const GlimraUtils::Color& c) { return (c.r + c.g) + c.b; }
    // 0 ... 99 as the integer part; an opacity of 100 or more passes nothing.
    static bool InTableRange(float v) { return v > -1.0f && v < 100.0f; }
    static int32_t Stop(int32_t* walkedOut, int32_t walkedCells, int32_t lit)
    {
        *walkedOut = walkedCells;
        return lit;
    }
    void Advance(Roles& p, int32_t& s, int32_t& g, RowGeometry& r) const
    {
        p.c[kL] += sigma;
        s += sigma;
        g += sigma * gridStride[kL];
        r.Next();
    }

    // Whether some row from p on along cross axis C in sign S (p included,
    // while in the box) has a positive lit depth.
    template <int C, int32_t S>
    bool AnyLitDepth(Roles p) const
    {
        for (; Inside(C, p.c[C]); p.c[C] += S) {
            if (litDepth[Line(p.c[kM], p.c[kO])] > 0)
                return true;
        }
        return false;
    }

    // One chain of a quadrant's diagonal row p (lit depth b) along cross
    // axis C in sign S, the other cross axis pointing outward in sign T:
    // the chain's first row, then its face chain. Returns the rows marched.
    template <int C, int32_t S, int32_t T>
    int32_t ChainSide(const Roles& p, const Roles& q, int32_t b) const
    {
        constexpr int other = C == kM ? kO : kM;
        Roles row = p, off = q;
        row.c[kL] += sigma;
        row.c[C] += S;
        off.c[kL] += sigma;
        off.c[C] += S;
        Raise(row, b);
        const int32_t lit = WalkRow(row, off);
        if (lit == 0 && !AnyLitDepth<C, S>(row))
            return 1;
        if (!Inside(kL, p.c[kL] + 2 * sigma) || !Inside(C, p.c[C] + 2 * S))
            return 1;
        row.c[kL] += sigma;
        row.c[C] += S;
        off.c[kL] += sigma;
        off.c[C] += S;
        if (Inside(other, p.c[other] + T)) {
            Roles beside = row;
            beside.c[other] += T;
            Raise(beside, lit);
        }
        Raise(row, lit);
        return 1 + PropagateFaceChain<C, S>(row, off);
    }

    // Clears the row `row` and the `count` rows beyond it along C in sign
    // S, each starting one layer further out.
    template <int C, int32_t S>
    void ClearChain(Roles row, int32_t count) const
    {
        for (int32_t j = 0; j <= count; ++j) {
            ClearRow(row);
            row.c[kL] += sigma;
            row.c[C] += S;
        }
    }

    void ClearRow(const Roles& start) const
    {
        const int32_t line = Line(start.c[kM], start.c[kO]);
        const int32_t n = walked[line];
        walked[line] = 0;
        litDepth[line] = 0;
        if (n == 0)
            return;
        cellsWalked += n;
        float* s = scratch + ScratchIndex(start);
        for (int32_t j = 0; j < n; ++j)
            s[j * sigma] = kRest;
    }

    // The central row, the four face chains and the four quadrants.
    void MarchCentre(const Roles& light)
    {
        const Roles first{{light.c[kL] + sigma, light.c[kM], light.c[kO]}};
        const Roles unit{{sigma, 0, 0}};
        const bool nextLayer = Inside(kL, first.c[kL]);
        int32_t& centreWalked = walked[Line(light.c[kM], light.c[kO])];
        int32_t lit = 0;
        if (nextLayer)
            lit = Table ? WalkLineTable(0, first, unit, &centreWalked) : MarchRow(0, first, unit, &centreWalked);
        centreWalked += 1;  // the light cell itself
        for (int32_t o = -1; o <= 1; ++o) {
            for (int32_t m = -1; m <= 1; ++m) {
                if (Inside(kM, light.c[kM] + m) && Inside(kO, light.c[kO] + o))
                    litDepth[Line(light.c[kM] + m, light.c[kO] + o)] = lit;
            }
        }
        if (!nextLayer)
            return;
        StartChain<kM, 1>(first);
        StartChain<kM, -1>(first);
        StartChain<kO, 1>(first);
        StartChain<kO, -1>(first);
        StartQuadrant<1, 1>(first);
        StartQuadrant<1, -1>(first);
        StartQuadrant<-1, 1>(first);
        StartQuadrant<-1, -1>(first);
    }

    // The bound on the side the start moved toward (the light may lie
    // outside the box across the sweep axis).
    bool WithinToward(int role, int32_t c, int32_t sign) const { return sign > 0 ? c <= hi[role] : c >= lo[role]; }

    template <int C, int32_t S>
    void StartChain(Roles p) const
    {
        if (!WithinToward(C, p.c[C] + S, S))
            return;
        Roles q{{sigma, 0, 0}};
        p.c[C] += S;
        q.c[C] = S;
        PropagateFaceChain<C, S>(p, q);
    }

    template <int32_t SM, int32_t SO>
    void StartQuadrant(Roles p) const
    {
        if (!WithinToward(kM, p.c[kM] + SM, SM) || !WithinToward(kO, p.c[kO] + SO, SO))
            return;
        p.c[kM] += SM;
        p.c[kO] += SO;
        PropagateQuadrant<SM, SO>(p, Roles{{sigma, SM, SO}});
    }

    // Clears every row on the M line and the O line through the light.
    void ClearCross(const Roles& light) const
    {
        for (int32_t m = 0; m < nM; ++m) {
            const int32_t d = m > light.c[kM] ? m - light.c[kM] : light.c[kM] - m;
            ClearRow(Roles{{light.c[kL] + sigma * d, m, light.c[kO]}});
        }
        for (int32_t o = 0; o < nO; ++o) {
            const int32_t d = o > light.c[kO] ? o - light.c[kO] : light.c[kO] - o;
            ClearRow(Roles{{light.c[kL] + sigma * d, light.c[kM], o}});
        }
    }

    const MTCalcSelfIllumMap& job;
    GlimraUtils::Color* light;
    float* scratch;
    int32_t* litDepth;
    int32_t* walked;
    ChainCounts* diagonal;
    int64_t& cellsWalked;
    const uint16_t* skip;
    GlimraUtils::Color colour;
    float colourSum;
    // The least light per unit of the source's colour the map keeps: the
    // stop transparency over the colour of all sources together, so that
    // the light left out at any cell, summed over every source, stays under
    // it. A fire of many faint cells lit only their near neighbours.
    float cut;
    int32_t nL, nM, nO;
    int32_t lo[3], hi[3];
    int32_t gridStride[3];
};
