#include "platform/maxsdk/sdk/ScriptHost.h"

#include <cwctype>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/WideText.h"

namespace {

// Functions that call functions end here instead of exhausting the stack.
constexpr int kMaxCallDepth = 64;

bool SameName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

bool NameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool NameChar(wchar_t c) { return NameStart(c) || (c >= L'0' && c <= L'9'); }

struct SyntaxError {
    std::string what;
    int line;
};

}  // namespace

// One run over one text: a cursor, and the host whose state it changes.
class ScriptRun {
public:
    ScriptRun(ScriptHost& host, const std::wstring& text, int depth) : host_(host), text_(text), depth_(depth) {}

    void Statements()
    {
        while (true) {
            SkipSpace(true);
            if (pos_ >= text_.size())
                return;
            if (text_[pos_] == L';') {
                ++pos_;
                continue;
            }
            Statement();
            SkipSpace(false);
            if (pos_ < text_.size() && text_[pos_] != L'\n' && text_[pos_] != L';')
                Syntax("a statement goes on");
        }
    }

private:
    [[noreturn]] void Syntax(const std::string& what)
    {
        int line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
            line += text_[i] == L'\n';
        throw SyntaxError{what, line};
    }

    // Skips blanks and comments, and line ends when lines is true.
    void SkipSpace(bool lines)
    {
        while (pos_ < text_.size()) {
            wchar_t c = text_[pos_];
            if (c == L' ' || c == L'\t' || c == L'\r' || (lines && c == L'\n')) {
                ++pos_;
            } else if (text_.compare(pos_, 2, L"--") == 0) {
                while (pos_ < text_.size() && text_[pos_] != L'\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, L"/*") == 0) {
                size_t end = text_.find(L"*/", pos_ + 2);
                pos_ = end == std::wstring::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    bool AtStatementEnd()
    {
        SkipSpace(false);
        return pos_ >= text_.size() || text_[pos_] == L'\n' || text_[pos_] == L';';
    }

    std::wstring Name()
    {
        size_t start = pos_;
        while (pos_ < text_.size() && NameChar(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    void Statement()
    {
        if (!NameStart(text_[pos_]))
            Syntax("a statement starts with a name");
        std::wstring name = Name();
        if (SameName(name, L"fn") || SameName(name, L"function")) {
            Definition();
            return;
        }
        if (SameName(name, L"print")) {
            ValuePtr value = Expression();
            host_.listener_.push_back(value->ToText());
            return;
        }
        SkipSpace(false);
        if (pos_ < text_.size() && text_[pos_] == L'=' && text_.compare(pos_, 2, L"==") != 0) {
            ++pos_;
            Assign(name, Expression());
            return;
        }
        if (pos_ < text_.size() && text_[pos_] == L'(') {
            ++pos_;
            SkipSpace(false);
            if (pos_ >= text_.size() || text_[pos_] != L')')
                Syntax("a call's parentheses hold nothing");
            ++pos_;
            Call(name, {});
            return;
        }
        std::vector<ValuePtr> args;
        while (!AtStatementEnd())
            args.push_back(Expression());
        if (!args.empty())
            Call(name, args);
    }

    // fn Name=( body ): the body is kept whole and runs at each call.
    void Definition()
    {
        SkipSpace(false);
        if (pos_ >= text_.size() || !NameStart(text_[pos_]))
            Syntax("a function needs a name");
        std::wstring name = Name();
        SkipSpace(false);
        if (pos_ >= text_.size() || text_[pos_] != L'=')
            Syntax("a function's name is followed by =");
        ++pos_;
        SkipSpace(true);
        if (pos_ >= text_.size() || text_[pos_] != L'(')
            Syntax("a function's body is in parentheses");
        size_t start = ++pos_;
        int depth = 1;
        while (depth > 0) {
            SkipSpace(true);
            if (pos_ >= text_.size())
                Syntax("a function's body is not closed");
            wchar_t c = text_[pos_];
            if (c == L'"') {
                String();
                continue;
            }
            depth += c == L'(' ? 1 : c == L')' ? -1 : 0;
            ++pos_;
        }
        std::wstring body = text_.substr(start, pos_ - 1 - start);
        for (auto& [known, text] : host_.functions_)
            if (SameName(known, name)) {
                text = body;
                return;
            }
        host_.functions_.emplace_back(name, body);
    }

    void Assign(const std::wstring& name, ValuePtr value)
    {
        for (auto& [known, held] : host_.variables_)
            if (SameName(known, name)) {
                held = std::move(value);
                return;
            }
        host_.variables_.emplace_back(name, std::move(value));
    }

    void Call(const std::wstring& name, const std::vector<ValuePtr>& args)
    {
        for (const auto& [known, body] : host_.functions_)
            if (SameName(known, name)) {
                check_arg_count(win::WideToUtf8(name).c_str(), 0, static_cast<int>(args.size()));
                if (depth_ >= kMaxCallDepth)
                    throw ScriptException("Call stack overflow in " + win::WideToUtf8(name));
                std::wstring text = body;
                ScriptRun(host_, text, depth_ + 1).Statements();
                return;
            }
        if (const Primitive* primitive = Primitive::Find(name)) {
            primitive->Apply(args);
            return;
        }
        throw ScriptException("Call needs function or class, got: undefined (" + win::WideToUtf8(name) + ")");
    }

    ValuePtr String()
    {
        std::wstring out;
        ++pos_;
        while (true) {
            if (pos_ >= text_.size())
                Syntax("a text is not closed");
            wchar_t c = text_[pos_++];
            if (c == L'"')
                return Value::String(out);
            if (c == L'\\') {
                if (pos_ >= text_.size())
                    Syntax("a text is not closed");
                wchar_t e = text_[pos_++];
                out += e == L'n' ? L'\n' : e == L't' ? L'\t' : e == L'r' ? L'\r' : e;
            } else {
                out += c;
            }
        }
    }

    ValuePtr Number()
    {
        size_t start = pos_;
        if (text_[pos_] == L'-')
            ++pos_;
        bool real = false;
        auto digits = [&] {
            size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= L'0' && text_[pos_] <= L'9')
                ++pos_;
            return pos_ - from;
        };
        size_t whole = digits();
        size_t fraction = 0;
        if (pos_ < text_.size() && text_[pos_] == L'.') {
            real = true;
            ++pos_;
            fraction = digits();
        }
        if (whole + fraction == 0)
            Syntax("not a number");
        if (pos_ < text_.size() && (text_[pos_] == L'e' || text_[pos_] == L'E')) {
            real = true;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == L'-' || text_[pos_] == L'+'))
                ++pos_;
            if (digits() == 0)
                Syntax("a number's exponent has no digits");
        }
        std::string number = win::WideToUtf8(text_.substr(start, pos_ - start));
        try {
            if (!real)
                return Value::Integer(std::stoi(number));
            return Value::Float(std::stof(number));
        } catch (const std::out_of_range&) {
            Syntax("a number out of range");
        }
    }

    ValuePtr Expression()
    {
        SkipSpace(false);
        if (pos_ >= text_.size())
            Syntax("a value is missing");
        wchar_t c = text_[pos_];
        if (c == L'"')
            return String();
        if (c == L'-' || c == L'.' || (c >= L'0' && c <= L'9'))
            return Number();
        if (c == L'[') {
            ++pos_;
            float xyz[3];
            for (int k = 0; k < 3; ++k) {
                xyz[k] = Expression()->to_float();
                SkipSpace(false);
                wchar_t want = k < 2 ? L',' : L']';
                if (pos_ >= text_.size() || text_[pos_] != want)
                    Syntax(k < 2 ? "a point's values are split by ," : "a point ends with ]");
                ++pos_;
            }
            return Value::Point({xyz[0], xyz[1], xyz[2]});
        }
        if (c == L'$')
            return NodeValue();
        if (NameStart(c)) {
            std::wstring name = Name();
            if (SameName(name, L"true") || SameName(name, L"on"))
                return Value::Bool(true);
            if (SameName(name, L"false") || SameName(name, L"off"))
                return Value::Bool(false);
            if (SameName(name, L"ok"))
                return Value::Ok();
            if (SameName(name, L"undefined"))
                return Value::Undefined();
            return host_.Variable(name);
        }
        Syntax("not a value");
    }

    // $name or $'name': the scene node of that name, or undefined.
    ValuePtr NodeValue()
    {
        ++pos_;
        std::wstring name;
        if (pos_ < text_.size() && text_[pos_] == L'\'') {
            size_t end = text_.find(L'\'', pos_ + 1);
            if (end == std::wstring::npos)
                Syntax("a node's quoted name is not closed");
            name = text_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
        } else {
            name = Name();
            if (name.empty())
                Syntax("a node path needs a name");
        }
        return Value::Node(GetCOREInterface()->GetINodeByName(name));
    }

    ScriptHost& host_;
    const std::wstring& text_;
    size_t pos_ = 0;
    int depth_;
};

ScriptHost& ScriptHost::Get()
{
    static ScriptHost host;
    return host;
}

ValuePtr ScriptHost::Variable(const std::wstring& name) const
{
    for (const auto& [known, value] : variables_)
        if (SameName(known, name))
            return value;
    return Value::Undefined();
}

bool ScriptHost::HasFunction(const std::wstring& name) const
{
    for (const auto& [known, body] : functions_)
        if (SameName(known, name))
            return true;
    return false;
}

void ScriptHost::Clear()
{
    texts_.clear();
    listener_.clear();
    variables_.clear();
    functions_.clear();
}

bool ExecuteMAXScriptScript(const wchar_t* text, bool quiet)
{
    ScriptHost& host = ScriptHost::Get();
    std::wstring script = text ? text : L"";
    host.texts_.push_back(script);
    std::string error;
    try {
        ScriptRun(host, script, 0).Statements();
        return true;
    } catch (const SyntaxError& syntax) {
        error = "-- Syntax error: at line " + std::to_string(syntax.line) + ", " + syntax.what;
    } catch (const ScriptException& exception) {
        error = std::string("-- ") + exception.what();
    }
    if (!quiet)
        host.listener_.push_back(error);
    return false;
}
