/*
 * Keeps registry keys and values in memory and converts them to and from a line-based text. Keys
 * live in a map ordered by folded path, and each key's values in a vector sorted by folded name,
 * so lookups are binary searches and output has a fixed order. Parse splits the text into lines,
 * undoes the escapes and inserts through the same ordering that Serialize later walks. Every
 * insertion must keep that ordering, since finding values, detecting subkeys and listing them rely
 * on it.
 */
#include "platform/win/RegistryHive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace win {

namespace {

// Folds A to Z only and ignores the locale, so the bytes of UTF-8 sequences stay as they are.
char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = FoldChar(c);
    return folded;
}

// Orders names as their folded forms would, without making them.
bool FoldedLess(const RegistryValue& a, const RegistryValue& b)
{
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        return static_cast<unsigned char>(FoldChar(x)) < static_cast<unsigned char>(FoldChar(y));
    });
}

// Needs values sorted by FoldedLess. The search yields the first name not less than the wanted
// one, which may be a different name, hence the equality check before it is returned.
std::vector<RegistryValue>::const_iterator FindByName(const std::vector<RegistryValue>& values, std::string_view name)
{
    RegistryValue probe;
    probe.name = name;
    auto it = std::lower_bound(values.begin(), values.end(), probe, FoldedLess);
    return it != values.end() && EqualsIgnoringAsciiCase(it->name, name) ? it : values.end();
}

const char* TypeName(RegistryType type)
{
    switch (type) {
    case RegistryType::String: return "SZ";
    case RegistryType::ExpandString: return "EXPAND_SZ";
    case RegistryType::Dword: return "DWORD";
    case RegistryType::Binary: return "BINARY";
    }
    return "SZ";
}

// Type names match exactly, case included: "DWORD" is known, "dword" is not.
std::optional<RegistryType> TypeByName(std::string_view name)
{
    for (RegistryType type : {RegistryType::String, RegistryType::ExpandString, RegistryType::Dword, RegistryType::Binary})
        if (name == TypeName(type))
            return type;
    return std::nullopt;
}

// Names and texts may hold any byte; tabs, line ends, other control bytes and
// the backslash are escaped, so a value is always one line.
std::string Escape(std::string_view text)
{
    // Text without special bytes, the common case, is copied whole.
    if (std::none_of(text.begin(), text.end(), [](unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; }))
        return std::string(text);
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F) {
            // Room for the backslash, the x, two digits and the terminator: byte 0x1b becomes
            // \x1b.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reverses Escape and returns nothing for an unknown or cut-off escape, so damaged text is
// reported instead of being taken literally.
std::optional<std::string> Unescape(std::string_view text)
{
    if (text.find('\\') == std::string_view::npos)
        return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps to the character after the backslash; a backslash at the very end has none.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        // NameField writes this escape for a value whose name is a single @.
        case '@': out += '@'; break;
        case 'x': {
            // Here i stands on the x, and both digits must lie inside the text. In a lone \x1b of
            // size 4, i is 1 and the last digit is at 3, so it passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own increment then moves on to the next character.
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

// "@" is the default value; a value really named "@" is written "\@".
std::string NameField(const std::string& name) { return name.empty() ? "@" : name == "@" ? "\\@" : Escape(name); }

// Writes the data in the form ParseData reads back for the same type. Number 255 becomes
// 0x000000ff, and the binary bytes 0x0a 0xff become 0aff.
std::string DataField(const RegistryValue& value)
{
    switch (value.type) {
    case RegistryType::Dword: {
        // Ten characters and the terminator; the fixed width is what ParseData demands.
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08x", value.number);
        return hex;
    }
    case RegistryType::Binary: {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes from 0x80 up.
        for (unsigned char c : value.text) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex;
    }
    default: return Escape(value.text);
    }
}

// Reads value->type to choose the format, so the caller must set it first. On failure a binary
// value may hold the bytes decoded so far, and the caller should discard it.
bool ParseData(std::string_view field, RegistryValue* value)
{
    switch (value->type) {
    case RegistryType::Dword: {
        // Exactly eight digits are required after the prefix, so the number below cannot overflow
        // 32 bits.
        if (field.size() != 10 || field.substr(0, 2) != "0x")
            return false;
        uint32_t number = 0;
        for (char c : field.substr(2)) {
            int digit = HexDigit(c);
            if (digit < 0)
                return false;
            number = number * 16 + static_cast<uint32_t>(digit);
        }
        value->number = number;
        return true;
    }
    case RegistryType::Binary: {
        // Each byte takes two digits, so an odd length is malformed; an empty field is valid and
        // gives empty data.
        if (field.size() % 2 != 0)
            return false;
        value->text.clear();
        for (size_t i = 0; i < field.size(); i += 2) {
            int high = HexDigit(field[i]), low = HexDigit(field[i + 1]);
            if (high < 0 || low < 0)
                return false;
            value->text += static_cast<char>(high * 16 + low);
        }
        return true;
    }
    default: {
        auto text = Unescape(field);
        if (!text)
            return false;
        value->text = *text;
        return true;
    }
    }
}

// Keeps empty fields, giving one field more than there are tabs: a name, a tab, SZ and a final tab
// make three fields, the last an empty text. The views point into line and live no longer than its
// text.
std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::string LineError(int lineNumber, const char* what) { return "line " + std::to_string(lineNumber) + ": " + what; }

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes b's length on trust and would
    // otherwise read past its end.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldChar(x) == FoldChar(y);
           });
}

bool RegistryHive::IsValidKeyPath(std::string_view path)
{
    // A separator at either end, or two in a row, would mean an empty key name.
    if (path.empty() || path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos)
        return false;
    // A ']' would end the section header early, and control bytes could break the line or clash
    // with the 0x01 that FoldPath uses. Bytes from 0x80 up pass, so UTF-8 names are allowed.
    return std::none_of(path.begin(), path.end(), [](char c) {
        return c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// '\' folds to 0x01 so that a key's subkeys sort right after it, before any
// sibling whose name merely begins with the key's name.
std::string RegistryHive::FoldPath(std::string_view path)
{
    // Each byte is replaced by exactly one byte, so a folded path is as long as the original;
    // Subkeys relies on this to cut names out of the unfolded path.
    std::string folded = FoldName(path);
    std::replace(folded.begin(), folded.end(), '\\', '\x01');
    return folded;
}

// Reads one line at a time: a section header selects the current key, and each line after it adds
// a value to that key. The first malformed line ends parsing with its number in *error; *error is
// left alone on success.
std::optional<RegistryHive> RegistryHive::Parse(std::string_view text, std::string* error)
{
    RegistryHive hive;
    // Points into a map node, which stays in place while other keys are inserted.
    Key* current = nullptr;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Serialize ends each line with a line end, so a missing one suggests text that was cut
        // short.
        if (end == std::string_view::npos) {
            *error = LineError(lineNumber + 1, "the hive does not end with a line end");
            return std::nullopt;
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.front() == '[') {
            std::string_view path = line.substr(1, line.size() - 1);
            if (path.empty() || path.back() != ']' || !IsValidKeyPath(path.substr(0, path.size() - 1))) {
                *error = LineError(lineNumber, "not a key section");
                return std::nullopt;
            }
            path.remove_suffix(1);
            // CreateKey also makes missing parents, so a parent's section must come before those
            // of its subkeys: [A\B] followed by [A] is refused here. Serialize writes them in the
            // accepted order.
            if (hive.HasKey(path)) {
                *error = LineError(lineNumber, "a key named twice");
                return std::nullopt;
            }
            hive.CreateKey(path);
            current = hive.FindKey(path);
            continue;
        }
        std::vector<std::string_view> fields = SplitTabs(line);
        // A blank line splits into one empty field and is refused too.
        if (current == nullptr || fields.size() != 3) {
            *error = LineError(lineNumber, current == nullptr ? "a value outside any key" : "not name, type and data");
            return std::nullopt;
        }
        RegistryValue value;
        auto type = TypeByName(fields[1]);
        // An unescaped @ stands for the default value, whose name is empty. An empty name field is
        // refused below, which leaves a single spelling for it.
        auto name = fields[0] == "@" ? std::optional<std::string>("") : Unescape(fields[0]);
        if (!type || !name || (fields[0] != "@" && name->empty())) {
            *error = LineError(lineNumber, !type ? "an unknown value type" : "a malformed value name");
            return std::nullopt;
        }
        value.name = *name;
        value.type = *type;
        if (!ParseData(fields[2], &value)) {
            *error = LineError(lineNumber, "malformed value data");
            return std::nullopt;
        }
        auto& values = current->values;
        // Finds the sorted place, so value lines may come in any order; a name equal but for case
        // would be found at this same place.
        auto at = std::lower_bound(values.begin(), values.end(), value, FoldedLess);
        if (at != values.end() && EqualsIgnoringAsciiCase(at->name, value.name)) {
            *error = LineError(lineNumber, "a value named twice");
            return std::nullopt;
        }
        values.insert(at, std::move(value));
    }
    return hive;
}

std::string RegistryHive::Serialize() const
{
    std::string out;
    // The folded form serves only for order; the path written out keeps its own case.
    for (const auto& [folded, key] : keys) {
        out += '[' + key.path + "]\n";
        for (const RegistryValue& value : key.values) {
            out += NameField(value.name);
            out += '\t';
            out += TypeName(value.type);
            out += '\t';
            out += DataField(value);
            out += '\n';
        }
    }
    return out;
}

RegistryHive::Key* RegistryHive::FindKey(std::string_view path)
{
    auto it = keys.find(FoldPath(path));
    return it == keys.end() ? nullptr : &it->second;
}

const RegistryHive::Key* RegistryHive::FindKey(std::string_view path) const
{
    auto it = keys.find(FoldPath(path));
    return it == keys.end() ? nullptr : &it->second;
}

bool RegistryHive::HasKey(std::string_view path) const { return FindKey(path) != nullptr; }

// Walks the path from the top and adds each missing level. For "A\B" the first round ends at index
// 1 and makes "A"; the second finds no further separator and makes "A\B". Existing keys keep their
// case and values, and an existing path still returns true.
bool RegistryHive::CreateKey(std::string_view path)
{
    if (!IsValidKeyPath(path))
        return false;
    for (size_t end = 0; end != std::string_view::npos;) {
        end = path.find('\\', end + 1);
        std::string_view prefix = path.substr(0, end);
        std::string folded = FoldPath(prefix);
        if (keys.find(folded) == keys.end())
            keys.emplace(folded, Key{std::string(prefix), {}});
    }
    return true;
}

RegistryHive::DeleteResult RegistryHive::DeleteKey(std::string_view path)
{
    auto it = keys.find(FoldPath(path));
    if (it == keys.end())
        return DeleteResult::NotFound;
    // The 0x01 separator sorts before every byte a valid name can hold, so if the key has any
    // subkey, the next map entry is one. Checking that single entry is enough.
    auto next = std::next(it);
    if (next != keys.end() && next->first.compare(0, it->first.size() + 1, it->first + '\x01') == 0)
        return DeleteResult::HasSubkeys;
    keys.erase(it);
    return DeleteResult::Deleted;
}

std::vector<std::string> RegistryHive::Subkeys(std::string_view path) const
{
    std::vector<std::string> names;
    // An empty path gives an empty prefix, which lists the top-level keys. Otherwise the separator
    // belongs to the prefix, so the key itself and siblings with longer names are left out.
    std::string prefix = path.empty() ? std::string() : FoldPath(path) + '\x01';
    for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // Cuts the parent and separator off the path that kept its case: with "SOFTWARE" the
        // prefix is 9 long, and "SOFTWARE\Acme" leaves "Acme".
        std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
        // A separator in the rest marks a deeper descendant, which is not listed.
        if (rest.find('\\') == std::string_view::npos)
            names.emplace_back(rest);
    }
    return names;
}

// The pointer leads into the hive itself, so it is good only until the key is deleted or the hive
// goes away.
const std::vector<RegistryValue>* RegistryHive::Values(std::string_view path) const
{
    const Key* key = FindKey(path);
    return key == nullptr ? nullptr : &key->values;
}

// Returns null for both a missing key and a missing value. The pointer may dangle once this key's
// values are changed.
const RegistryValue* RegistryHive::FindValue(std::string_view path, std::string_view name) const
{
    const Key* key = FindKey(path);
    if (key == nullptr)
        return nullptr;
    auto it = FindByName(key->values, name);
    return it == key->values.end() ? nullptr : &*it;
}

bool RegistryHive::SetValue(std::string_view path, const RegistryValue& value)
{
    Key* key = FindKey(path);
    if (key == nullptr)
        return false;
    auto& values = key->values;
    // One search serves both cases: it finds the value to overwrite or the place where a new one
    // keeps the vector sorted.
    auto it = std::lower_bound(values.begin(), values.end(), value, FoldedLess);
    if (it != values.end() && EqualsIgnoringAsciiCase(it->name, value.name)) {
        std::string keptName = it->name;  // a rewrite keeps the name's first case, as Windows does
        *it = value;
        it->name = keptName;
    } else
        values.insert(it, value);
    return true;
}

// False covers both a missing key and a missing value; removing the last value leaves the key in
// place.
bool RegistryHive::DeleteValue(std::string_view path, std::string_view name)
{
    Key* key = FindKey(path);
    if (key == nullptr)
        return false;
    auto it = FindByName(key->values, name);
    if (it == key->values.end())
        return false;
    key->values.erase(it);
    return true;
}

}  // namespace win
