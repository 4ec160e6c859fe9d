/*
 * Keeps what one instance needs for rendering: shading pointers and values fixed at construction
 * or replaced through setShadingData, plus arrays of per-sample transforms rebuilt by beginFrame.
 * For each sample, beginFrame derives the inverse, the normal matrix and a transform into the base
 * placement, then asks the geometry callback for frame data. endFrame hands that data back and
 * clears the particle fields. The sample arrays share one length, held in samples, and
 * ResizeSamples changes them together.
 */
#include "standalone/objectmodel/BaseInstance.h"

namespace GlimraUtils {

namespace {

// The triple product (a x b) . c of the columns. It is negative when the matrix mirrors, which
// beginFrame tests.
double Determinant(const Matrix& m)
{
    const Vector &a = m.axis[0], &b = m.axis[1], &c = m.axis[2];
    const double cx = double(a.y) * b.z - double(a.z) * b.y;
    const double cy = double(a.z) * b.x - double(a.x) * b.z;
    const double cz = double(a.x) * b.y - double(a.y) * b.x;
    return cx * c.x + cy * c.y + cz * c.z;
}

// The inverse by cofactors over the determinant, both in double; the offset
// is minus the inverse applied to the old offset.
TraceTransform Inverse(const TraceTransform& t)
{
    const Vector* v = t.m.axis;
    const double d = Determinant(t.m);
    // Rows of the inverse are the cross products of the columns.
    const double r[3][3] = {
        {double(v[1].y) * v[2].z - double(v[1].z) * v[2].y, double(v[1].z) * v[2].x - double(v[1].x) * v[2].z,
         double(v[1].x) * v[2].y - double(v[1].y) * v[2].x},
        {double(v[2].y) * v[0].z - double(v[2].z) * v[0].y, double(v[2].z) * v[0].x - double(v[2].x) * v[0].z,
         double(v[2].x) * v[0].y - double(v[2].y) * v[0].x},
        {double(v[0].y) * v[1].z - double(v[0].z) * v[1].y, double(v[0].z) * v[1].x - double(v[0].x) * v[1].z,
         double(v[0].x) * v[1].y - double(v[0].y) * v[1].x}};
    // Indexed by row while Matrix stores columns, so the copy into out.m below swaps the indices.
    double inv[3][3];  // inv[row][col]
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inv[i][j] = r[i][j] / d;
    TraceTransform out;
    for (int col = 0; col < 3; ++col)
        out.m.axis[col] = Vector(float(inv[0][col]), float(inv[1][col]), float(inv[2][col]));
    const double o[3] = {t.offs.x, t.offs.y, t.offs.z};
    double n[3];
    // Uses the double inverse, not the rounded floats in out.m. A scale of 2 with offset 4 on x
    // gives 0.5 and -(0.5 * 4) = -2.
    for (int i = 0; i < 3; ++i)
        n[i] = -(inv[i][0] * o[0] + inv[i][1] * o[1] + inv[i][2] * o[2]);
    out.offs = DVector(n[0], n[1], n[2]);
    return out;
}

// a after b: matrix a.m * b.m, offset a.m * b.offs + a.offs.
TraceTransform Compose(const TraceTransform& a, const TraceTransform& b)
{
    TraceTransform out;
    for (int col = 0; col < 3; ++col)
        out.m.axis[col] = a.m.Apply(b.m.axis[col]);
    out.offs = a.PointTransform(b.offs);
    return out;
}

NormalMatrix Negated(NormalMatrix m)
{
    m *= -1.0f;
    return m;
}

}  // namespace

NormalMatrix CofactorMatrix(const Matrix& m)
{
    // The cyclic order matters: swapping the operands of a cross product flips the sign of that
    // column.
    const Vector* v = m.axis;
    return NormalMatrix(Cross(v[1], v[2]), Cross(v[2], v[0]), Cross(v[0], v[1]));
}

BaseInstance::BaseInstance(const InstanceArguments& a)
    : shading(a.shadingObject),
      valueA(a.shadeValueA),
      flag(a.shadeFlag),
      source(a.sourcePlugin),
      bsdf(a.bsdfSource),
      geometryCallback(a.geometryCallback),
      lights(a.lightList),
      valueB(a.shadeValueB),
      base(a.baseTransform),
      baseNormal(CofactorMatrix(a.baseTransform.m))
{
    // The flag survives unless the source offers the options interface and answers 0 there.
    if (source)
        if (auto* options = dynamic_cast<InstanceShadeOptions*>(source->getInterface(InterfaceIds::kInstanceShadeOptions)))
            if (options->keepsShadeFlag() == 0)
                flag = 0;
    attributes.Parse(a.userAttributes);
}

BaseInstance::~BaseInstance() { ResizeSamples(0); }

PluginInterface* BaseInstance::getInterface(InterfaceId id)
{
    if (id == InterfaceIds::kGeomParticleData)
        return &particlePart;
    return PluginBase::getInterface(id);
}

// Old contents are dropped, not copied, and the new pointer slots are uninitialised, so the caller
// must fill all n entries. With 0 every array becomes null.
void BaseInstance::ResizeSamples(int32_t n)
{
    samples = n;
    pointers.reset(n ? new void*[n] : nullptr);
    transforms.reset(n ? new TraceTransform[n] : nullptr);
    inverses.reset(n ? new TraceTransform[n] : nullptr);
    worldTransforms.reset(n ? new TraceTransform[n] : nullptr);
    normalMatrices.reset(n ? new NormalMatrix[n] : nullptr);
}

void BaseInstance::beginFrame(void*, const TraceTransform* t, void* const* p, int32_t n)
{
    // An unchanged sample count reuses the arrays, and the loop below overwrites every entry.
    if (n != samples)
        ResizeSamples(n);
    // The first sample decides the sign for the whole frame.
    const bool mirrored = n > 0 && Determinant(t[0].m) < 0.0;
    for (int32_t i = 0; i < n; ++i) {
        pointers[i] = p[i];
        transforms[i] = t[i];
        inverses[i] = Inverse(t[i]);
        const NormalMatrix normal = CofactorMatrix(t[i].m);
        // The cofactor matrix carries the determinant's sign, so a mirror would turn normals
        // around. For diag(-1, 1, 1) it is diag(1, -1, -1), and negating gives diag(-1, 1, 1), the
        // inverse transposed.
        normalMatrices[i] = mirrored ? Negated(normal) : normal;
        // Undoes the sample's transform first, then applies the base transform.
        worldTransforms[i] = Compose(base, inverses[i]);
    }
    // Comes after the loop because the callback receives this instance and can then read the
    // finished samples.
    perFrame = geometryCallback ? geometryCallback->acquireFrameData(this) : nullptr;
}

void BaseInstance::endFrame(void*, void*, void* value)
{
    particleData = nullptr;
    // -1 is also the starting value, so particle data set for one frame does not carry over into
    // the next.
    particleIndex = -1;
    if (geometryCallback && perFrame) {
        geometryCallback->releaseFrameData(this, perFrame, value);
        perFrame = nullptr;
    }
}

void BaseInstance::setShadingData(ShadingObject* newShading, PluginInterface* newBsdf, int32_t newValueA,
                                  void* record, void* newLights, int32_t newValueB)
{
    // The flag, source plug-in and geometry callback keep their values from construction.
    shading = newShading;
    bsdf = newBsdf;
    valueA = newValueA;
    lights = newLights;
    valueB = newValueB;
    // The frame data sit in the record's second pointer-sized field.
    perFrame = record ? static_cast<void**>(record) + 1 : nullptr;
}

void BaseInstance::ParticlePart::setParticleData(void* data, int32_t index)
{
    instance.particleData = data;
    instance.particleIndex = index;
}

}  // namespace GlimraUtils
