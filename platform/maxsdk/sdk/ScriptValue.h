#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;

// The script host's values: numbers, points, texts, #names, truth values,
// scene nodes, classes, the host's interfaces (its menus), ok and
// undefined. Values are shared and never change.
class Value;
using ValuePtr = std::shared_ptr<const Value>;

// Script names, keywords and #names compare without regard to case.
bool SameScriptName(const std::wstring& a, const std::wstring& b);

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
    enum class Kind { Float, Integer, Point3, String, Bool, Node, Ok, Undefined, Name, Class, Interface };

    static ValuePtr Float(float f);
    static ValuePtr Integer(int i);
    static ValuePtr Point(const ::Point3& p);
    static ValuePtr String(const std::wstring& s);
    static ValuePtr Bool(bool b);
    // A node value; a null node is undefined.
    static ValuePtr Node(INode* node);
    static ValuePtr Ok();
    static ValuePtr Undefined();
    // #name; names compare without regard to case.
    static ValuePtr Name(const std::wstring& name);
    // A class known by its script name, as classof answers it.
    static ValuePtr Class(const std::wstring& name);
    // One of the host's objects: a static type name and two numbers that
    // say which one.
    static ValuePtr Interface(const char* type, int first = 0, int second = 0);

    Kind GetKind() const { return kind_; }
    // The script's class name: "Float", "Integer", "Point3", "String",
    // "BooleanClass", "Object", "OkClass", "UndefinedClass", "Name",
    // "MAXClass" and an interface's type name.
    const char* ClassName() const;
    // The script's ==: numbers by value, names and classes without regard
    // to case, nodes and interfaces by identity.
    bool Equals(const Value& other) const;
    // A class's or a name's text; an interface's two numbers.
    const std::wstring& NameText() const { return s_; }
    int First() const { return i_; }
    int Second() const { return j_; }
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
    int j_ = 0;
    const char* type_ = "";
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
