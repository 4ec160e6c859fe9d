/*
 * Checks the shipped installation description against two outside witnesses: xmllint for what the
 * XML holds, and the packed payload for the files it names.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "installer/engine/Installer.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/tests/Xmllint.h"

namespace {

// The key an item has in the payload is its alias if it has one, else its path without separators,
// so a/b\c becomes abc.
std::string KeyOfItem(const PXML& x, int item)
{
    if (const char* alias = x.GetAttribute(item, "Alias"))
        return alias;
    std::string key;
    for (const char* p = x.At(item)->value; *p; ++p) {
        if (*p != '/' && *p != '\\')
            key += *p;
    }
    return key;
}

TEST(ShippedDescription, IsWellFormedAndReadWhole)
{
    EXPECT_EQ(Xmllint(std::string("--noout ") + ShellQuote(INSTALL_XML)).status, 0);
    PXML x;
    ASSERT_EQ(x.LoadFile(INSTALL_XML), 0);
    // Every element becomes one item of the reader, so the two counts agree only when nothing was
    // skipped.
    EXPECT_EQ(std::to_string(x.Count()), XPathString(INSTALL_XML, "count(//*)"));
    EXPECT_EQ(XPathString(INSTALL_XML, "count(//FileSet[@Name])"), "7");
    EXPECT_EQ(XPathString(INSTALL_XML, "count(/QuorvexInstallation/Dialogs/InstallationDialog/SubDialogs/*)"), "12");
}

TEST(ShippedDescription, EveryKeyItNamesIsInThePayload)
{
    PXML x;
    ASSERT_EQ(x.LoadFile(INSTALL_XML), 0);
    Installer engine;
    ASSERT_EQ(engine.OpenPayload(SETUP_PROGRAM ".bin", 0, 0), 0);
    std::set<std::string> carried;
    const PList<COMPFILEINFO>& directory = engine.PayloadDirectory();
    for (int i = 0; i < directory.Count(); ++i)
        carried.insert(directory[i].header.key);
    int items = 0;
    for (int i = x.FindNext("FN", -1); i != -1; i = x.FindNext("FN", i), ++items) {
        const std::string key = KeyOfItem(x, i);
        // An item marked OkIfMissing may be absent from the payload.
        if (x.GetAttribute(i, "OkIfMissing") == nullptr) {
            EXPECT_TRUE(carried.count(key)) << key;
        }
    }
    // A search that found nothing would otherwise pass.
    EXPECT_EQ(items, 25);
    for (const char* picture : {"WelcomeLImg", "Header", "ProgressImg", "LicenseText"})
        EXPECT_TRUE(carried.count(picture)) << picture;
}

}  // namespace
