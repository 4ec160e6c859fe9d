/*
 * Interprets a tiny script language made of function definitions and calls without arguments. Run
 * works on a copy of the function table and stores it back only on success, while Call runs one
 * stored function against the live table. Both go through Execute, which walks the text with a
 * Cursor and calls itself for each function body. Names are folded to lower case before they are
 * stored or looked up, so case makes no difference. Errors travel back as a Result with the line
 * where they arose, counted from the start of the text that defined the function.
 */
#include "platform/maxsdk/sdk/ScriptRunner.h"

#include <cwctype>

namespace {

// Deep enough for any script written by hand; deeper calls are refused
// rather than run out of stack.
constexpr int kMaxCallDepth = 64;

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool IsNameStart(wchar_t c) { return std::iswalpha(c) || c == L'_'; }
bool IsNameChar(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// Walks a text, skipping blanks and comments and counting lines.
class Cursor {
public:
    // Only a reference to the text is kept, so the string must outlive the cursor; line is the
    // number given to its first character.
    Cursor(const std::wstring& text, int line) : text_(text), line_(line) {}

    // False for a block comment without its end.
    bool SkipBlank()
    {
        while (pos_ < text_.size()) {
            wchar_t c = text_[pos_];
            if (c == L'\n') {
                ++line_;
                ++pos_;
            } else if (std::iswspace(c) || c == L';') {
                // A semicolon counts as blank, so separators are optional: "a() b()" and "a();
                // b()" both read as two calls.
                ++pos_;
            } else if (text_.compare(pos_, 2, L"--") == 0) {
                while (pos_ < text_.size() && text_[pos_] != L'\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, L"/*") == 0) {
                size_t end = text_.find(L"*/", pos_ + 2);
                if (end == std::wstring::npos)
                    return false;
                // Newlines inside the comment still count, otherwise errors after it would name
                // too small a line.
                for (size_t i = pos_; i < end; ++i)
                    line_ += text_[i] == L'\n';
                pos_ = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    wchar_t Peek() const { return AtEnd() ? 0 : text_[pos_]; }
    bool Take(wchar_t c)
    {
        if (Peek() != c)
            return false;
        ++pos_;
        return true;
    }
    std::wstring Name()
    {
        size_t start = pos_;
        if (IsNameStart(Peek()))
            while (!AtEnd() && IsNameChar(text_[pos_]))
                ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // The text up to the parenthesis that closes the one just taken, which
    // is consumed; false when it never closes.
    bool Group(std::wstring& body, int& bodyLine)
    {
        bodyLine = line_;
        size_t start = pos_;
        int depth = 1;
        while (pos_ < text_.size()) {
            if (!SkipBlank())
                return false;
            if (AtEnd())
                break;
            wchar_t c = text_[pos_];
            // A parenthesis inside quotes must not change the depth, and a backslash keeps the
            // quote after it from ending the string.
            if (c == L'"') {
                for (++pos_; pos_ < text_.size() && text_[pos_] != L'"'; ++pos_) {
                    line_ += text_[pos_] == L'\n';
                    if (text_[pos_] == L'\\')
                        ++pos_;
                }
            } else if (c == L'(') {
                // With the body "b()" the depth goes 1, 2, 1 and reaches 0 at the outer
                // parenthesis, which is left out of the body.
                ++depth;
            } else if (c == L')' && --depth == 0) {
                body = text_.substr(start, pos_ - start);
                ++pos_;
                return true;
            }
            ++pos_;
        }
        return false;
    }
    int Line() const { return line_; }

private:
    const std::wstring& text_;
    size_t pos_ = 0;
    int line_;
};

ScriptRunner::Result Error(const char* what, int line) { return {false, what, line}; }

}  // namespace

ScriptRunner::Result ScriptRunner::Run(const std::wstring& text)
{
    texts_.push_back(text);
    // Definitions take effect only when the whole text is sound.
    std::map<std::wstring, Function> functions = functions_;
    // Calls run as they are met, on the copy, so a failing text also loses the run counts it
    // added. "fn a = () b()" with b undefined leaves a undefined too.
    Result result = Execute(text, 1, true, functions, 0);
    if (result.ok)
        functions_ = std::move(functions);
    return result;
}

ScriptRunner::Result ScriptRunner::Execute(const std::wstring& text, int firstLine, bool topLevel,
                                           std::map<std::wstring, Function>& functions, int depth)
{
    Cursor cursor(text, firstLine);
    for (;;) {
        if (!cursor.SkipBlank())
            return Error("syntax error: comment without its end", cursor.Line());
        if (cursor.AtEnd())
            return {};
        int line = cursor.Line();
        std::wstring word = cursor.Name();
        if (word.empty())
            return Error("syntax error", line);
        if (Lower(word) == L"fn" || Lower(word) == L"function") {
            if (!topLevel)
                return Error("syntax error: a definition inside a function", line);
            // The result can be ignored here: an unclosed comment leaves the cursor on its slash,
            // and the name or "=" check below then fails.
            cursor.SkipBlank();
            std::wstring name = cursor.Name();
            cursor.SkipBlank();
            if (name.empty() || !cursor.Take(L'='))
                return Error("syntax error: fn wants a name and =", line);
            cursor.SkipBlank();
            Function function;
            if (!cursor.Take(L'(') || !cursor.Group(function.body, function.line))
                return Error("syntax error: fn body without its parentheses", line);
            // The body must be sound now, though it runs only when called.
            std::map<std::wstring, Function> none;
            // This pass checks the form only and looks up no callee, so a body may call a function
            // defined later. An undefined callee shows up when the body runs.
            Cursor check(function.body, function.line);
            for (;;) {
                if (!check.SkipBlank())
                    return Error("syntax error: comment without its end", check.Line());
                if (check.AtEnd())
                    break;
                int callLine = check.Line();
                std::wstring callee = check.Name();
                check.SkipBlank();
                if (callee.empty() || !check.Take(L'('))
                    return Error("syntax error", callLine);
                check.SkipBlank();
                if (!check.Take(L')'))
                    return Error("syntax error: calls take no arguments here", callLine);
            }
            // A second definition of a name replaces the whole entry, its run count included.
            functions[Lower(name)] = std::move(function);
            continue;
        }
        cursor.SkipBlank();
        if (!cursor.Take(L'('))
            return Error("syntax error", line);
        cursor.SkipBlank();
        if (!cursor.Take(L')'))
            return Error("syntax error: calls take no arguments here", line);
        auto found = functions.find(Lower(word));
        if (found == functions.end())
            return Error("call of an undefined function", line);
        // Run starts at depth 0 and Call enters its body at depth 1, so both allow 64 nested
        // bodies. A function that calls itself is refused at the 65th call, before that call is
        // counted.
        if (depth >= kMaxCallDepth)
            return Error("calls nested too deeply", line);
        ++found->second.runs;
        Function called = found->second;
        Result result = Execute(called.body, called.line, false, functions, depth + 1);
        if (!result.ok)
            return result;
    }
}

bool ScriptRunner::IsDefined(const std::wstring& name) const { return functions_.count(Lower(name)) != 0; }

ScriptRunner::Result ScriptRunner::Call(const std::wstring& name)
{
    auto found = functions_.find(Lower(name));
    if (found == functions_.end())
        return Error("call of an undefined function", 0);
    // This counts in the live table, so unlike in Run the count stands even when the body fails.
    ++found->second.runs;
    Function called = found->second;
    return Execute(called.body, called.line, false, functions_, 1);
}

int ScriptRunner::Runs(const std::wstring& name) const
{
    auto found = functions_.find(Lower(name));
    return found == functions_.end() ? 0 : found->second.runs;
}

void ScriptRunner::Reset()
{
    texts_.clear();
    functions_.clear();
}

ScriptRunner& TheScriptRunner()
{
    static ScriptRunner runner;
    return runner;
}
