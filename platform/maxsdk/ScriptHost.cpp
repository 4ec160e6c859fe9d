/*
 * Interprets a small part of MAXScript, running each statement as soon as it has been read instead
 * of building a tree first. ExecuteMAXScriptScript starts a ScriptRun over the text; the run moves
 * one cursor through it and changes the shared ScriptHost, which holds variables, functions,
 * macros, action items and listener output. Function bodies are stored as text and get a ScriptRun
 * of their own at each call, while macro handlers are only stored. Errors travel as exceptions to
 * ExecuteMAXScriptScript, which turns them into a listener line and false; changes made before the
 * error stay.
 */
#include "platform/maxsdk/sdk/ScriptHost.h"

#include <cwchar>
#include <cwctype>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/MenuManager.h"
#include "platform/win/WideText.h"

namespace {

// Functions that call functions end here instead of exhausting the stack.
constexpr int kMaxCallDepth = 64;

bool NameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool NameChar(wchar_t c) { return NameStart(c) || (c >= L'0' && c <= L'9'); }

// Kept apart from ScriptException so that the message can carry a line number; errors raised while
// values are worked out have none.
struct SyntaxError {
    std::string what;
    int line;
};

}  // namespace

// One run over one text: a cursor, and the host whose state it changes.
class ScriptRun {
public:
    // The text is held by reference, so it must outlive the run and stay unchanged during it.
    ScriptRun(ScriptHost& host, const std::wstring& text, int depth) : host_(host), text_(text), depth_(depth) {}

    // Nothing is checked ahead: in a text whose third line is malformed, the first two lines have
    // already taken effect when the error is thrown.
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
            // Two statements need a line end or a semicolon between them, so "print 1 print 2"
            // prints 1 and then fails here.
            if (pos_ < text_.size() && text_[pos_] != L'\n' && text_[pos_] != L';')
                Syntax("a statement goes on");
        }
    }

private:
    // Parentheses, points and blocks inside each other end here instead of
    // exhausting the stack.
    static constexpr int kMaxNesting = 128;
    // Counts the open levels for as long as the object lives, so early returns and exceptions
    // lower the count again. When the constructor itself throws, the destructor does not run, but
    // that SyntaxError ends the whole run. Each function call starts a new run with its own count
    // from 0.
    struct Nested {
        explicit Nested(ScriptRun& run) : run_(run)
        {
            if (++run_.nesting_ > kMaxNesting)
                run_.Syntax("too deeply nested");
        }
        ~Nested() { --run_.nesting_; }
        ScriptRun& run_;
    };

    [[noreturn]] void Syntax(const std::string& what)
    {
        // Lines are counted from the start of this run's own text. For an error inside a called
        // function, that is the line within the function's body.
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
                // Stops in front of the line end, which still has to end the statement when lines
                // is false.
                while (pos_ < text_.size() && text_[pos_] != L'\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, L"/*") == 0) {
                // A block comment is passed whole, line ends included, even when lines is false,
                // so it does not end a statement. Without a closing mark it takes the rest of the
                // text.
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

    // The name at the cursor, which stays where it is.
    std::wstring PeekName()
    {
        size_t start = pos_;
        std::wstring name = Name();
        pos_ = start;
        return name;
    }

    static bool Keyword(const std::wstring& name)
    {
        for (const wchar_t* word : {L"then", L"do", L"else", L"return", L"on"})
            if (SameScriptName(name, word))
                return true;
        return false;
    }

    // The caller must have skipped blanks and made sure that a character is left, since the first
    // one is read without a check. The words below are tested before assignment, so they cannot be
    // used as variable names at the start of a statement.
    void Statement()
    {
        if (text_[pos_] == L'(') {
            Block();
            return;
        }
        if (!NameStart(text_[pos_]))
            Syntax("a statement starts with a name");
        size_t start = pos_;
        std::wstring name = Name();
        if (SameScriptName(name, L"fn") || SameScriptName(name, L"function")) {
            Definition();
            return;
        }
        if (SameScriptName(name, L"print")) {
            ValuePtr value = Expression();
            host_.listener_.push_back(value->ToText());
            return;
        }
        if (SameScriptName(name, L"if")) {
            If();
            return;
        }
        if (SameScriptName(name, L"macroScript")) {
            Macro();
            return;
        }
        SkipSpace(false);
        // A single = assigns, while == must fall through to the comparison in Expression: "x = 1"
        // stores, "x == 1" only compares.
        if (pos_ < text_.size() && text_[pos_] == L'=' && text_.compare(pos_, 2, L"==") != 0) {
            ++pos_;
            Assign(name, Expression());
            return;
        }
        // Goes back to the start of the name, because Operand has to read it again as a call or a
        // value. The result is dropped, so such a statement matters only for what its call does.
        pos_ = start;
        Expression();
    }

    // ( statements ): run in place.
    void Block()
    {
        // A block opens no scope of its own; what it assigns goes into the host's variables like
        // everything else.
        Nested nested(*this);
        ++pos_;
        while (true) {
            SkipSpace(true);
            if (pos_ >= text_.size())
                Syntax("a block is not closed");
            if (text_[pos_] == L')') {
                ++pos_;
                return;
            }
            if (text_[pos_] == L';') {
                ++pos_;
                continue;
            }
            Statement();
            SkipSpace(false);
            // Here a closing parenthesis also ends a statement, so "(x = 1)" fits on one line. It
            // is left for the next turn of the loop to take.
            if (pos_ < text_.size() && text_[pos_] != L'\n' && text_[pos_] != L';' && text_[pos_] != L')')
                Syntax("a statement goes on");
        }
    }

    // Passes over ( ... ) without running it, texts and comments inside
    // kept whole.
    void SkipBlock()
    {
        Nested nested(*this);
        ++pos_;
        // SkipTo calls back here for inner parentheses, so the one it stops at closes this block.
        if (SkipTo(L")", true) == 0)
            Syntax("a block is not closed");
        ++pos_;
    }

    // Passes over one statement without running it.
    void SkipStatement()
    {
        SkipSpace(false);
        if (pos_ < text_.size() && text_[pos_] == L'(')
            SkipBlock();
        else
            SkipTo(L"\n;)", false);
    }

    // Passes over texts and blocks up to the first of the stop characters
    // outside them, and answers it; 0 at the end of the text.
    wchar_t SkipTo(const wchar_t* stops, bool newlines)
    {
        while (true) {
            SkipSpace(newlines);
            if (pos_ >= text_.size())
                return 0;
            const wchar_t c = text_[pos_];
            // wcschr also matches the terminator of stops, so a null character in the text would
            // count as a stop without the first test.
            if (c != 0 && std::wcschr(stops, c) != nullptr)
                return c;
            if (c == L'"')
                String();
            else if (c == L'(')
                SkipBlock();
            else
                ++pos_;
        }
    }

    // if condition then statement; the statement may start on the next line.
    void If()
    {
        Nested nested(*this);
        ValuePtr condition = Expression();
        SkipSpace(false);
        if (!SameScriptName(PeekName(), L"then"))
            Syntax("if needs then");
        Name();
        SkipSpace(true);
        if (pos_ >= text_.size())
            Syntax("then needs a statement");
        // The untaken statement is passed over as text. Its names are not looked up, so unknown
        // functions in it raise no error.
        if (condition->to_bool())
            Statement();
        else
            SkipStatement();
    }

    // macroScript Name [key:value ...] ( [on handler do|return text ...] )
    // The handlers are kept, not run; a body without handlers is the
    // execute handler.
    void Macro()
    {
        SkipSpace(false);
        if (pos_ >= text_.size() || !NameStart(text_[pos_]))
            Syntax("a macroScript needs a name");
        MacroScript macro;
        macro.name = Name();
        while (true) {
            SkipSpace(true);
            if (pos_ >= text_.size() || !NameStart(text_[pos_]))
                break;
            std::wstring key = Name();
            if (pos_ >= text_.size() || text_[pos_] != L':')
                Syntax("a macroScript's setting is name:value");
            ++pos_;
            // Primary takes a single value and no arguments. Expression would read the next
            // setting's name after "category:x" as an argument of x.
            ValuePtr value = Primary();
            // A value of another kind counts as an empty text, and a setting with an unlisted name
            // is read and then ignored.
            std::wstring text = value->GetKind() == Value::Kind::String ? value->to_string() : std::wstring();
            if (SameScriptName(key, L"category"))
                macro.category = text;
            else if (SameScriptName(key, L"buttonText"))
                macro.buttonText = text;
            else if (SameScriptName(key, L"tooltip"))
                macro.toolTip = text;
        }
        if (pos_ >= text_.size() || text_[pos_] != L'(')
            Syntax("a macroScript's body is in parentheses");
        Nested nested(*this);
        // The position of the opening parenthesis is remembered because the body may turn out to
        // have no handlers and must then be passed again from its start.
        size_t open = pos_++;
        while (true) {
            SkipSpace(true);
            if (pos_ >= text_.size())
                Syntax("a block is not closed");
            if (text_[pos_] == L')') {
                ++pos_;
                break;
            }
            if (!SameScriptName(PeekName(), L"on")) {
                pos_ = open;
                SkipBlock();
                // Both outer parentheses are cut off: a body "( print 1 )" is kept as "print 1". A
                // handler written as "do ( print 1 )" keeps its parentheses, since its text runs
                // from the start of its statement.
                macro.handlers.emplace_back(L"execute", Trimmed(open + 1, pos_ - 1));
                break;
            }
            Name();
            SkipSpace(false);
            if (pos_ >= text_.size() || !NameStart(text_[pos_]))
                Syntax("a handler needs a name");
            std::wstring handler = Name();
            SkipSpace(false);
            std::wstring word = PeekName();
            if (!SameScriptName(word, L"do") && !SameScriptName(word, L"return"))
                Syntax("a handler's name is followed by do or return");
            Name();
            SkipSpace(true);
            size_t start = pos_;
            SkipStatement();
            macro.handlers.emplace_back(handler, Trimmed(start, pos_));
        }
        // A macro is identified by name and category together. Defining the same pair again
        // replaces the earlier one in its place in the list.
        for (MacroScript& known : host_.macros_)
            if (SameScriptName(known.name, macro.name) && SameScriptName(known.category, macro.category)) {
                known = std::move(macro);
                return;
            }
        host_.macros_.push_back(std::move(macro));
    }

    std::wstring Trimmed(size_t from, size_t to) const
    {
        while (from < to && std::iswspace(text_[from]))
            ++from;
        while (to > from && std::iswspace(text_[to - 1]))
            --to;
        return text_.substr(from, to - from);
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
        // Finds the closing parenthesis by counting. SkipSpace passes comments and String passes
        // texts, so parentheses inside those do not count. The body is not parsed further here, so
        // other mistakes in it show only when it is called.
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
        // The cursor is now one past the closing parenthesis. In "fn f=(ok)" start is 6 and pos_
        // is 9, which gives a length of 2 and the body "ok".
        std::wstring body = text_.substr(start, pos_ - 1 - start);
        for (auto& [known, text] : host_.functions_)
            if (SameScriptName(known, name)) {
                text = body;
                return;
            }
        host_.functions_.emplace_back(name, body);
    }

    void Assign(const std::wstring& name, ValuePtr value)
    {
        // There is one flat list of variables for all scripts and functions, so an assignment in a
        // function is seen by its caller and by later scripts.
        for (auto& [known, held] : host_.variables_)
            if (SameScriptName(known, name)) {
                held = std::move(value);
                return;
            }
        host_.variables_.emplace_back(name, std::move(value));
    }

    // Functions defined by scripts are looked up first, then classof, then the primitives, so a
    // script can put its own function in place of either.
    ValuePtr Call(const std::wstring& name, const std::vector<ValuePtr>& args)
    {
        for (const auto& [known, body] : host_.functions_)
            if (SameScriptName(known, name)) {
                check_arg_count(win::WideToUtf8(name).c_str(), 0, static_cast<int>(args.size()));
                // The outermost run has depth 0 and each call adds 1, so 64 calls can be open
                // inside each other and the next one throws.
                if (depth_ >= kMaxCallDepth)
                    throw ScriptException("Call stack overflow in " + win::WideToUtf8(name));
                // The body is copied because the function may define functions while it runs. That
                // can overwrite its own entry or move the list's storage, and the new run holds
                // only a reference to its text.
                std::wstring text = body;
                ScriptRun(host_, text, depth_ + 1).Statements();
                // A function answers ok whatever its last statement was.
                return Value::Ok();
            }
        if (SameScriptName(name, L"classof")) {
            check_arg_count("classof", 1, static_cast<int>(args.size()));
            return ClassOf(*args[0]);
        }
        if (const Primitive* primitive = Primitive::Find(name))
            return primitive->Apply(args);
        throw ScriptException("Call needs function or class, got: undefined (" + win::WideToUtf8(name) + ")");
    }

    // A node's class is that of its object.
    static ValuePtr ClassOf(const Value& value)
    {
        if (value.GetKind() != Value::Kind::Node) {
            std::string name = value.ClassName();
            return Value::Class(std::wstring(name.begin(), name.end()));
        }
        Object* object = value.to_node()->GetObjectRef();
        ClassDesc* desc =
            object ? GetCOREInterface()->GetClassDirectory().FindClass(object->SuperClassID(), object->ClassID())
                   : nullptr;
        // A node without an object and a class missing from the directory both come out as
        // UndefinedClass.
        return Value::Class(desc ? std::wstring(desc->ClassName()) : std::wstring(L"UndefinedClass"));
    }

    // A method of one of the host's interfaces.
    ValuePtr CallMethod(const Value& target, const std::wstring& method, const std::vector<ValuePtr>& args)
    {
        MenuManager& menus = MenuManager::Get();
        std::string type = target.ClassName();
        std::string name = win::WideToUtf8(method);
        auto wanted = [&](int count) { check_arg_count(name.c_str(), count, static_cast<int>(args.size())); };
        if (type == kMenuManager && SameScriptName(method, L"getViewportRightClickMenu")) {
            wanted(1);
            if (args[0]->GetKind() != Value::Kind::Name)
                throw ScriptException("Unable to convert: " + args[0]->ToText() + " to type: Name");
            return Value::Interface(kQuadMenu, menus.QuadMenu(args[0]->NameText()));
        }
        if (type == kMenuManager && SameScriptName(method, L"registerMenuContext")) {
            wanted(1);
            return Value::Bool(menus.RegisterMenuContext(static_cast<uint32_t>(args[0]->to_int())));
        }
        if (type == kMenuManager && SameScriptName(method, L"createActionItem")) {
            wanted(2);
            // The script passes the macro's name first and its category second, the reverse of
            // FindMacro's order.
            const MacroScript* macro = host_.FindMacro(args[1]->to_string(), args[0]->to_string());
            if (!macro)
                return Value::Undefined();
            host_.actionItems_.push_back({macro->name, macro->category});
            // The value holds an index into actionItems_, so the first item made is 0. The list
            // only grows until Clear, which keeps earlier indexes pointing at the same items.
            return Value::Interface(kActionItem, static_cast<int>(host_.actionItems_.size()) - 1);
        }
        if (type == kQuadMenu && SameScriptName(method, L"getMenu")) {
            wanted(1);
            int menu = args[0]->to_int();
            // Scripts number a quad's menus from 1; a number outside the range answers undefined
            // and raises no error.
            if (menu < 1 || menu > MenuManager::kMenusPerQuad)
                return Value::Undefined();
            return Value::Interface(kMenu, target.First(), menu);
        }
        if (type == kMenu && SameScriptName(method, L"addItem")) {
            wanted(2);
            const Value& item = *args[0];
            // The type name is wrapped in std::string so that its characters are compared and not
            // the addresses. The index is checked against the list before it is used below.
            if (std::string(item.ClassName()) != kActionItem ||
                item.First() >= static_cast<int>(host_.actionItems_.size()))
                throw ScriptException("Unable to convert: " + item.ToText() + " to type: MenuItem");
            menus.AddItem(target.First(), target.Second(), host_.actionItems_[item.First()], args[1]->to_int());
            return Value::Ok();
        }
        throw ScriptException("Unknown property: \"" + name + "\" in " + target.ToText());
    }

    // Expects the cursor on the opening quote and leaves it past the closing one.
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
                // Besides n, t and r, an escaped character stands for itself, which is how a quote
                // or a backslash gets into a text.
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
        if (text_.compare(pos_, 2, L"0x") == 0 || text_.compare(pos_, 2, L"0X") == 0) {
            pos_ += 2;
            size_t from = pos_;
            // iswxdigit can depend on the locale, so the second test holds the digits to ASCII, as
            // the conversion below needs.
            while (pos_ < text_.size() && std::iswxdigit(text_[pos_]) && text_[pos_] < 128)
                ++pos_;
            if (pos_ == from)
                Syntax("not a number");
            std::string digits = win::WideToUtf8(text_.substr(from, pos_ - from));
            // The length is tested first, so stoul never sees more than eight digits and cannot
            // overflow. 0x7FFFFFFF is the largest value taken and 0x80000000 is refused; nine
            // digits are refused even with leading zeros.
            if (digits.size() > 8 || std::stoul(digits, nullptr, 16) > 0x7FFFFFFFul)
                Syntax("a number out of range");
            int value = static_cast<int>(std::stoul(digits, nullptr, 16));
            // The sign was passed before the prefix and is applied here, so -0x10 gives -16.
            return Value::Integer(text_[start] == L'-' ? -value : value);
        }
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
        // Digits on one side of the point are enough: "5." and ".5" are numbers, while "-" or "."
        // alone is not.
        if (whole + fraction == 0)
            Syntax("not a number");
        // An exponent makes the number a float even without a point, so 1e3 is a float and 1000 an
        // integer.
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
            // The sign is part of the converted text, so -2147483648 still fits, while 2147483648
            // makes stoi throw out_of_range and ends as a syntax error.
            if (!real)
                return Value::Integer(std::stoi(number));
            return Value::Float(std::stof(number));
        } catch (const std::out_of_range&) {
            Syntax("a number out of range");
        }
    }

    // operand [== operand]
    ValuePtr Expression()
    {
        ValuePtr left = Operand();
        SkipSpace(false);
        // compare accepts a position equal to the text's length, so the end of the text needs no
        // test of its own here. Only one == is read; a second one is left over and makes the
        // statement fail.
        if (text_.compare(pos_, 2, L"==") != 0)
            return left;
        pos_ += 2;
        ValuePtr right = Operand();
        return Value::Bool(left->Equals(*right));
    }

    // Whether another argument of a call follows on this line.
    bool ArgumentFollows()
    {
        if (AtStatementEnd())
            return false;
        wchar_t c = text_[pos_];
        // These characters belong to whatever encloses the call. Stopping at = lets "f == 3" be a
        // comparison. A minus is not among them, so "f -1" calls f with -1.
        if (c == L')' || c == L']' || c == L',' || c == L'=')
            return false;
        return !(NameStart(c) && Keyword(PeekName()));
    }

    // A value, or a call: name or name.method followed by () or by
    // arguments on its line.
    ValuePtr Operand()
    {
        SkipSpace(false);
        if (pos_ >= text_.size())
            Syntax("a value is missing");
        if (!NameStart(text_[pos_]) || Keyword(PeekName()))
            return Primary();
        std::wstring name = Name();
        for (const wchar_t* literal : {L"true", L"on", L"false", L"off", L"ok", L"undefined"})
            if (SameScriptName(name, literal))
                return NamedValue(name);
        std::wstring method;
        if (pos_ + 1 < text_.size() && text_[pos_] == L'.' && NameStart(text_[pos_ + 1])) {
            ++pos_;
            method = Name();
        }
        std::vector<ValuePtr> args;
        SkipSpace(false);
        bool called = false;
        // The two parentheses must touch. With a blank between them they are read as a
        // parenthesised value, which is missing.
        if (text_.compare(pos_, 2, L"()") == 0) {
            pos_ += 2;
            called = true;
        } else {
            while (ArgumentFollows())
                args.push_back(Primary());
            called = !args.empty();
        }
        // Without arguments a name is read as a value, so a script's own function runs only when
        // written with ().
        if (method.empty())
            return called ? Call(name, args) : NamedValue(name);
        ValuePtr target = NamedValue(name);
        if (!called)
            throw ScriptException("Unknown property: \"" + win::WideToUtf8(method) + "\" in " + target->ToText());
        return CallMethod(*target, method, args);
    }

    // A variable, or else one of the host's globals: menuMan, a class.
    ValuePtr NamedValue(const std::wstring& name)
    {
        if (SameScriptName(name, L"true") || SameScriptName(name, L"on"))
            return Value::Bool(true);
        if (SameScriptName(name, L"false") || SameScriptName(name, L"off"))
            return Value::Bool(false);
        if (SameScriptName(name, L"ok"))
            return Value::Ok();
        if (SameScriptName(name, L"undefined"))
            return Value::Undefined();
        ValuePtr value = host_.Variable(name);
        // Variables hide the host's globals of the same name. One that holds undefined cannot be
        // told from one never set, so its name goes on to the globals.
        if (value->GetKind() != Value::Kind::Undefined)
            return value;
        if (SameScriptName(name, L"menuMan"))
            return Value::Interface(kMenuManager);
        if (ClassDesc* desc = GetCOREInterface()->GetClassDirectory().FindClassByName(name))
            return Value::Class(desc->ClassName());
        // An unknown name is no error here; it answers undefined, and only calling it throws.
        return value;
    }

    // Reads one value without taking arguments after it; calls happen only inside brackets or
    // parentheses, where Expression is used again.
    ValuePtr Primary()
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
            Nested nested(*this);
            ++pos_;
            float xyz[3];
            for (int k = 0; k < 3; ++k) {
                // Each coordinate is a whole expression, so [1, (f 2), 3] is allowed. The first
                // two must be followed by a comma and the third by ].
                xyz[k] = Expression()->to_float();
                SkipSpace(false);
                wchar_t want = k < 2 ? L',' : L']';
                if (pos_ >= text_.size() || text_[pos_] != want)
                    Syntax(k < 2 ? "a point's values are split by ," : "a point ends with ]");
                ++pos_;
            }
            return Value::Point({xyz[0], xyz[1], xyz[2]});
        }
        if (c == L'(') {
            Nested nested(*this);
            ++pos_;
            // Line ends are allowed just inside the parentheses, though the expression between
            // them still ends at a line end.
            SkipSpace(true);
            ValuePtr value = Expression();
            SkipSpace(true);
            if (pos_ >= text_.size() || text_[pos_] != L')')
                Syntax("a parenthesis is not closed");
            ++pos_;
            return value;
        }
        if (c == L'#') {
            ++pos_;
            std::wstring name = Name();
            if (name.empty())
                Syntax("a # needs a name");
            return Value::Name(name);
        }
        if (c == L'$')
            return NodeValue();
        if (NameStart(c) && !Keyword(PeekName()))
            return NamedValue(Name());
        Syntax("not a value");
    }

    // $name or $'name': the scene node of that name, or undefined; $ alone:
    // the one selected node, or undefined.
    ValuePtr NodeValue()
    {
        ++pos_;
        std::wstring name;
        if (pos_ < text_.size() && text_[pos_] == L'\'') {
            name = QuotedNodeName();
        } else {
            name = Name();
            if (name.empty()) {
                Interface* core = GetCOREInterface();
                // With no node or several selected there is no single node to mean, so null is
                // passed.
                return Value::Node(core->GetSelNodeCount() == 1 ? core->GetSelNode(0) : nullptr);
            }
        }
        return Value::Node(GetCOREInterface()->GetINodeByName(name));
    }

    // The name of $'...', past its closing quote; a backslash takes the
    // next character as it is, so ' and a backslash can be part of a name.
    std::wstring QuotedNodeName()
    {
        std::wstring name;
        for (++pos_; pos_ < text_.size() && text_[pos_] != L'\''; ++pos_) {
            // The step past the backslash happens inside the test, so the next character is added
            // without being checked as a closing quote: $'it\'s' names it's. A backslash at the
            // very end breaks out to the error below.
            if (text_[pos_] == L'\\' && ++pos_ >= text_.size())
                break;
            name += text_[pos_];
        }
        if (pos_ >= text_.size())
            Syntax("a node's quoted name is not closed");
        ++pos_;
        return name;
    }

    // These names are both written into the interface values and compared in CallMethod, so the
    // two uses must stay the same.
    static constexpr const char* kMenuManager = "MenuManager";
    static constexpr const char* kQuadMenu = "QuadMenu";
    static constexpr const char* kMenu = "Menu";
    static constexpr const char* kActionItem = "MenuItem";

    ScriptHost& host_;
    const std::wstring& text_;
    size_t pos_ = 0;
    // depth_ counts function calls across runs, while nesting_ counts open brackets, blocks and
    // ifs within this run alone.
    int depth_;
    int nesting_ = 0;
};

ScriptHost& ScriptHost::Get()
{
    // One host serves the whole process, so what one script defines is there for the next until
    // Clear is called.
    static ScriptHost host;
    return host;
}

ValuePtr ScriptHost::Variable(const std::wstring& name) const
{
    // Answers undefined for an unknown name, so a caller cannot tell it from a variable that holds
    // undefined.
    for (const auto& [known, value] : variables_)
        if (SameScriptName(known, name))
            return value;
    return Value::Undefined();
}

bool ScriptHost::HasFunction(const std::wstring& name) const
{
    // Looks only at functions defined by scripts; classof and the primitives are not found here.
    for (const auto& [known, body] : functions_)
        if (SameScriptName(known, name))
            return true;
    return false;
}

// The pointer leads into this macro's own list, so it holds only while the macro is neither
// replaced nor cleared.
const std::wstring* MacroScript::Handler(const std::wstring& handler) const
{
    for (const auto& [name, text] : handlers)
        if (SameScriptName(name, handler))
            return &text;
    return nullptr;
}

// The pointer leads into macros_. Defining another macro can move the list's storage, so use it
// before running more script.
const MacroScript* ScriptHost::FindMacro(const std::wstring& category, const std::wstring& name) const
{
    for (const MacroScript& macro : macros_)
        if (SameScriptName(macro.name, name) && SameScriptName(macro.category, category))
            return &macro;
    return nullptr;
}

void ScriptHost::Clear()
{
    // The lists are emptied together because variables can hold action items as indexes into
    // actionItems_.
    macros_.clear();
    actionItems_.clear();
    texts_.clear();
    listener_.clear();
    variables_.clear();
    functions_.clear();
}

bool ExecuteMAXScriptScript(const wchar_t* text, bool quiet)
{
    ScriptHost& host = ScriptHost::Get();
    // A copy that lives through the run, which refers to it; null runs as an empty script and
    // succeeds.
    std::wstring script = text ? text : L"";
    // Recorded before it runs, so scripts that fail are in the list too.
    host.texts_.push_back(script);
    std::string error;
    try {
        ScriptRun(host, script, 0).Statements();
        return true;
    } catch (const SyntaxError& syntax) {
        // Only these two kinds of error are turned into a false answer; an exception of another
        // type passes on to the caller.
        error = "-- Syntax error: at line " + std::to_string(syntax.line) + ", " + syntax.what;
    } catch (const ScriptException& exception) {
        error = std::string("-- ") + exception.what();
    }
    // quiet suppresses only the listener line; the answer is false either way.
    if (!quiet)
        host.listener_.push_back(error);
    return false;
}
