/*
 * Turns a condition text into 1 for true, 0 for false or -1 for malformed. EvaluateCondition
 * expands the variables into a local buffer and hands it to a recursive-descent parser: Condition
 * calls AndList, AndList calls Item, and Item reads its operands, coming back to Condition for a
 * parenthesised part. They share one cursor, p, which only moves forward, so each level resumes
 * where the one below it stopped.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "installer/engine/Installer.h"

namespace {

// The condition language over a text whose brackets are already expanded:
// ';' is OR, ',' is AND (binding tighter), items compare two operands or
// test one for nonzero. Every item is evaluated; -1 marks a malformed one.
class ConditionParser {
public:
    explicit ConditionParser(const char* text) : p(text) {}

    int Condition()
    {
        int result = AndList();
        while (result >= 0) {
            SkipBlanks();
            if (*p != ';')
                break;
            ++p;
            const int next = AndList();
            if (next < 0)
                return -1;
            // The right side is already parsed here, so the short circuit skips no text: "1;x" is
            // malformed even though the 1 would decide the OR.
            result = result || next;
        }
        return result;
    }

private:
    // A text operand points into the expanded condition, so deep nesting
    // costs no copies.
    struct Operand {
        bool isText = false;
        int32_t number = 0;
        const char* text = nullptr;
        size_t length = 0;
    };

    void SkipBlanks()
    {
        while (*p == ' ' || *p == '\t')
            ++p;
    }

    int AndList()
    {
        int result = Item();
        while (result >= 0) {
            SkipBlanks();
            if (*p != ',')
                break;
            ++p;
            const int next = Item();
            if (next < 0)
                return -1;
            result = result && next;
        }
        return result;
    }

    enum Op { kNone, kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual, kMalformed };

    // On kNone only blanks have been passed, so a ',', ';' or ')' after a lone operand is still
    // there for the caller.
    Op Operator()
    {
        SkipBlanks();
        switch (*p) {
        case '=':
            if (p[1] != '=')
                return kMalformed;
            p += 2;
            return kEqual;
        case '!':
            if (p[1] != '=')
                return kMalformed;
            p += 2;
            return kNotEqual;
        case '<':
            p += p[1] == '=' ? 2 : 1;
            // The cursor has already moved, so p[-1] is the last character taken: '=' after "<=",
            // '<' after "<".
            return p[-1] == '=' ? kLessEqual : kLess;
        case '>':
            p += p[1] == '=' ? 2 : 1;
            return p[-1] == '=' ? kGreaterEqual : kGreater;
        default: return kNone;
        }
    }

    int Item()
    {
        Operand left;
        if (!ReadOperand(left))
            return -1;
        const Op op = Operator();
        if (op == kMalformed)
            return -1;
        if (op == kNone)
            return (left.isText ? -2 : left.number) != 0 ? 1 : 0;
        Operand right;
        if (!ReadOperand(right))
            return -1;
        int order;
        if (left.isText && right.isText) {
            // Bytes compare unsigned; a text that is the start of the other is less.
            const int c = std::memcmp(left.text, right.text, std::min(left.length, right.length));
            order = c != 0 ? (c < 0 ? -1 : 1) : left.length < right.length ? -1 : left.length > right.length ? 1 : 0;
        } else {
            // A text set against a number stands for -2, so 'abc' < 0 is true and 'abc' == 5 is
            // false.
            const int64_t a = left.isText ? -2 : left.number;
            const int64_t b = right.isText ? -2 : right.number;
            order = a < b ? -1 : a > b ? 1 : 0;
        }
        switch (op) {
        case kEqual: return order == 0;
        case kNotEqual: return order != 0;
        case kLess: return order < 0;
        case kLessEqual: return order <= 0;
        case kGreater: return order > 0;
        default: return order >= 0;
        }
    }

    bool ReadOperand(Operand& operand)
    {
        SkipBlanks();
        if (*p >= '0' && *p <= '9') {
            // Unsigned, so that too many digits wrap instead of overflowing a signed value. The
            // language has no minus sign; an operand starting with '-' is malformed.
            uint32_t value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10u + static_cast<uint32_t>(*p++ - '0');
            operand.number = static_cast<int32_t>(value);
            return true;
        }
        if (*p == '\'') {
            operand.text = ++p;
            // There is no escape for a quote inside a text, and a missing closing quote lets the
            // text run to the end of the condition.
            while (*p != 0 && *p != '\'')
                ++p;
            operand.length = static_cast<size_t>(p - operand.text);
            if (*p == '\'')
                ++p;
            operand.isText = true;
            return true;
        }
        if (*p == '(') {
            ++p;
            const int inner = Condition();
            if (inner < 0)
                return false;
            SkipBlanks();
            if (*p == ')')
                ++p;
            // A parenthesised part yields 0 or 1, not its number: (2) == 2 compares 1 with 2 and
            // is false.
            operand.number = inner;
            return true;
        }
        return false;
    }

    const char* p;
};

}  // namespace

int Installer::EvaluateCondition(const char* text)
{
    if (text == nullptr || text[0] == 0)
        return 1;
    // Text operands point into this buffer, so it has to outlive the parser.
    char expanded[VariableRecord::kTextSize];
    ExpandVariables(text, expanded, sizeof expanded);
    return ConditionParser(expanded).Condition();
}
