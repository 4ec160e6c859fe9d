/*
 * Turns a tab-separated manifest into records held in memory. ReadManifest takes each line through
 * splitting, loading of the source's bytes and AcceptRecord, and stops at the first line that
 * fails. Records accepted before that line stay in the caller's vector, so its contents are
 * complete only when true comes back.
 */
#include "tools/installer_pack/Manifest.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes)
{
    // The error_code overload turns a missing path into a plain false instead of an exception; a
    // folder is refused here as well.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool SplitLine(const std::string& line, std::string fields[3])
{
    std::istringstream in(line);
    for (int i = 0; i < 3; ++i) {
        if (!std::getline(in, fields[i], '\t'))
            return false;
    }
    std::string rest;
    // A fourth field fails the line: k<TAB>n<TAB>s<TAB>x leaves x for rest. The name may be empty,
    // the key and the source may not.
    return !std::getline(in, rest) && !fields[0].empty() && !fields[2].empty();
}

}  // namespace

bool AcceptRecord(const std::vector<PackRecord>& records, const PackRecord& record, std::string* error)
{
    if (record.name.size() > kMaxNameLength)
        *error = "file name over " + std::to_string(kMaxNameLength) + " bytes: " + record.name;
    else if (record.key.size() > kMaxKeyLength)
        *error = "key over " + std::to_string(kMaxKeyLength) + " bytes: " + record.key;
    else if (record.content.size() > UINT32_MAX)
        *error = "file over 4 GiB: " + record.name;
    else {
        // Only keys must differ; two records may share a name.
        for (const PackRecord& earlier : records) {
            if (earlier.key == record.key) {
                *error = "key given twice: " + record.key;
                return false;
            }
        }
        return true;
    }
    return false;
}

bool ReadManifest(const std::string& path, std::vector<PackRecord>* records, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the manifest " + path;
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string line;
    // Skipped lines are counted too, so a message gives the line's real place in the manifest.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string fields[3];
        if (!SplitLine(line, fields)) {
            *error = path + ":" + std::to_string(number) + ": not \"key<TAB>name<TAB>source\"";
            return false;
        }
        PackRecord record{fields[0], fields[1], {}};
        // With the manifest packs/list.txt the source a.bin becomes packs/a.bin; an absolute
        // source replaces the folder.
        const std::filesystem::path source = folder / fields[2];
        if (!ReadWholeFile(source, &record.content)) {
            *error = path + ":" + std::to_string(number) + ": missing source " + source.string();
            return false;
        }
        if (!AcceptRecord(*records, record, error))
            return false;
        records->push_back(std::move(record));
    }
    return true;
}
