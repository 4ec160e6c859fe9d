/*
 * Writes the parameter tables out as text, one line for each block and one for each parameter, so
 * that two states of the tables can be compared line by line. DumpParamBlocks goes through the
 * owner's tables, DumpParamBlock builds the lines, and the helpers above them each turn one kind
 * of field into text. The owner is passed down because it resolves string resource ids. A field
 * that was not declared is mostly written as a dash, which keeps it apart from a declared zero.
 */
#include "max/simulator/params/ParamBlockDump.h"

#include <cstdio>

#include "foundation/Utf.h"
#include "max/simulator/params/ParamBlocks.h"
#include "platform/maxsdk/sdk/ClassDesc.h"

namespace {

std::string Number(float v)
{
    // %g gives at most six significant digits, so 0.1f reads 0.1, and even the longest float with
    // sign and exponent fits the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Quoted(const std::wstring& text)
{
    std::string out = "\"";
    // Works on bytes. That is enough, because the bytes of a multi-byte UTF-8 character are all
    // above 127 and cannot be mistaken for a quote or a backslash. Escaping line breaks keeps each
    // parameter on one line.
    for (char c : WideToUtf8(text)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::string TypeName(int type)
{
    std::string base;
    switch (BaseType(type)) {
    case TYPE_FLOAT: base = "float"; break;
    case TYPE_INT: base = "int"; break;
    case TYPE_BOOL: base = "bool"; break;
    case TYPE_POINT3: base = "Point3"; break;
    case TYPE_WORLD: base = "world"; break;
    case TYPE_STRING: base = "string"; break;
    case TYPE_TEXMAP: base = "texmap"; break;
    case TYPE_INODE: base = "node"; break;
    // Uses the number as declared, tab bit included, so an unlisted type can still be recognised.
    default: base = "type" + std::to_string(type); break;
    }
    return IsTabType(type) ? base + " Tab" : base;
}

// The base type decides which member of the value is read, so type and value must come from the
// same definition. Maps and nodes have no text form and give a question mark.
std::string Value(int type, const PB2Value& v)
{
    switch (BaseType(type)) {
    case TYPE_FLOAT:
    case TYPE_WORLD: return Number(v.f);
    case TYPE_INT: return std::to_string(v.i);
    case TYPE_BOOL: return v.i ? "true" : "false";
    case TYPE_POINT3: return "(" + Number(v.p.x) + ", " + Number(v.p.y) + ", " + Number(v.p.z) + ")";
    case TYPE_STRING: return Quoted(v.s);
    default: return "?";
    }
}

std::string ControlName(const ParamUIDesc& ui)
{
    switch (ui.type) {
    case ControlType::Spinner:
        // Anything that is neither an integer nor a world-unit spinner is reported as a float
        // spinner.
        return ui.editType == EDITTYPE_INT ? "spinner(int)"
               : ui.editType == EDITTYPE_UNIVERSE ? "spinner(world)"
                                                  : "spinner(float)";
    case ControlType::CheckBox: return "check box";
    case ControlType::IntListBox: return "list";
    case ControlType::ColorSwatch: return "colour swatch";
    case ControlType::EditBox: return "edit box";
    case ControlType::RadioButtons: return "radio buttons";
    case ControlType::TexmapButton: return "map button";
    case ControlType::PickNodeButton: return "node pick button";
    case ControlType::NodeListBox: return "node list";
    case ControlType::FileOpenButton: return "file button";
    case ControlType::None: break;
    }
    return "-";
}

std::string String(ClassDesc2& owner, int id)
{
    const wchar_t* text = owner.GetRsrcString(id);
    // An id without a text is shown as its number, for example #1248, so a missing string shows up
    // in the dump and does not end it.
    return text ? Quoted(text) : "#" + std::to_string(id);
}

template <class T>
std::string List(const std::vector<T>& items)
{
    if (items.empty())
        return "-";
    std::string out;
    // The separator depends on whether anything has been written yet: 3, 5, 8 becomes 3,5,8 with
    // no comma at either end.
    for (const T& item : items)
        out += (out.empty() ? "" : ",") + std::to_string(item);
    return out;
}

std::string Control(ClassDesc2& owner, const ParamUIDesc& ui)
{
    if (ui.type == ControlType::None)
        return "-";
    // A float spinner on map 2 with controls 1210 and 1211 starts as "2:spinner(float) 1210/1211";
    // step, items and label follow only where they are set.
    std::string out = std::to_string(ui.mapId) + ":" + ControlName(ui) + " ";
    for (size_t i = 0; i < ui.controlIds.size(); ++i)
        out += (i ? "/" : "") + std::to_string(ui.controlIds[i]);
    // An automatic step is left out, so a step in the dump is one that a row asked for.
    if (ui.type == ControlType::Spinner && ui.step != SPIN_AUTOSCALE)
        out += " step " + Number(ui.step);
    if (!ui.itemIds.empty()) {
        out += " items ";
        for (size_t i = 0; i < ui.itemIds.size(); ++i)
            out += (i ? ", " : "") + String(owner, ui.itemIds[i]);
    }
    if (!ui.text.empty())
        out += " " + Quoted(ui.text);
    return out;
}

std::string Flags(int flags)
{
    std::string out;
    // Names are added in the order of the calls below, not by bit value. A flag without a call
    // here does not appear, so a new one needs its own line.
    auto add = [&](int flag, const char* name) {
        if (flags & flag)
            out += (out.empty() ? "" : ",") + std::string(name);
    };
    add(P_ANIMATABLE, "animatable");
    add(P_TRANSIENT, "transient");
    add(P_INVISIBLE, "invisible");
    add(P_VARIABLE_SIZE, "variable size");
    add(P_READ_ONLY, "read-only");
    return out.empty() ? "-" : out;
}

}  // namespace

std::string DumpParamBlock(ClassDesc2& owner, const ParamBlockDesc2& desc)
{
    // The reference number has a meaning only for a block that is constructed with its owner, so
    // without that flag "none" is written whatever number the table holds.
    std::string out = "block " + Quoted(desc.InternalName()) + " id=" + std::to_string(desc.ID()) +
                      " flags=" + std::to_string(desc.Flags()) + " ref=" +
                      ((desc.Flags() & P_AUTO_CONSTRUCT) ? std::to_string(desc.RefNo()) : "none") + " maps=";
    std::string maps;
    for (const ParamMapDesc& map : desc.Maps())
        maps += (maps.empty() ? "" : ",") + std::to_string(map.mapId) + "=" + std::to_string(map.dialogTemplate);
    out += (maps.empty() ? "none" : maps) + " count=" + std::to_string(desc.Count()) + "\n";
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.ParamAt(i);
        // The leading number is the index in the block, which can differ from the id after it. A
        // table size is added in brackets only when it is not zero.
        out += std::to_string(i) + " id=" + std::to_string(def.id) + " name=" + Quoted(def.internalName) +
               " type=" + TypeName(def.type) + (def.tableSize ? "[" + std::to_string(def.tableSize) + "]" : "");
        // The brackets around each choice are needed: + binds tighter than ?:, so without them the
        // whole sum would become the condition.
        out += " default=" + (def.declaresDefault ? Value(def.type, def.defaultValue) : "-");
        out += " range=" + (def.declaresRange ? Number(def.rangeMin) + " to " + Number(def.rangeMax) : "-");
        out += " control=" + Control(owner, def.ui);
        out += " flags=" + Flags(def.flags);
        // A name id of 0 stands for no track name and is not looked up.
        out += " track=" + (def.localNameId ? String(owner, def.localNameId) : "-");
        out += " values=" + List(def.values);
        out += " scriptdefault=" + (def.scriptDefault ? Value(def.type, *def.scriptDefault) : "-");
        out += " enables=" + List(def.enables);
        // Starts as a dash and is overwritten only when a class is set. The longest text, 0x with
        // eight hex digits, takes 11 bytes with its end mark.
        char sclass[16] = "-";
        if (def.acceptsSuperClass)
            std::snprintf(sclass, sizeof sclass, "0x%X", static_cast<unsigned>(def.acceptsSuperClass));
        out += std::string(" accepts=") + sclass;
        // Zero is a declared state here, so only a negative number counts as undeclared.
        out += " enabled=" + (def.enabled >= 0 ? std::to_string(def.enabled) : "-");
        out += std::string(" accessor=") + AccessorName(def.accessor) + " validator=" + ValidatorName(def.validator);
        out += "\n";
    }
    return out;
}

std::string DumpParamBlocks(ClassDesc2& owner)
{
    std::string out;
    for (int i = 0; i < owner.NumParamBlockDescs(); ++i)
        out += DumpParamBlock(owner, *owner.GetParamBlockDesc(i));
    return out;
}
