/*
 * Implements script values that carry a kind tag, and a registry of named primitives. The
 * factories set the tag and the fields that go with it; the to_ conversions check the tag and
 * throw a ScriptException through Wrong when it does not fit. Equals and ToText switch on the same
 * tag, so a new kind needs a case in each switch. Primitives enter a shared map when constructed
 * and leave it when destroyed, with one mutex guarding each access.
 */
#include "platform/maxsdk/sdk/ScriptValue.h"

#include <cmath>
#include <cwctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/maxsdk/sdk/INode.h"
#include "platform/win/WideText.h"

ArgCountError::ArgCountError(const std::string& function, int expected, int given)
    : ScriptException("Argument count error: " + function + " wanted " + std::to_string(expected) + ", got " +
                      std::to_string(given))
{
}

// The match is exact, so a function with optional arguments cannot use this check as it stands.
void check_arg_count(const char* function, int expected, int given)
{
    if (expected != given)
        throw ArgCountError(function, expected, given);
}

ValuePtr Value::Float(float f)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::Float));
    v->f_ = f;
    return v;
}

ValuePtr Value::Integer(int i)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::Integer));
    v->i_ = i;
    return v;
}

ValuePtr Value::Point(const ::Point3& p)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::Point3));
    v->p_ = p;
    return v;
}

ValuePtr Value::String(const std::wstring& s)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::String));
    v->s_ = s;
    return v;
}

ValuePtr Value::Bool(bool b)
{
    // Both truth values are built once and shared by all callers, so they must not be changed
    // afterwards. The truth is kept in i_, where to_bool and Equals read it.
    static const ValuePtr yes = [] {
        auto v = std::shared_ptr<Value>(new Value(Kind::Bool));
        v->i_ = 1;
        return v;
    }();
    static const ValuePtr no(new Value(Kind::Bool));
    return b ? yes : no;
}

ValuePtr Value::Node(INode* node)
{
    // A null node becomes undefined, so a value of kind Node has a node behind it, which ToText
    // relies on when it asks for the name.
    if (!node)
        return Undefined();
    auto v = std::shared_ptr<Value>(new Value(Kind::Node));
    v->node_ = node;
    return v;
}

ValuePtr Value::Ok()
{
    static const ValuePtr ok(new Value(Kind::Ok));
    return ok;
}

ValuePtr Value::Undefined()
{
    static const ValuePtr undefined(new Value(Kind::Undefined));
    return undefined;
}

ValuePtr Value::Name(const std::wstring& name)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::Name));
    v->s_ = name;
    return v;
}

ValuePtr Value::Class(const std::wstring& name)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::Class));
    v->s_ = name;
    return v;
}

ValuePtr Value::Interface(const char* type, int first, int second)
{
    auto v = std::shared_ptr<Value>(new Value(Kind::Interface));
    // Only the pointer is stored, so the type text must outlive the value; a string literal does.
    v->type_ = type;
    v->i_ = first;
    v->j_ = second;
    return v;
}

bool SameScriptName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

bool Value::Equals(const Value& other) const
{
    bool number = kind_ == Kind::Float || kind_ == Kind::Integer;
    bool otherNumber = other.kind_ == Kind::Float || other.kind_ == Kind::Integer;
    if (number && otherNumber) {
        // Two integers are compared exactly, since as floats 16777217 and 16777216 would come out
        // equal. A mixed pair does go through float, so Integer 3 equals Float 3.0.
        if (kind_ == Kind::Integer && other.kind_ == Kind::Integer)
            return i_ == other.i_;
        return to_float() == other.to_float();
    }
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::Point3: return p_.x == other.p_.x && p_.y == other.p_.y && p_.z == other.p_.z;
    case Kind::String: return s_ == other.s_;
    // Names and classes ignore case, while strings above must match exactly.
    case Kind::Name:
    case Kind::Class: return SameScriptName(s_, other.s_);
    case Kind::Bool: return i_ == other.i_;
    case Kind::Node: return node_ == other.node_;
    // The type is compared as text because equal literals may sit at different addresses.
    case Kind::Interface: return std::string(type_) == other.type_ && i_ == other.i_ && j_ == other.j_;
    default: return true;
    }
}

const char* Value::ClassName() const
{
    switch (kind_) {
    case Kind::Float:
        return "Float";
    case Kind::Integer:
        return "Integer";
    case Kind::Point3:
        return "Point3";
    case Kind::String:
        return "String";
    case Kind::Bool:
        return "BooleanClass";
    case Kind::Node:
        return "Object";
    case Kind::Ok:
        return "OkClass";
    case Kind::Undefined:
        return "UndefinedClass";
    case Kind::Name:
        return "Name";
    case Kind::Class:
        return "MAXClass";
    case Kind::Interface:
        return type_;
    }
    return "";
}

void Value::Wrong(const char* wanted) const
{
    // The conversions end with this call and have no value to return after it, so it must keep
    // throwing. The string "a" asked for a float gives: Unable to convert: "a" to type: Float.
    throw ScriptException(std::string("Unable to convert: ") + ToText() + " to type: " + wanted);
}

float Value::to_float() const
{
    if (kind_ == Kind::Float)
        return f_;
    if (kind_ == Kind::Integer)
        return static_cast<float>(i_);
    Wrong("Float");
}

int Value::to_int() const
{
    if (kind_ == Kind::Integer)
        return i_;
    // A float converts when it fits; the cast of one that does not is undefined.
    if (kind_ == Kind::Float && std::isfinite(f_) && std::fabs(f_) < 2147483520.0f)
        return static_cast<int>(f_);
    Wrong("Integer");
}

::Point3 Value::to_point3() const
{
    if (kind_ != Kind::Point3)
        Wrong("Point3");
    return p_;
}

const std::wstring& Value::to_string() const
{
    // The reference returned below points into this value and is good only as long as the value
    // lives.
    if (kind_ != Kind::String)
        Wrong("String");
    return s_;
}

bool Value::to_bool() const
{
    if (kind_ != Kind::Bool)
        Wrong("Boolean");
    return i_ != 0;
}

INode* Value::to_node() const
{
    if (kind_ != Kind::Node)
        Wrong("MAXNode");
    return node_;
}

namespace {

std::string Number(float f)
{
    // Whole numbers below ten million keep one decimal, so 3 prints as "3.0" and can be told from
    // an integer. Others get six significant digits: 1234.567 prints as "1234.57" and 1e7 as
    // "1e+07".
    if (std::isfinite(f) && f == std::floor(f) && std::fabs(f) < 1e7f) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(f));
        return text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(f));
    return text;
}

}  // namespace

std::string Value::ToText() const
{
    switch (kind_) {
    case Kind::Float:
        return Number(f_);
    case Kind::Integer:
        return std::to_string(i_);
    case Kind::Point3:
        return "[" + Number(p_.x) + "," + Number(p_.y) + "," + Number(p_.z) + "]";
    case Kind::String:
        return "\"" + win::WideToUtf8(s_) + "\"";
    case Kind::Bool:
        return i_ ? "true" : "false";
    case Kind::Node:
        return "$" + win::WideToUtf8(node_->GetName());
    case Kind::Ok:
        return "OK";
    case Kind::Undefined:
        return "undefined";
    case Kind::Name:
        return "#" + win::WideToUtf8(s_);
    case Kind::Class:
        return win::WideToUtf8(s_);
    case Kind::Interface:
        return std::string("<") + type_ + ">";
    }
    return "";
}

namespace {

std::mutex& RegistryLock()
{
    // Lock and map are built on first use, so a Primitive that is a global in another source file
    // can register during static initialization, whatever the order. They are then also destroyed
    // after that Primitive.
    static std::mutex lock;
    return lock;
}

std::map<std::wstring, const Primitive*>& Registry()
{
    static std::map<std::wstring, const Primitive*> registry;
    return registry;
}

std::wstring Folded(const std::wstring& name)
{
    std::wstring folded = name;
    // Only A to Z are folded, so a key does not depend on the locale and the destructor finds the
    // one the constructor stored.
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded;
}

}  // namespace

Primitive::Primitive(const wchar_t* name, Function function) : name_(name), function_(function)
{
    std::lock_guard lock(RegistryLock());
    // The latest registration of a name wins and replaces the earlier pointer.
    Registry()[Folded(name_)] = this;
}

Primitive::~Primitive()
{
    std::lock_guard lock(RegistryLock());
    auto found = Registry().find(Folded(name_));
    // The entry may belong to a later Primitive of the same name. If A and then B register "box",
    // destroying A must leave B in place.
    if (found != Registry().end() && found->second == this)
        Registry().erase(found);
}

const Primitive* Primitive::Find(const std::wstring& name)
{
    std::lock_guard lock(RegistryLock());
    auto found = Registry().find(Folded(name));
    return found == Registry().end() ? nullptr : found->second;
}
