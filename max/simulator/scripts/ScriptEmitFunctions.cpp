// The functions that add to a run: fluid at a point, a particle.
#include <cstdint>
#include <string>

#include "foundation/Random.h"
#include "foundation/Utf.h"
#include "foundation/Vector.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/SourceSample.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/scripts/ScriptFunctions.h"
#include "max/simulator/scripts/ScriptTarget.h"

namespace {

// The optional values after position and discharge, in argument order.
enum InjectedValue { kInjectedTemperature, kInjectedSmoke, kInjectedVelocity, kInjectedColour, kInjectedValues };

// Writes width consecutive values from channel on and sets their mask bits. The mask tells a value
// given as 0 from one not given.
void SetSampleValues(SourceSample& sample, int channel, const float* values, int width)
{
    for (int k = 0; k < width; ++k) {
        sample.values[channel + k] = values[k];
        sample.mask |= GridChannel::Bit(channel + k);
    }
}

// One point source: the discharge, and of the values only those given.
SourceSample InjectedSample(const ScriptTarget& target, const std::vector<ValuePtr>& args)
{
    SourceSample sample{};
    sample.flags = SourceSample::kStrengthByCellsPerUnit;  // a single point, not a sphere's cell
    sample.strength = args[target.first + 1]->to_float();
    // The minimum of two arguments asked for in A_Inject keeps this unsigned subtraction from
    // wrapping. With target.first at 1 and five arguments, given is 2: temperature and smoke. The
    // values are positional, so a velocity can only follow both of those.
    const size_t given = args.size() - (target.first + 2);
    for (size_t v = 0; v < given && v < kInjectedValues; ++v) {
        const Value& value = *args[target.first + 2 + v];
        if (v == kInjectedTemperature || v == kInjectedSmoke) {
            const float scalar = value.to_float();
            SetSampleValues(sample, v == kInjectedTemperature ? GridChannel::kTemperature : GridChannel::kSmoke,
                            &scalar, 1);
            continue;
        }
        // Velocity is a vector in the script's space and has to be converted to the grid's; a
        // colour has no direction and passes unchanged.
        const Point3 p = v == kInjectedVelocity ? ScriptVectorToGrid(target, value.to_point3()) : value.to_point3();
        const float triple[3] = {p.x, p.y, p.z};
        SetSampleValues(sample, v == kInjectedVelocity ? GridChannel::kVelocityX : GridChannel::kRed, triple, 3);
    }
    return sample;
}

}  // namespace

ValuePtr A_Inject(const std::vector<ValuePtr>& args)
{
    // Position and discharge at the least: a discharge not given is no
    // default to inject.
    const ScriptTarget target = AddressedSimulator("A_Inject", args, {2, 6});
    // In object mode the call is accepted and does nothing, whereas A_CreateParticle raises a
    // script error there.
    if (target.ObjectMode())
        return Value::Ok();
    const Point3 at = ScriptPositionToGrid(target, args[target.first]->to_point3());
    const SourceSample sample = InjectedSample(target, args);
    target.solver->InjectAt(GlimraUtils::Vector(at.x, at.y, at.z), sample, false);
    return Value::Ok();
}

// Takes group name, position and optionally size and velocity. All arguments are converted and the
// group is looked up before the particle is added, so an error thrown on the way leaves the
// system's particles as they were.
ValuePtr A_CreateParticle(const std::vector<ValuePtr>& args)
{
    const ScriptTarget target = AddressedSimulator("A_CreateParticle", args, {2, 4});
    if (target.ObjectMode())
        throw ErrMsg("A_CreateParticle is available only during a simulation");
    const std::string group = WideToUtf8(args[target.first]->to_string());
    const Point3 at = ScriptPositionToGrid(target, args[target.first + 1]->to_point3());
    const size_t given = args.size() - target.first;
    const float size = given > 2 ? args[target.first + 2]->to_float() : 0.0f;
    const Point3 velocity = given > 3 ? ScriptVectorToGrid(target, args[target.first + 3]->to_point3()) : Point3();
    IFluidCore::IParticleSystem* system = target.solver->FindParticleSystem(group.c_str(), true);
    if (!system)
        throw ErrMsg("The particle group does not exist");
    // The count before the add is the new particle's index: with 10 particles present, the new one
    // is number 10. It must be read before AddParticle.
    const int n = system->GetCount();
    uint32_t random = 0;
    // The seed depends on the index alone, so repeating the same calls gives the same random
    // start; for index 10 it is made from 355.
    SeedFromIndex(random, uint32_t(n + 345));
    system->AddParticle(GlimraUtils::Vector(at.x, at.y, at.z), &random, 0.0f);
    // The add may place the particle off the point: it goes where asked.
    const float position[3] = {at.x, at.y, at.z};
    system->SetChannel(n, ParticleChannel::kPosition, position);
    // An omitted size or velocity is not written, so the particle keeps what AddParticle gave it
    // instead of the 0 used as a placeholder above.
    if (given > 2)
        system->SetChannel(n, ParticleChannel::kSize, &size);
    if (given > 3) {
        const float speed[3] = {velocity.x, velocity.y, velocity.z};
        system->SetChannel(n, ParticleChannel::kVelocity, speed);
    }
    return Value::Ok();
}
