/*
 * Keeps a fixed table of class identities, looked up by index, and a parallel array of
 * replacements laid over it. A row in the table carries only an identity and creates nothing, so a
 * class can be made only once ReplaceClassDescriptor has put a working descriptor at its index.
 * Replacements should be in place before ClassDescriptorAt is asked, because a pointer it returned
 * earlier still leads to the bare row.
 */
#include "max/framework/ClassDescriptors.h"

#include "max/framework/ModuleHandle.h"

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this unit.
const wchar_t* const kPluginName = L"Kindralis";

void* ComponentDescriptor::Create(int) { return makeObject_ ? makeObject_() : nullptr; }

const wchar_t* ComponentDescriptor::Category() { return kPluginName; }

HINSTANCE ComponentDescriptor::HInstance() { return GetModuleHandleOfPlugin(); }

namespace {

using Identity = ComponentDescriptor::Identity;

// A row's position is the index that ReplaceClassDescriptor takes, so moving a row would pair a
// replacement with another class's identity. ComponentDescriptor has no default constructor, so
// adding or removing a row needs kClassDescriptorCount changed with it.
ComponentDescriptor descriptors[kClassDescriptorCount] = {
    {Identity{true, L"KVQSimulator", L"KindralSimulator", GEOMOBJECT_CLASS_ID, {0x36CE56E3, 0x293601BD}}, nullptr},
    {Identity{true, L"KVQSource", L"KVQSource", HELPER_CLASS_ID, {0x7E366FE0, 0x178F35ED}}, nullptr},
    {Identity{false, L"Kindral Node Extender", L"KindralNodeExtender", REF_MAKER_CLASS_ID, {0x3FF5469B, 0x0D187F40}},
     nullptr},
    {Identity{false, L"Kindralis Atmosphere", L"KindralAtmosphere", ATMOSPHERIC_CLASS_ID, {0x15EA4421, 0x62877065}},
     nullptr},
    {Identity{false, L"Kindralis Force", L"KindralForce", HELPER_CLASS_ID, {0x67546346, 0x655D37C3}}, nullptr},
    {Identity{true, L"Kindralis Texmap", L"KindralTexmap", TEXMAP_CLASS_ID, {0x3D8B586D, 0x31B655BE}}, nullptr},
    {Identity{true, L"Kindralis Particle Texture", L"KindralParticleTexture", TEXMAP_CLASS_ID,
              {0x5FE63DEA, 0x0A8322BC}},
     nullptr},
    {Identity{false, L"Kindralis Test", L"KindralTest", HELPER_CLASS_ID, {0x6316030C, 0x779A6C50}}, nullptr},
    {Identity{false, L"Kindralis Birth", L"KindralBirth", HELPER_CLASS_ID, {0x1F1B67F7, 0x3EBA32D8}}, nullptr},
    {Identity{true, L"KVQTurbulence", L"KindralTurb", HELPER_CLASS_ID, {0x5F693C2D, 0x6B4737FB}}, nullptr},
    {Identity{true, L"KVQFoam", L"KVQFoam", GEOMOBJECT_CLASS_ID, {0x2CCD1923, 0x342E7058}}, nullptr},
    {Identity{true, L"KVQMapper", L"KindralMapper", HELPER_CLASS_ID, {0x7CB635F1, 0x6A7A505D}}, nullptr},
    {Identity{true, L"PRTObject", L"PRTObject", HELPER_CLASS_ID, {0x69734A93, 0x453B3A98}}, nullptr},
    {Identity{false, L"Kindralis Light", L"KindralLight", LIGHT_CLASS_ID, {0x127A6E1B, 0x012C0C0A}}, nullptr},
    {Identity{true, L"KindralisOceanTex", L"KindralisOceanTex", TEXMAP_CLASS_ID, {0x57E51FCD, 0x337F3717}}, nullptr},
    {Identity{true, L"KVQLiquid", L"KVQLiquid", HELPER_CLASS_ID, {0x25600AD3, 0x7C893029}}, nullptr},
};

// Zero before any static initialiser runs, whatever the order of units.
ClassDesc* replacements[kClassDescriptorCount];

}  // namespace

ClassDesc* ClassDescriptorAt(int index)
{
    if (index < 0 || index >= kClassDescriptorCount)
        return nullptr;
    return replacements[index] ? replacements[index] : &descriptors[index];
}

void ReplaceClassDescriptor(int index, ClassDesc* descriptor)
{
    // Keeps the pointer only, so the descriptor must outlive its use here. A later call for the
    // same index wins, and null brings the bare row back.
    if (index >= 0 && index < kClassDescriptorCount)
        replacements[index] = descriptor;
}
