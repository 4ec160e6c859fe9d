/*
 * Checks how string values are read from the registry, by an exact key path and through paths with
 * wildcards. The fixture writes values below the local-machine root through RegistryStore, and the
 * tests read them back through ReadRegistryString and FindRegistryString. ExpandRegistryWildcards
 * is also called directly, to see the candidate paths and their order. The functions may rewrite
 * the key path they are given, so the helpers hand them a copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/engine/RegistryAccess.h"
#include "installer/engine/tests/EngineMachine.h"
#include "platform/win/RegistryStore.h"

namespace {

using win::RegistryRoot;

class RegistryAccess : public EngineMachine {
protected:
    // Creates the key before setting the value. A failed assertion leaves only this helper, not
    // the test that called it.
    void Set(const std::string& key, const std::string& name, const std::string& text,
             win::RegistryType type = win::RegistryType::String)
    {
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        ASSERT_EQ(store.CreateKey(RegistryRoot::LocalMachine, key), win::RegistryStatus::Ok);
        win::RegistryValue value;
        value.name = name;
        value.type = type;
        value.text = text;
        // The same for every type; only a numeric value has a use for it.
        value.number = 7;
        ASSERT_EQ(store.SetValue(RegistryRoot::LocalMachine, key, value), win::RegistryStatus::Ok);
    }
    int Read(const char* key, const char* name, std::string* out, int size = 8192)
    {
        std::string path = key;
        // One byte longer than the size the function is told, and filled with x's so that a
        // missing terminator shows up in the text.
        std::string buffer(static_cast<size_t>(size) + 1, 'x');
        const int result = ReadRegistryString("HKEY_LOCAL_MACHINE", path.data(), name, buffer.data(), size, 0);
        *out = buffer.c_str();
        return result;
    }
    // Looks for the value named V. The buffer starts uninitialised, so it is read only after a
    // success and a failure gives an empty text.
    int Find(const char* key, const char* preferred, std::string* out, const char* root = "HKEY_LOCAL_MACHINE")
    {
        std::string path = key;
        char buffer[8192];
        const int result = FindRegistryString(root, path.data(), "V", buffer, sizeof buffer, preferred, '*');
        *out = result == 0 ? buffer : "";
        return result;
    }
};

}  // namespace

TEST_F(RegistryAccess, PlainReads)
{
    std::string out;
    // Written with forward slashes on purpose: they are accepted, and turned into backslashes in
    // this very array.
    char key[] = "SOFTWARE/Microsoft/Windows/CurrentVersion";
    char buffer[1024];
    EXPECT_EQ(ReadRegistryString("HKEY_LOCAL_MACHINE", key, "ProgramFilesDir", buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(std::string(buffer), (root / "Program Files").string());
    EXPECT_STREQ(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");  // the caller's text changes
    EXPECT_EQ(Read("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", &out), 0);
    char lower[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // The root's name is compared without regard to case. An unknown or null root gives -1, apart
    // from the code for a missing key or value.
    EXPECT_EQ(ReadRegistryString("hkey_local_machine", lower, "ProgramFilesDir", buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(ReadRegistryString("HKEY_NOWHERE", lower, "ProgramFilesDir", buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(ReadRegistryString(nullptr, lower, "ProgramFilesDir", buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(Read("SOFTWARE\\Missing", "ProgramFilesDir", &out), kRegistryNotFound);
    EXPECT_EQ(Read("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "Missing", &out), kRegistryNotFound);
    // Only string values are text; the output is always terminated.
    Set("SOFTWARE\\T", "Number", "", win::RegistryType::Dword);
    // The explicit length keeps the zero byte in the middle; a plain literal would end at a.
    Set("SOFTWARE\\T", "Bytes", std::string("a\0b", 3), win::RegistryType::Binary);
    Set("SOFTWARE\\T", "Expand", "%PATH%;x", win::RegistryType::ExpandString);
    Set("SOFTWARE\\T", "Long", "0123456789");
    EXPECT_EQ(Read("SOFTWARE\\T", "Number", &out), kRegistryInvalidData);
    EXPECT_EQ(Read("SOFTWARE\\T", "Bytes", &out), kRegistryInvalidData);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Read("SOFTWARE\\T", "Expand", &out), 0);
    EXPECT_EQ(out, "%PATH%;x");
    // Ten characters need eleven bytes. With ten the read reports more data and leaves an empty
    // text, not a cut one.
    EXPECT_EQ(Read("SOFTWARE\\T", "Long", &out, 11), 0);
    EXPECT_EQ(out, "0123456789");
    EXPECT_EQ(Read("SOFTWARE\\T", "Long", &out, 10), kRegistryMoreData);
    EXPECT_EQ(out, "");
}

TEST_F(RegistryAccess, WildcardsAndThePreferredKey)
{
    // Each value holds the name of its own subkey, so the text found tells which candidate was
    // taken.
    for (const char* sub : {"X", "Y", "Z"})
        Set(std::string("SOFTWARE\\A\\") + sub + "\\B", "V", sub);
    std::string out;
    EXPECT_EQ(Find("SOFTWARE\\A\\*\\B", nullptr, &out), 0);
    EXPECT_EQ(out, "Z");  // the subkey enumerated last is tried first
    EXPECT_EQ(Find("SOFTWARE/A/*/B", nullptr, &out), 0);
    EXPECT_EQ(out, "Z");
    EXPECT_EQ(Find("software\\a\\*\\b", nullptr, &out, "hkey_local_machine"), 0);
    Set("SOFTWARE\\Preferred", "V", "P");
    // The preferred key wins over the wildcard matches, and a missing one falls back to them.
    EXPECT_EQ(Find("SOFTWARE\\A\\*\\B", "SOFTWARE\\Preferred", &out), 0);
    EXPECT_EQ(out, "P");
    EXPECT_EQ(Find("SOFTWARE\\A\\*\\B", "SOFTWARE\\NoSuchKey", &out), 0);
    EXPECT_EQ(out, "Z");
    // When nothing matches, the result depends on the preferred key: -1 without one, the not-found
    // code when one was given and is missing too.
    EXPECT_EQ(Find("SOFTWARE\\Missing\\*\\B", nullptr, &out), -1);
    EXPECT_EQ(Find("SOFTWARE\\Missing\\*\\B", "SOFTWARE\\NoSuchKey", &out), kRegistryNotFound);
    EXPECT_EQ(Find("SOFTWARE\\A\\*\\B", nullptr, &out, "HKEY_NOWHERE"), -1);
    // The order of the candidates: Z, X, Y.
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    RegistryPathList list(100);
    RegistryPathEntry start{"SOFTWARE\\A\\*\\B", 0};
    list.Append(start);
    // Works on the list itself: it goes in with the one pattern and comes out with three concrete
    // paths, the pattern no longer among them.
    ExpandRegistryWildcards(store, RegistryRoot::LocalMachine, list, '*');
    std::vector<std::string> paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.push_back(list.At(i)->path);
    EXPECT_EQ(paths, (std::vector<std::string>{"SOFTWARE\\A\\Z\\B", "SOFTWARE\\A\\X\\B", "SOFTWARE\\A\\Y\\B"}));
}

TEST_F(RegistryAccess, TwoWildcardsExpandBothLevels)
{
    Set("SOFTWARE\\H\\P\\Q\\one", "V", "P-one");
    // Has no value V. The key still appears among the expanded paths, since expansion looks at
    // keys only, but the search must pass over it.
    Set("SOFTWARE\\H\\R\\Q\\two", "W", "not this value");
    Set("SOFTWARE\\H\\R\\Q\\three", "V", "R-three");
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    RegistryPathList list(100);
    RegistryPathEntry start{"SOFTWARE\\H\\*\\Q\\*", 0};
    list.Append(start);
    ExpandRegistryWildcards(store, RegistryRoot::LocalMachine, list, '*');
    std::vector<std::string> paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.push_back(list.At(i)->path);
    // Sorted because this test fixes which paths are found, not their order; for the same reason
    // either value is accepted below.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"SOFTWARE\\H\\P\\Q\\one", "SOFTWARE\\H\\R\\Q\\three",
                                               "SOFTWARE\\H\\R\\Q\\two"}));
    std::string out;
    EXPECT_EQ(Find("SOFTWARE\\H\\*\\Q\\*", nullptr, &out), 0);
    EXPECT_TRUE(out == "P-one" || out == "R-three") << out;
}
