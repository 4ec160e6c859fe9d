#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;

// The script host's values: numbers, points, texts, truth values, scene
// nodes, ok and undefined. Values are shared and never change.
class Value;
using ValuePtr = std::shared_ptr<const Value>;

// A script error: the run stops and the text says why.
class ScriptException : public std::runtime_error {
public:
    explicit ScriptException(const std::string& message) : std::runtime_error(message) {}
};

// A function called with the wrong number of arguments.
class ArgCountError : public ScriptException {
public:
    ArgCountError(const std::string& function, int expected, int given);
};

// Throws ArgCountError unless given equals expected.
void check_arg_count(const char* function, int expected, int given);

class Value {
public:
    enum class Kind { Float, Integer, Point3, String, Bool, Node, Ok, Undefined };

    static ValuePtr Float(float f);
    static ValuePtr Integer(int i);
    static ValuePtr Point(const ::Point3& p);
    static ValuePtr String(const std::wstring& s);
    static ValuePtr Bool(bool b);
    // A node value; a null node is undefined.
    static ValuePtr Node(INode* node);
    static ValuePtr Ok();
    static ValuePtr Undefined();

    Kind GetKind() const { return kind_; }
    // The script's class name: "Float", "Integer", "Point3", "String",
    // "BooleanClass", "Object", "OkClass", "UndefinedClass".
    const char* ClassName() const;
    // The conversions throw ScriptException for a value of another kind;
    // numbers convert into each other.
    float to_float() const;
    int to_int() const;
    ::Point3 to_point3() const;
    const std::wstring& to_string() const;
    bool to_bool() const;
    INode* to_node() const;
    // What print shows.
    std::string ToText() const;

private:
    explicit Value(Kind kind) : kind_(kind) {}
    [[noreturn]] void Wrong(const char* wanted) const;

    Kind kind_;
    float f_ = 0;
    int i_ = 0;
    ::Point3 p_;
    std::wstring s_;
    INode* node_ = nullptr;
};

// A function of the host's script language written in C++. Made as a
// static object, it is known by its name from construction on.
class Primitive {
public:
    using Function = ValuePtr (*)(const std::vector<ValuePtr>& args);
    Primitive(const wchar_t* name, Function function);
    ~Primitive();
    Primitive(const Primitive&) = delete;
    Primitive& operator=(const Primitive&) = delete;
    const std::wstring& Name() const { return name_; }
    ValuePtr Apply(const std::vector<ValuePtr>& args) const { return function_(args); }
    // The primitive of that name, or null.
    static const Primitive* Find(const std::wstring& name);

private:
    std::wstring name_;
    Function function_;
};
