/*
 * Turns shader source into numbered lines of plain text, with comments gone, conditional blocks
 * resolved and macro names replaced. Each source line loses its comments and outer whitespace,
 * then either acts as a directive or, if the enclosing conditions let it through, is expanded and
 * appended. The macro table, the stack of open conditions and the block-comment flag carry over
 * from line to line, so lines must be fed in source order, and a definition affects just the lines
 * after it. The first error ends the run with its message, leaving the lines appended before it in
 * place.
 */
#include "platform/d3d9/ShaderPreprocessor.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

namespace d3d9sw {

namespace {

using Macros = std::map<std::string, std::string>;

bool IsNameStart(char c)
{
    // The cast matters because the ctype functions have undefined behaviour for negative values,
    // which a plain char above 127 may have.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Removes // and ; comments of one line and /* */ comments, which may span
// lines (inBlock carries the state from line to line).
std::string StripComments(const std::string& line, bool& inBlock)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (inBlock) {
            if (line.compare(i, 2, "*/") == 0) {
                inBlock = false;
                ++i;
            }
            continue;
        }
        if (line.compare(i, 2, "/*") == 0) {
            inBlock = true;
            ++i;
            continue;
        }
        if (line.compare(i, 2, "//") == 0 || line[i] == ';')
            break;
        out += line[i];
    }
    return out;
}

// Carriage returns count as whitespace here because std::getline leaves them on lines that end in
// CR LF.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Replaces every defined name by its value, again while the values hold
// names (a bounded number of rounds: a macro that names itself stops).
std::string Expand(const std::string& text, const Macros& macros)
{
    std::string current = text;
    for (int round = 0; round < 16; ++round) {
        std::string out;
        bool changed = false;
        for (size_t i = 0; i < current.size();) {
            // A name starts where no name character precedes it, so the x of 0x10 is not looked up
            // even if a macro x exists. Names are matched whole: with A defined, AB stays as it
            // is.
            if (IsNameStart(current[i]) && (i == 0 || !IsNameChar(current[i - 1]))) {
                size_t end = i;
                while (end < current.size() && IsNameChar(current[end]))
                    ++end;
                const std::string name = current.substr(i, end - i);
                const auto found = macros.find(name);
                out += found != macros.end() ? found->second : name;
                changed = changed || found != macros.end();
                i = end;
            } else {
                out += current[i++];
            }
        }
        // Replaced text is scanned again in the next round, not in this one. With A defined as B
        // and B as 2, A becomes B, then 2, and a third round finds nothing to change and stops.
        current = out;
        if (!changed)
            break;
    }
    return current;
}

// A recursive-descent reader of #if expressions over long values. A name's
// value is read as an expression of its own, a bounded number of levels
// deep (a macro may name itself).
class Expression {
public:
    Expression(std::string text, const Macros& macros, int depth = 0)
        : text_(std::move(text)),
          macros_(macros),
          depth_(depth)
    {
    }

    // Succeeds only if the whole text was read: 1 2 parses its first number and then fails on the
    // rest. The value means nothing when this returns false.
    bool Evaluate(long& value)
    {
        value = Or();
        Skip();
        return ok_ && at_ == text_.size();
    }

private:
    void Skip()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    bool Take(const char* token)
    {
        // Leaves at_ past the whitespace even when the token doesn't match, which is harmless as
        // every reader skips it anyway.
        Skip();
        const size_t n = std::char_traits<char>::length(token);
        if (text_.compare(at_, n, token) != 0)
            return false;
        at_ += n;
        return true;
    }
    long Or()
    {
        long value = And();
        while (Take("||"))
            value = (And() != 0) || value != 0;
        return value;
    }
    long And()
    {
        long value = Compare();
        while (Take("&&"))
            value = (Compare() != 0) && value != 0;
        return value;
    }
    long Compare()
    {
        // All six comparisons share one level and group from the left: 3 > 2 > 1 is (3 > 2) > 1,
        // so 1 > 1, giving 0. The two-character tokens are tried before < and >, which would
        // otherwise match the first half of <= and >=.
        long value = Unary();
        for (;;) {
            if (Take("=="))
                value = value == Unary();
            else if (Take("!="))
                value = value != Unary();
            else if (Take("<="))
                value = value <= Unary();
            else if (Take(">="))
                value = value >= Unary();
            else if (Take("<"))
                value = value < Unary();
            else if (Take(">"))
                value = value > Unary();
            else
                return value;
        }
    }
    long Unary()
    {
        if (Take("!"))
            return Unary() == 0;
        if (Take("-"))
            return -Unary();
        if (Take("(")) {
            const long value = Or();
            ok_ = ok_ && Take(")");
            return value;
        }
        Skip();
        if (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            char* end = nullptr;
            // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8. The digit just checked ensures
            // that at least one character is consumed.
            const long value = std::strtol(text_.c_str() + at_, &end, 0);
            at_ = size_t(end - text_.c_str());
            return value;
        }
        if (at_ < text_.size() && IsNameStart(text_[at_]))
            return Name();
        ok_ = false;
        return 0;
    }
    long Name()
    {
        const size_t start = at_;
        while (at_ < text_.size() && IsNameChar(text_[at_]))
            ++at_;
        const std::string name = text_.substr(start, at_ - start);
        if (name == "defined") {
            // The operand is taken as a bare name and looked up, never evaluated, so a macro with
            // an empty value still counts as defined.
            const bool parenthesised = Take("(");
            Skip();
            const size_t nameStart = at_;
            while (at_ < text_.size() && IsNameChar(text_[at_]))
                ++at_;
            const bool known = macros_.count(text_.substr(nameStart, at_ - nameStart)) > 0;
            ok_ = ok_ && at_ > nameStart && (!parenthesised || Take(")"));
            return known;
        }
        const auto found = macros_.find(name);
        if (found == macros_.end())
            return 0;  // an unknown name counts as 0, as in C
        long value = 0;
        if (depth_ >= kMaxDepth) {
            ok_ = false;
            return 0;
        }
        // Evaluating the value apart acts like parentheses around it: with A defined as 0 || 1, !A
        // is !(0 || 1), so 0, where pasting the text would give !0 || 1, so 1. An empty value is
        // no expression and fails.
        Expression inner(Expand(found->second, macros_), macros_, depth_ + 1);
        ok_ = ok_ && inner.Evaluate(value);
        return value;
    }

    static constexpr int kMaxDepth = 32;
    const std::string text_;
    // A reference, so the macro table must outlive the expression; Test() uses it up within one
    // call.
    const Macros& macros_;
    const int depth_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One level of #if nesting: whether its lines are kept, whether a branch
// was taken already, whether #else came.
struct Condition {
    bool active = true;
    bool taken = false;
    bool sawElse = false;
    // Whether the code around the whole #if is kept; fixed when it opens, so that no #elif or
    // #else can switch on lines inside a skipped block.
    bool outerActive = true;
};

class Preprocessor {
public:
    bool Line(int number, const std::string& raw, std::vector<SourceLine>& lines, std::string& error)
    {
        // Runs on skipped lines too, since a block comment may open or close there and inBlock_
        // has to stay right.
        const std::string text = Trim(StripComments(raw, inBlock_));
        if (text.empty())
            return true;
        if (text[0] == '#')
            return Directive(number, text.substr(1), error);
        // Keeps the source line's own number, so numbers in the output have gaps where lines were
        // dropped.
        if (Active())
            lines.push_back({number, Expand(text, macros_)});
        return true;
    }

    bool Finish(std::string& error) const
    {
        if (conditions_.empty())
            return true;
        error = "#if without #endif";
        return false;
    }

private:
    bool Active() const { return conditions_.empty() || conditions_.back().active; }

    bool Fail(int number, const std::string& message, std::string& error) const
    {
        error = "(" + std::to_string(number) + "): error: " + message;
        return false;
    }

    bool Directive(int number, const std::string& body, std::string& error)
    {
        std::istringstream in(body);
        std::string name;
        in >> name;
        std::string rest;
        std::getline(in, rest);
        rest = Trim(rest);
        // Conditionals are handled before the Active() test because nesting must be tracked inside
        // skipped blocks as well. Other directives there are ignored, even unknown ones.
        if (name == "if" || name == "ifdef" || name == "ifndef")
            return Open(number, name, rest, error);
        if (name == "elif" || name == "else" || name == "endif")
            return Continue(number, name, rest, error);
        if (!Active())
            return true;
        if (name == "define" || name == "undef")
            return Define(number, name, rest, error);
        return Fail(number, "unknown directive #" + name, error);
    }

    bool Test(int number, const std::string& kind, const std::string& rest, bool& result, std::string& error) const
    {
        if (kind == "ifdef" || kind == "ifndef") {
            if (rest.empty() || !IsNameStart(rest[0]))
                return Fail(number, "#" + kind + " needs a name", error);
            result = (macros_.count(rest) > 0) == (kind == "ifdef");
            return true;
        }
        long value = 0;
        // The text goes in unexpanded; otherwise the name after defined would be replaced by its
        // value before it could be looked up.
        Expression expression(rest, macros_);
        if (rest.empty() || !expression.Evaluate(value))
            return Fail(number, "malformed #" + kind + " expression '" + rest + "'", error);
        result = value != 0;
        return true;
    }

    bool Open(int number, const std::string& kind, const std::string& rest, std::string& error)
    {
        Condition condition;
        condition.outerActive = Active();
        bool result = false;
        // Inside a skipped block the condition isn't tested, so a malformed one there raises no
        // error. It is still pushed, so that its #endif closes it and not the outer #if.
        if (condition.outerActive && !Test(number, kind, rest, result, error))
            return false;
        condition.active = condition.outerActive && result;
        condition.taken = condition.active;
        conditions_.push_back(condition);
        return true;
    }

    bool Continue(int number, const std::string& kind, const std::string& rest, std::string& error)
    {
        if (conditions_.empty())
            return Fail(number, "#" + kind + " without #if", error);
        Condition& condition = conditions_.back();
        if (kind == "endif") {
            conditions_.pop_back();
            return true;
        }
        if (condition.sawElse)
            return Fail(number, "#" + kind + " after #else", error);
        bool result = true;
        // An #elif is tested only while it could still be chosen; after a taken branch its
        // expression is not even parsed.
        if (kind == "elif" && condition.outerActive && !condition.taken && !Test(number, "elif", rest, result, error))
            return false;
        condition.sawElse = kind == "else";
        // Must come before taken is updated, as it needs to know about earlier branches. For #if
        // 0, #elif 1, #else: the #elif becomes active and sets taken, and the #else then stays
        // inactive.
        condition.active = condition.outerActive && !condition.taken && result;
        condition.taken = condition.taken || condition.active;
        return true;
    }

    bool Define(int number, const std::string& kind, const std::string& rest, std::string& error)
    {
        size_t end = 0;
        while (end < rest.size() && IsNameChar(rest[end]))
            ++end;
        if (end == 0 || !IsNameStart(rest[0]))
            return Fail(number, "#" + kind + " needs a name", error);
        // The name ends at the first character that can't belong to one, and the rest is the
        // value: #define F(x) x stores (x) x under F. Values are stored unexpanded, so names in
        // them take the meaning they have where the macro is used. Defining a name again replaces
        // its value, and #undef of an unknown name does nothing.
        const std::string name = rest.substr(0, end);
        if (kind == "undef")
            macros_.erase(name);
        else
            macros_[name] = Trim(rest.substr(end));
        return true;
    }

    Macros macros_;
    std::vector<Condition> conditions_;
    bool inBlock_ = false;
};

}  // namespace

bool Preprocess(const std::string& source, std::vector<SourceLine>& lines, std::string& error)
{
    Preprocessor preprocessor;
    std::istringstream in(source);
    std::string line;
    // Numbers start at 1 and count every source line, including the blank and skipped ones, so
    // that errors point into the original text.
    for (int number = 1; std::getline(in, line); ++number)
        if (!preprocessor.Line(number, line, lines, error))
            return false;
    return preprocessor.Finish(error);
}

}  // namespace d3d9sw
