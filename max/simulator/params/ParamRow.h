/*
 * Builds one entry of a parameter table through a chain of calls. The constructor fills a
 * ParamDef, the setters change that same ParamDef and return the row, and the conversion operator
 * hands out a copy where a ParamDef is wanted. Value setters go through Default and control
 * setters through Control, so a second call of the same kind replaces what the first one wrote.
 * The order of calls matters only between setters that write the same field.
 */
#pragma once

#include <initializer_list>

#include "platform/maxsdk/sdk/ParamBlock2.h"

// The rollouts' map ids where a row names no rollout: the block's only dialog.
constexpr int kNoMap = -1;

// One row of a parameter table, written as a chain of what it declares.
class Row {
public:
    // The default starts out as undeclared, and only Default() changes that, so a row without a
    // value setter can be told from one that declares 0.
    Row(ParamID id, const wchar_t* name, ParamType2 type) : def_{id, name, type, PB2Value()} { def_.declaresDefault = false; }

    Row& Tab(int size) { return def_.tableSize = size, *this; }
    Row& Float(float v) { return Default(PB2Value::Float(v)); }
    Row& Int(int v) { return Default(PB2Value::Int(v)); }
    // Kept as an integer 1 or 0, the same form an Int default has.
    Row& Bool(bool v) { return Default(PB2Value::Int(v ? 1 : 0)); }
    Row& Point(float x, float y, float z) { return Default(PB2Value::Point(Point3(x, y, z))); }
    Row& Str(const wchar_t* v) { return Default(PB2Value::Str(v)); }
    Row& Range(float low, float high)
    {
        def_.rangeMin = low;
        def_.rangeMax = high;
        def_.declaresRange = true;
        return *this;
    }

    Row& Spinner(int map, int editType, std::initializer_list<int> ids, const wchar_t* text = L"",
                 float step = SPIN_AUTOSCALE)
    {
        Control(map, ControlType::Spinner, ids, text);
        def_.ui.editType = editType;
        def_.ui.step = step;
        return *this;
    }
    Row& CheckBox(int map, int id, const wchar_t* text = L"") { return Control(map, ControlType::CheckBox, {id}, text); }
    Row& List(int map, int id, std::initializer_list<int> items)
    {
        Control(map, ControlType::IntListBox, {id}, L"");
        def_.ui.itemIds = items;
        return *this;
    }
    Row& Swatch(int map, int id, const wchar_t* text = L"") { return Control(map, ControlType::ColorSwatch, {id}, text); }
    Row& EditBox(int map, int id) { return Control(map, ControlType::EditBox, {id}, L""); }
    Row& Radio(int map, std::initializer_list<int> ids, const wchar_t* text)
    {
        return Control(map, ControlType::RadioButtons, ids, text);
    }
    Row& MapButton(int map, int id) { return Control(map, ControlType::TexmapButton, {id}, L""); }
    Row& NodePick(int map, int id, const wchar_t* text) { return Control(map, ControlType::PickNodeButton, {id}, text); }
    // The list box, then its add and remove buttons.
    Row& NodeList(int map, std::initializer_list<int> ids) { return Control(map, ControlType::NodeListBox, ids, L""); }

    // Sets the flag and the track name together; LocalName sets the name alone, and whichever of
    // the two runs last decides it.
    Row& Animatable(int trackName)
    {
        def_.flags |= P_ANIMATABLE;
        def_.localNameId = trackName;
        return *this;
    }
    Row& LocalName(int trackName) { return def_.localNameId = trackName, *this; }
    // Flags are added with |=, so those of earlier setters in the chain stay set.
    Row& Transient() { return def_.flags |= P_TRANSIENT | P_INVISIBLE, *this; }
    Row& VariableSize() { return def_.flags |= P_VARIABLE_SIZE, *this; }
    Row& ReadOnly() { return def_.flags |= P_READ_ONLY, *this; }
    Row& Values(std::initializer_list<int> values) { return def_.values = values, *this; }
    // Kept apart from defaultValue: it neither replaces the default nor marks one as declared.
    Row& ScriptDefault(int v) { return def_.scriptDefault = PB2Value::Int(v), *this; }
    Row& Enables(std::initializer_list<ParamID> ids) { return def_.enables = ids, *this; }
    Row& Accepts(SClass_ID superClass) { return def_.acceptsSuperClass = superClass, *this; }
    Row& Enabled(int on) { return def_.enabled = on, *this; }
    Row& Accessor(PBAccessor* accessor) { return def_.accessor = accessor, *this; }
    Row& Validator(PBValidator* validator) { return def_.validator = validator, *this; }

    // Lets a braced list of rows initialise a vector of ParamDef; the copy outlives the temporary
    // row.
    operator ParamDef() const { return def_; }

private:
    Row& Default(PB2Value v)
    {
        def_.defaultValue = std::move(v);
        def_.declaresDefault = true;
        return *this;
    }
    Row& Control(int map, ControlType type, std::initializer_list<int> ids, const wchar_t* text)
    {
        def_.ui.mapId = map;
        def_.ui.type = type;
        def_.ui.controlIds = ids;
        def_.ui.text = text;
        return *this;
    }

    ParamDef def_;
};
