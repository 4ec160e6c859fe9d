// The extension of the liquid surface by an ocean plane that reaches the
// camera's horizon: the border blend, the rim of the largest component, the
// screen-space ocean rows with their hole over the grid, and the zipper that
// stitches rim and hole together. Runs on the thread that calls BuildMesh,
// asking the mesher's stop between rows and between zipper runs.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/mesher/Mesher.h"

using GlimraUtils::Vector;

namespace {

constexpr int kSearchLimit = 1000;          // rows up, steps per side, rows past the image
constexpr int kOrientationSteps = 1000000;  // ocean rim walk of the zipper
constexpr int kRimReserve = 8000;
constexpr int kRimAdjacentReserve = 100000;
constexpr int kComponentStackReserve = 2000000;
constexpr int kGridEdgePixels = 50;

// Working state of one extension. The vertex mark changes its meaning on the way: first -1 is
// unlabelled and 0 or more is a component label, later a negative mark means closed to the zipper,
// while labels and the 1 of the hole's rim mean still open.
class OceanExtension {
public:
    // Dereferences the mesher's surface and size, so both must be set. The vertex count is taken
    // here, before any ocean vertex exists, and divides simulated from ocean indices from then on.
    explicit OceanExtension(Mesher& mesher)
        : m(mesher),
          surface(*mesher.surface),
          camera(mesher.camera),
          axis(mesher.surface->axis),
          a1((axis + 1) % 3),
          a2((axis + 2) % 3),
          size(mesher.size->ToVector()),
          width(mesher.surface->width),
          height(mesher.surface->height),
          firstOcean(mesher.vertices.Count())
    {
    }

    // Returns 1 once the zipper finds no further start, and 0 when there is no mesh, no simple rim
    // loop, no hole, or a stop was requested.
    int Run();

private:
    void BlendBorder();
    int LargestComponent();
    bool FindRimLoop(int component);
    float TopRow() const;
    void BuildRows(float y0);
    float ExtendSpan(float x, float y, float step, bool leftwards) const;
    void Stitch(const Mesher::ROW& entry, int& cursor);
    void EmitOceanTriangle(int a, int b, int c);
    int AppendOceanVertex(const Vector& position);
    bool MergeOcean();
    int FindZipperStart(int& closedNeighbours);
    void Zip(int start, int closedNeighbours);
    Vector Orientation(int start) const;
    int NearestRimVertex(int o) const;

    Vector Displaced(const Vector& p) const
    {
        Vector d;
        surface.Eval(d, p, 0);
        return p + d;
    }
    // The grid and a margin of two steps around its samples: with a size of 48 the samples run
    // from 0 to 47 and this accepts -2 to 49. Ocean points in here get no vertex, which is what
    // cuts the hole.
    bool NearGrid(const Vector& p) const
    {
        return p[a1] >= -2.0f && p[a1] <= size[a1] + 1.0f && p[a2] >= -2.0f &&
               p[a2] <= size[a2] + 1.0f;
    }
    bool InsideGrid(const Vector& p) const
    {
        return p[a1] > 0.0f && p[a1] < size[a1] - 1.0f && p[a2] > 0.0f &&
               p[a2] < size[a2] - 1.0f;
    }
    int& Mark(int v) { return m.vertices[v].mark; }
    int Mark(int v) const { return m.vertices[v].mark; }
    const Vector& Position(int v) const { return m.vertices[v].position; }

    Mesher& m;
    const Mesher::WATERSURFACE& surface;
    const Mesher::CAMERA& camera;
    const int axis, a1, a2;
    const Vector size;
    const int width, height;
    const int firstOcean;  // index of the first ocean vertex

    iArray<int> rim{kRimReserve, 4};
    iArray<Mesher::VERTEX> oceanVertices{0, 4};
    // The corners already use the numbering of the merged mesh, so MergeOcean can append them
    // unchanged.
    iArray<Mesher::TRG> oceanTriangles{0, 4};
    iArray<Mesher::ROW> previousRow{0, 4};
    iArray<Mesher::ROW> currentRow{0, 4};
    // Ocean vertices on the rim of the hole, each entered once, in the order the rows met them.
    iArray<int> rimAdjacent{kRimAdjacentReserve, 4};
    Vector centre{0.0f, 0.0f, 0.0f};
};

int OceanExtension::Run()
{
    if (firstOcean == 0)
        return 0;
    BlendBorder();
    if (!FindRimLoop(LargestComponent()))
        return 0;
    // Worked out in 64 bits because twice the pixel count of a large image could overflow an int
    // before the cap applies.
    const long long reserve = std::min<long long>(2LL * width * height, Mesher::kReservedVertices);
    oceanVertices.Reset(int(reserve));
    oceanTriangles.Reset(int(reserve));
    previousRow.Reset(std::max(width, 1));
    currentRow.Reset(std::max(width, 1));
    BuildRows(TopRow());
    if (m.StopRequested() || !MergeOcean())
        return 0;

    centre = size * 0.5f;
    centre[axis] = surface.level;
    // Zip marks its start as consumed in its first step and FindZipperStart passes over consumed
    // vertices, so no start comes up twice and the loop ends.
    for (;;) {
        if (m.StopRequested())
            return 0;
        int closedNeighbours = 0;
        const int start = FindZipperStart(closedNeighbours);
        if (start < 0)
            break;
        Zip(start, closedNeighbours);
    }
    // The zipper appends triangles without touching the adjacency lists, since its boundary walks
    // rely on the rims as they were before it began. The lists are brought up to date here, after
    // the last run.
    m.BuildAdjacency();
    return 1;
}

// Near the side walls the simulated surface eases into the ocean level, so
// that rim and hole meet at the same height.
void OceanExtension::BlendBorder()
{
    const float band = 0.1f * std::min(size[a1], size[a2]);
    for (int v = 0; v < firstOcean; ++v) {
        Mesher::VERTEX& vertex = m.vertices[v];
        // LargestComponent takes -1 as not yet labelled, so this reset has to come first.
        vertex.mark = -1;
        Vector& p = vertex.position;
        // Distance to the nearest side wall, capped just above the band. It can be negative for a
        // vertex outside the walls; f is then held at 1 and the vertex lands on the level.
        const float wall = std::min({band + 1.0f, p[a1], p[a2], size[a1] - p[a1],
                                     size[a2] - p[a2]});
        if (wall < band) {
            const float f = std::min(1.0f, 1.0f - wall / band);
            // This is the smooth step 3f^2 - 2f^3, flat at both ends: f = 0.5 gives (0.5 - 0.1667)
            // * 6 * 0.25 = 0.5, and f = 1 gives 1.
            const float w = (0.5f - f / 3.0f) * 6.0f * f * f;
            p[axis] += w * (surface.level - p[axis]);
        }
    }
}

// Labels the connected pieces of the simulated surface depth first; returns
// the first of the largest.
int OceanExtension::LargestComponent()
{
    // One level of the depth-first walk, kept on an explicit stack so that a large surface cannot
    // exhaust the call stack. It remembers where the scan of a vertex's triangles has to resume.
    struct Place {
        int vertex;
        int triangle;  // position in the vertex's triangle list
        int corner;
    };
    std::vector<Place> stack;
    stack.reserve(std::min(kComponentStackReserve, firstOcean));
    std::vector<int> sizes;
    for (int seed = 0; seed < firstOcean; ++seed) {
        if (Mark(seed) != -1)
            continue;
        const int label = int(sizes.size());
        sizes.push_back(1);
        Mark(seed) = label;
        stack.push_back({seed, 0, 0});
        while (!stack.empty()) {
            Place& place = stack.back();
            const int* list = m.TrianglesOf(place.vertex);
            const int count = m.vertices[place.vertex].triangleCount;
            int entered = -1;
            // Finding an unlabelled corner leaves the loop before its increment runs, so triangle
            // and corner keep their values and the scan later resumes at the next corner of the
            // same triangle.
            for (; place.triangle < count && entered < 0; ++place.triangle, place.corner = 0) {
                const Mesher::TRG& t = m.triangles[list[place.triangle]];
                for (; place.corner < 3; ++place.corner)
                    if (Mark(t.v[place.corner]) == -1) {
                        entered = t.v[place.corner++];
                        break;
                    }
                if (entered >= 0)
                    break;
            }
            if (entered < 0) {
                stack.pop_back();
                continue;
            }
            Mark(entered) = label;
            ++sizes[label];
            // This may reallocate the stack and invalidate the reference place, so it has to be
            // the last step of the round.
            stack.push_back({entered, 0, 0});
        }
    }
    return int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
}

// Follows the border of the component from its first border vertex until it comes back there,
// filling rim in walking order. Fails when the component has no border, or when the walk meets a
// vertex that does not have exactly two border neighbours.
bool OceanExtension::FindRimLoop(int component)
{
    iArray<int> neighbours;
    int first = -1;
    for (int v = 0; v < firstOcean && first < 0; ++v)
        if (Mark(v) == component && m.BoundaryNeighbours(v, neighbours) > 0)
            first = v;
    if (first < 0)
        return false;
    rim.Append(first);
    int previous = first;
    // The search above stops at its first hit, so neighbours still holds the border neighbours of
    // first.
    int current = neighbours[0];
    while (current != first) {
        // The count bounds a walk that runs into a cycle without passing first again.
        if (rim.Count() > firstOcean || m.BoundaryNeighbours(current, neighbours) != 2)
            return false;
        rim.Append(current);
        const int next = neighbours[0] == previous ? neighbours[1] : neighbours[0];
        previous = current;
        current = next;
    }
    return true;
}

// Rows above the image still count while a displaced hit projects into it.
float OceanExtension::TopRow() const
{
    float y = -1.0f;
    // Returns the first row that shows nothing: if rows -1 and -2 project into the image and -3
    // does not, the result is -3. A pixel whose ray misses the level ends the search at its row.
    for (int row = 0; row < kSearchLimit && !m.StopRequested(); ++row) {
        bool seen = false;
        for (int x = 0; x < width && !seen; ++x) {
            Vector hit;
            if (!camera.HitLevel(float(x), y, hit))
                return y;
            seen = camera.Project(Displaced(hit)).y > 0.0f;
        }
        if (!seen)
            break;
        y -= 1.0f;
    }
    return y;
}

// Lays out the ocean row by row from the top, joining each row to the one before it as its points
// are made. Rows below the image go on for as long as the previous row could still be seen.
void OceanExtension::BuildRows(float y)
{
    bool previousSeen = false;
    int rowsPastImage = 0;
    while ((y < float(height) || previousSeen) && !m.StopRequested()) {
        // A row far below the image can only be seen through a displacement
        // that lifts it into view; the count keeps such a search finite.
        if (y >= float(height) && ++rowsPastImage > kSearchLimit)
            break;
        // Measured at the middle of the row and used for its whole width, so the points of a row
        // are evenly spaced.
        const Mesher::Steps steps = m.StepSizes(camera.PixelRay(float(width / 2), y));
        currentRow.SetCount(0);
        float xs = -1.0f;
        float xe = float(width);
        int firstOverGrid = -1;
        int lastOverGrid = -1;
        for (int x = 0; x < width; ++x) {
            Vector hit;
            if (camera.HitLevel(float(x), y, hit) && NearGrid(hit)) {
                if (firstOverGrid < 0)
                    firstOverGrid = x;
                lastOverGrid = x;
            }
        }
        if (lastOverGrid >= 0) {
            // A grid close to the image's side needs ocean beyond that side to close the hole
            // around it: a first column of 10 moves the start to -40. The right end works the same
            // way.
            if (firstOverGrid < kGridEdgePixels)
                xs = float(firstOverGrid - kGridEdgePixels);
            if (width - lastOverGrid < kGridEdgePixels)
                xe = float(lastOverGrid + kGridEdgePixels);
        }
        xs = ExtendSpan(xs, y, -steps.horizontal, true);
        // The extra step makes up for the loop below stopping short of xe.
        xe = ExtendSpan(xe, y, steps.horizontal, false) + steps.horizontal;

        bool seen = y < float(height);
        int cursor = 0;
        for (float x = xs; x < xe; x += steps.horizontal) {
            Vector hit;
            if (!camera.HitLevel(x, y, hit))
                continue;
            if (!seen) {
                // Only a point in front of the camera can be seen: behind it
                // the projection flips.
                const Vector projected = camera.Project(Displaced(hit));
                seen = projected.z > 0.0f && projected.y < float(height);
            }
            // A point near the grid still takes its place in the row with vertex -1, so Stitch
            // keeps its order by column and EmitOceanTriangle can tell where the hole begins.
            const int vertex = NearGrid(hit) ? -1 : AppendOceanVertex(hit);
            currentRow.Append(Mesher::ROW{vertex, x});
            Stitch(*currentRow.Last(), cursor);
        }
        // The finished row becomes the one above. The older row now in currentRow is emptied at
        // the start of the next round.
        previousRow.Swap(currentRow);
        previousSeen = seen;
        y += steps.vertical;
    }
}

// Moves a row's end outwards until displaced points leave the image; in the
// grid's border band the walk goes two steps further.
float OceanExtension::ExtendSpan(float x, float y, float step, bool leftwards) const
{
    int countdown = 0;
    for (int i = 0; i < kSearchLimit; ++i) {
        Vector hit;
        if (!camera.HitLevel(x, y, hit))
            break;
        const float px = camera.Project(Displaced(hit)).x;
        const bool outside = leftwards ? px < -1.0f : px > float(width);
        if (outside) {
            // An end that starts outside the image stays where it is.
            if (i == 0)
                break;
            if (NearGrid(hit) && !InsideGrid(hit))
                countdown = 2;
            else if (countdown == 0)
                break;
            else
                --countdown;
        }
        x += step;
    }
    return x;
}

// Returns the index the vertex will have after MergeOcean appends the ocean to the mesh, not its
// place in oceanVertices.
int OceanExtension::AppendOceanVertex(const Vector& position)
{
    Mesher::VERTEX* vertex = oceanVertices.AddItem();
    vertex->mark = -1;
    vertex->position = position;
    vertex->normal.MakeZero();
    vertex->firstTriangle = 0;
    return firstOcean + oceanVertices.Count() - 1;
}

// Fills the strip between the two rows up to the new entry: one triangle based on the current
// row's last two points, then triangles based on the previous row while its column lies left of
// the entry. With columns 0, 4, 8, 12 above and 0 already in the current row, an entry at 6 gives
// the base 0-6, then the bases 0-4 and 4-8, and leaves cursor at column 8. The cursor carries over
// to the next entry of the same row.
void OceanExtension::Stitch(const Mesher::ROW& entry, int& cursor)
{
    bool pending = currentRow.Count() >= 2;
    while (cursor < previousRow.Count() - 1) {
        if (!(entry.column > previousRow[cursor].column) && !pending)
            break;
        if (pending) {
            EmitOceanTriangle(previousRow[cursor].vertex, entry.vertex, currentRow[currentRow.Count() - 2].vertex);
            pending = false;
        } else {
            EmitOceanTriangle(previousRow[cursor].vertex, previousRow[cursor + 1].vertex, entry.vertex);
            ++cursor;
        }
    }
}

// A triangle that would reach over the grid is left out; its ocean corners
// become the rim of the hole.
void OceanExtension::EmitOceanTriangle(int a, int b, int c)
{
    if (a < 0 || b < 0 || c < 0) {
        for (int v : {a, b, c})
            if (v >= 0 && oceanVertices[v - firstOcean].mark != 1) {
                oceanVertices[v - firstOcean].mark = 1;
                rimAdjacent.Append(v);
            }
        return;
    }
    // The corner order depends on which side of the level the camera is, so the plane turns the
    // same face to it from above and from below.
    if (camera.position[axis] > surface.level)
        oceanTriangles.Append(Mesher::TRG{{a, c, b}});
    else
        oceanTriangles.Append(Mesher::TRG{{a, b, c}});
}

// The vertices must land at firstOcean, so nothing may be appended to the mesh between the
// constructor and this call. The adjacency is rebuilt because the zipper's boundary walks read it.
// Returns whether there is a hole to close.
bool OceanExtension::MergeOcean()
{
    // Smoothing moves the vertices listed in active, so this lets the hole's rim take part in it.
    for (int i = 0; i < oceanVertices.Count(); ++i)
        if (oceanVertices[i].mark == 1)
            m.active.Append(firstOcean + i);
    m.vertices.AppendArray(oceanVertices);
    m.triangles.AppendArray(oceanTriangles);
    m.BuildAdjacency();
    return rimAdjacent.Count() > 0;
}

// The last hole-rim vertex next to exactly one consumed neighbour (the end of
// an open stretch), else the first with none.
int OceanExtension::FindZipperStart(int& closedNeighbours)
{
    iArray<int> neighbours;
    int lastWithOne = -1;
    int firstWithNone = -1;
    for (int i = 0; i < rimAdjacent.Count(); ++i) {
        const int o = rimAdjacent[i];
        if (Mark(o) < 0 || m.BoundaryNeighbours(o, neighbours) != 2)
            continue;
        // Ocean vertices away from the hole carry -1 too, so a neighbour on the plane's outer edge
        // counts as closed just like a consumed one. A vertex with both neighbours closed is no
        // start.
        const int closed = (Mark(neighbours[0]) < 0) + (Mark(neighbours[1]) < 0);
        if (closed == 1)
            lastWithOne = o;
        else if (closed == 0 && firstWithNone < 0)
            firstWithNone = o;
    }
    closedNeighbours = lastWithOne >= 0 ? 1 : 0;
    return lastWithOne >= 0 ? lastWithOne : firstWithNone;
}

// Compares horizontal distance alone, with the height set to zero on both sides. The rim holds at
// least one vertex by now, and the first of equally near ones wins.
int OceanExtension::NearestRimVertex(int o) const
{
    Vector p = Position(o);
    p[axis] = 0.0f;
    int nearest = rim[0];
    float best = INFINITY;
    for (int i = 0; i < rim.Count(); ++i) {
        Vector q = Position(rim[i]);
        q[axis] = 0.0f;
        const float d = (q - p).LengthSquared();
        if (d < best) {
            best = d;
            nearest = rim[i];
        }
    }
    return nearest;
}

// Which way round the hole runs, seen from the grid's centre at the level.
Vector OceanExtension::Orientation(int start) const
{
    // Adds up cross products of successive corners as seen from the centre, which gives twice the
    // swept area with a sign: a counterclockwise walk about the positive axis makes d[axis]
    // negative.
    Vector d(0.0f, 0.0f, 0.0f);
    int previous = -1;
    int current = start;
    for (int step = 0; step < kOrientationSteps; ++step) {
        const int next = m.NextBoundaryVertex(current, previous);
        if (step > 0)
            d += Cross(Position(next) - centre, Position(current) - centre);
        // Stops at a closed vertex, after a full round, or where NextBoundaryVertex returns its
        // own argument because the border does not go on simply.
        if (Mark(next) < 0 || next == start || next == current)
            break;
        previous = current;
        current = next;
    }
    return d;
}

// Runs a strip of triangles between the simulated rim (s) and the hole's rim (o), advancing one
// side per step. A side closes when its next vertex is already consumed; its last next vertex then
// stays the fixed corner for the other side.
void OceanExtension::Zip(int o, int closedNeighbours)
{
    int s = NearestRimVertex(o);
    const Vector d = Orientation(o);
    const bool flip = d[axis] < 0.0f;
    const bool startHalfClosed = closedNeighbours == 1;
    iArray<int> neighbours;
    int previousO = -1;
    int previousS = -1;
    int nextO = o;
    int nextS = s;
    bool oceanOpen = true;
    bool simulationOpen = true;
    // Every step consumes a vertex of one side, so the vertex count bounds it.
    for (int step = 0; step <= m.vertices.Count(); ++step) {
        // Marked at the head of the step so that a walk coming round to its own start finds it
        // consumed.
        Mark(s) = -1;
        Mark(o) = -1;
        if (oceanOpen)
            nextO = m.NextBoundaryVertex(o, previousO);
        if (simulationOpen) {
            if (m.BoundaryNeighbours(s, neighbours) != 2)
                return;
            const int r0 = neighbours[0];
            const int r1 = neighbours[1];
            // The first step takes the neighbour that turns the same way as the hole's walk in d.
            // Later steps override this and simply refuse to go back to previousS.
            nextS = Dot(d, Cross(Position(r1) - centre, Position(r0) - centre)) > 0.0f ? r1 : r0;
            if (previousS >= 0) {
                if (r0 == previousS)
                    nextS = r1;
                else if (r1 == previousS)
                    nextS = r0;
            }
        }
        const Vector e = Position(nextS) - Position(s);
        // Advances the rim while o is level with s or ahead of it along the next rim edge,
        // otherwise the hole side, so neither runs far ahead: with s at 2 and o at 3 along e the
        // rim moves, with o at 1 the hole side does.
        if (simulationOpen && (!oceanOpen || Dot(Position(s), e) <= Dot(Position(o), e))) {
            const int b = oceanOpen ? o : nextO;
            if (m.CrossesGrid(nextS, b))
                return;
            m.triangles.Append(flip ? Mesher::TRG{{s, b, nextS}} : Mesher::TRG{{s, nextS, b}});
            if (Mark(nextS) < 0)
                simulationOpen = false;
            else {
                previousS = s;
                s = nextS;
            }
        } else {
            const int a = simulationOpen ? s : nextS;
            if (m.CrossesGrid(a, nextO)) {
                // Marked as consumed so that a later run does not start from it.
                Mark(nextO) = -1;
                return;
            }
            m.triangles.Append(flip ? Mesher::TRG{{a, o, nextO}} : Mesher::TRG{{a, nextO, o}});
            if (Mark(nextO) < 0)
                oceanOpen = false;
            else {
                previousO = o;
                o = nextO;
            }
        }
        // A run that began at the end of an open stretch is over as soon as either side meets a
        // consumed vertex.
        if (startHalfClosed) {
            if (Mark(nextO) < 0 || Mark(nextS) < 0)
                return;
        } else if (!oceanOpen && !simulationOpen) {
            // Round the whole hole: the side that closed first leaves the
            // other one step short, and that step is the triangle that seals
            // the loop, so both sides run to their end.
            return;
        }
    }
}

}  // namespace

int Mesher::Extend() { return OceanExtension(*this).Run(); }

// An edge inside the mesh belongs to two triangles and one on the border to a single one, so
// corners met once are border neighbours: triangles (v, a, b) and (v, b, c) give a and c. Reads
// the adjacency lists, which must match the triangles. An ordinary border vertex gives 2, an
// interior one 0.
int Mesher::BoundaryNeighbours(int v, iArray<int>& out) const
{
    std::vector<std::pair<int, int>> met;  // (corner, times met)
    met.reserve(16);
    const int* list = TrianglesOf(v);
    for (int i = 0; i < vertices[v].triangleCount; ++i)
        for (int corner : triangles[list[i]].v) {
            if (corner == v)
                continue;
            auto known = std::find_if(met.begin(), met.end(), [corner](const auto& e) { return e.first == corner; });
            if (known != met.end())
                ++known->second;
            else
                met.emplace_back(corner, 1);
        }
    out.SetCount(0);
    for (const auto& [corner, times] : met)
        if (times == 1)
            out.Append(corner);
    return out.Count();
}

// Returns v itself when it has no two border neighbours, which callers read as the end of the
// walk. Without a previous vertex it prefers a neighbour that is still open.
int Mesher::NextBoundaryVertex(int v, int previous) const
{
    iArray<int> neighbours;
    if (BoundaryNeighbours(v, neighbours) != 2)
        return v;
    if (previous == -1)
        return vertices[neighbours[0]].mark < 0 ? neighbours[1] : neighbours[0];
    return previous == neighbours[0] ? neighbours[1] : neighbours[0];
}

// Clips the line from a to b against the two horizontal extents of the grid, drawn in by 0.1, and
// tells whether the ranges inside them overlap. The height is ignored.
bool Mesher::CrossesGrid(int a, int b) const
{
    const Vector& pa = vertices[a].position;
    const Vector d = vertices[b].position - pa;
    const Vector box = size->ToVector();
    float enter = 0.0f;
    // The line is followed to twice its length, so a grid lying just beyond b counts as crossed.
    float exit = 2.0f;
    for (int axisOffset = 1; axisOffset <= 2; ++axisOffset) {
        const int h = (surface->axis + axisOffset) % 3;
        // A line parallel to a wall divides by zero. The clamp keeps the result finite, so a zero
        // distance to the wall gives 0 instead of NaN.
        const float inverse = std::clamp(1.0f / d[h], -1e18f, 1e18f);
        const float t0 = (0.1f - pa[h]) * inverse;
        const float t1 = (box[h] - 0.1f - pa[h]) * inverse;
        enter = std::max(enter, std::min(t0, t1));
        exit = std::min(exit, std::max(t0, t1));
    }
    return enter <= exit * 1.0000009536743164f;
}

// The corners lie half of right and half of up either side of the point one view vector ahead of
// the camera: 0 and 1 on the low side, 2 and 3 on the high side. The two triangles share the
// diagonal 0-3.
void Mesher::AddUnderwaterQuad()
{
    const int first = vertices.Count();
    for (int i = 0; i < 4; ++i) {
        VERTEX* vertex = vertices.AddItem();
        vertex->position = camera.position + camera.view + (float(i % 2) - 0.5f) * camera.right +
                           (float(i / 2) - 0.5f) * camera.up;
        vertex->normal = -camera.view;
        vertex->firstTriangle = 0;
        // When filled, undisplaced runs parallel to vertices and NormalPass indexes it by vertex,
        // so it has to grow along.
        if (undisplaced.Count() > 0)
            undisplaced.Append(vertex->position);
    }
    triangles.Append(TRG{{first, first + 1, first + 3}});
    triangles.Append(TRG{{first, first + 3, first + 2}});
}
