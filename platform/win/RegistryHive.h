#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

enum class RegistryType { String, ExpandString, Dword, Binary };

// One value: the name ("" is the key's default value) and its data. String
// types hold UTF-8 text without a terminator, Dword its number, Binary bytes.
struct RegistryValue {
    std::string name;
    RegistryType type = RegistryType::String;
    std::string text;  // String, ExpandString and Binary
    uint32_t number = 0;  // Dword
};

// The keys and values under one registry root, as text: a section
// "[key path]" per key (kept when empty), then one line
// "name<TAB>type<TAB>escaped data" per value, "@" naming the default value.
// Names match ASCII case-insensitively and keep the case they were made with;
// keys and values are written in sorted order, so that the same content
// always gives the same bytes. Key paths use '\' between names.
class RegistryHive {
public:
    // Parses hive text; on a malformed line returns nothing and says which.
    static std::optional<RegistryHive> Parse(std::string_view text, std::string* error);
    std::string Serialize() const;

    bool HasKey(std::string_view path) const;
    // Makes the key and any missing parent; false for an invalid path.
    bool CreateKey(std::string_view path);
    // Removes a key that has no subkeys; false when absent or it has some.
    enum class DeleteResult { Deleted, NotFound, HasSubkeys };
    DeleteResult DeleteKey(std::string_view path);

    // Names of the direct subkeys in hive order; empty when the key is absent.
    std::vector<std::string> Subkeys(std::string_view path) const;
    // Values of a key in hive order, or null when the key is absent.
    const std::vector<RegistryValue>* Values(std::string_view path) const;
    const RegistryValue* FindValue(std::string_view path, std::string_view name) const;
    // Sets a value of an existing key; false when the key is absent.
    bool SetValue(std::string_view path, const RegistryValue& value);
    bool DeleteValue(std::string_view path, std::string_view name);

    size_t KeyCount() const { return keys.size(); }

    // A key name may not be empty nor hold '\', ']' or a control character.
    static bool IsValidKeyPath(std::string_view path);

private:
    struct Key {
        std::string path;  // as made, with its case
        std::vector<RegistryValue> values;  // sorted by folded name
    };
    static std::string FoldPath(std::string_view path);
    Key* FindKey(std::string_view path);
    const Key* FindKey(std::string_view path) const;

    std::map<std::string, Key> keys;  // by folded path, children right after their parent
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace win
