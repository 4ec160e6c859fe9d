/*
 * Saves files into a single backup and puts them back. The layout is the header with its
 * terminator, then per file a two-byte name length, the name with its terminator, an eight-byte
 * size, a four-byte check sum and the contents, and last an end marker. Writing goes openWrite,
 * addFile for each file, close; reading goes openRead, then list or restore, then close, with mode
 * refusing calls out of order. Both readers walk the entries through StartEntries, ReadEntryHead
 * and ContentFits. The stored check sum decides whether restore may overwrite a file that exists.
 */
#include "installer/engine/BackupFile.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/ReplaceFile.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

// Must stay a multiple of 4: FileCheckSum folds blocks of this size, and AddCheckSum needs whole
// words in all but the last.
constexpr size_t kChunk = 32768;
constexpr const char* kWhere = "BackupFile::addFile";

// Counts the terminator, which is stored too, so this is also the offset of the first entry.
size_t HeaderLength() { return std::strlen(BackupFile::kHeader) + 1; }

bool WriteAll(FILE* f, const void* bytes, size_t n) { return std::fwrite(bytes, 1, n, f) == n; }
bool ReadAll(FILE* f, void* bytes, size_t n) { return std::fread(bytes, 1, n, f) == n; }

void PutLe(unsigned char* out, uint64_t value, int n)
{
    // Lowest byte first on any host: 258 in two bytes becomes 2, 1.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint64_t GetLe(const unsigned char* in, int n)
{
    uint64_t value = 0;
    // Goes from the highest byte down, the reverse of PutLe: 2, 1 gives 1 * 256 + 2 = 258. At most
    // eight bytes fit the result.
    for (int i = n - 1; i >= 0; --i)
        value = value << 8 | in[i];
    return value;
}

// A regular file's size, -1 when there is none.
int64_t RegularFileSize(const char* path)
{
    struct stat st;
    if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

void Detail(InstallerUI* ui, const char* prefix, const char* name, size_t capacity)
{
    if (ui == nullptr)
        return;
    // The capacity covers prefix and name together; what goes beyond it is cut from the end of the
    // name.
    std::string text = std::string(prefix) + name;
    if (text.size() > capacity)
        text.resize(capacity);
    ui->AddDetailLine(nullptr, nullptr, text.c_str(), 0, 0);
}

}  // namespace

uint32_t AddCheckSum(uint32_t sum, const void* block, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(block);
    size_t i = 0;
    // The bytes 1 2 3 4 5 from a sum of 0 give 0x04030201, then 0x04030204 once the 5 is folded
    // into the low byte. Passed as blocks of 3 and 2 they would all land in the low byte and give
    // 1, which is why only the last block may be uneven.
    for (; i + 4 <= n; i += 4)
        sum ^= static_cast<uint32_t>(GetLe(p + i, 4));
    for (; i < n; ++i)
        sum ^= p[i];
    return sum;
}

uint32_t FileCheckSum(const char* path)
{
    FILE* f = path != nullptr ? OpenFileUtf8(path, "rb") : nullptr;
    if (f == nullptr)
        return 0;
    uint32_t sum = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        // Seeding with the size sets apart files that differ only by trailing zero bytes. For the
        // five bytes 1 2 3 4 5 the result is 5 ^ 0x04030204 = 0x04030201.
        sum = static_cast<uint32_t>(std::ftell(f));
        std::rewind(f);
    }
    std::vector<unsigned char> block(kChunk);
    size_t n;
    while ((n = std::fread(block.data(), 1, kChunk, f)) > 0) {
        sum = AddCheckSum(sum, block.data(), n);
        // A short block is the last one; folding another after it would break the word alignment.
        if (n < kChunk)
            break;
    }
    std::fclose(f);
    return sum;
}

bool IsBackupFile(const char* path)
{
    FILE* f = path != nullptr ? OpenFileUtf8(path, "rb") : nullptr;
    if (f == nullptr)
        return false;
    const size_t length = std::strlen(BackupFile::kHeader);
    // The header without its terminator has to fit in these 64 bytes, so a longer kHeader needs a
    // larger buffer.
    char line[64] = {};
    const bool match = std::fread(line, 1, length, f) == length && std::memcmp(line, BackupFile::kHeader, length) == 0;
    std::fclose(f);
    return match;
}

int BackupFile::openWrite(const char* path)
{
    if (mode != 0)
        return -1;
    // The mode is set before the open is tried. After a failure the object stays in write mode
    // with error set, so addFile refuses and close returns -1.
    mode = 2;
    stream = path != nullptr ? OpenFileUtf8(path, "wb") : nullptr;
    if (stream == nullptr || !WriteAll(stream, kHeader, HeaderLength()) || std::fflush(stream) != 0) {
        error = 1;
        return -1;
    }
    return 0;
}

ErrorResult BackupFile::addFile(const char* name, int capacity, uint32_t checkSum, bool checkSumGiven)
{
    ErrorResult result;
    if (mode != 2) {
        ErrorResult::Create(result, kWhere, -1, "Not in write mode");
        return result;
    }
    if (error != 0 || stream == nullptr) {
        ErrorResult::Create(result, kWhere, -1, "There is a previous error");
        return result;
    }
    if (name == nullptr || capacity <= 0) {
        ErrorResult::Create(result, kWhere, -1, "Error writing file name");
        return result;
    }
    if (IsBackupFile(name))
        return result;
    // Counts the terminator, as the entry does. A length of 1 is what the end marker uses, so an
    // empty name is refused; the longest accepted is 1559, a name of 1558 characters.
    const size_t nameLength = strnlen(name, static_cast<size_t>(capacity)) + 1;
    // The reader takes names below its capacity only; a longer one would
    // end every restore at this entry.
    if (nameLength < 2 || nameLength >= static_cast<size_t>(kNameCapacity)) {
        ErrorResult::Create(result, kWhere, -1, "File name too long");
        return result;
    }
    const long start = std::ftell(stream);
    // Going back to the start of the entry lets the end marker from close overwrite the unfinished
    // part, so readers stop after the last whole entry. The error stays set: later adds are
    // refused and close reports the backup as incomplete.
    auto fail = [&](const char* format, auto... args) {
        error = 1;
        std::clearerr(stream);
        std::fseek(stream, start, SEEK_SET);
        if constexpr (sizeof...(args) == 0)
            ErrorResult::Create(result, kWhere, -1, "%s", format);
        else
            ErrorResult::Create(result, kWhere, -1, format, args...);
        return result;
    };
    unsigned char field[8];
    PutLe(field, nameLength, 2);
    // The copy supplies the terminator even when the name fills its capacity without one.
    std::string stored(name, nameLength - 1);
    if (!WriteAll(stream, field, 2) || !WriteAll(stream, stored.c_str(), nameLength))
        return fail("Error writing file name");
    const int64_t size = RegularFileSize(name);
    // For a missing or irregular file this stores -1 for the moment; the open step below then
    // fails and the entry is taken back.
    PutLe(field, static_cast<uint64_t>(size), 8);
    if (!WriteAll(stream, field, 8))
        return fail("Error writing file size");
    // A sum given by the caller is stored as it is. It matters at restore time, when an existing
    // file is overwritten only if its current sum equals this one.
    if (!checkSumGiven)
        checkSum = FileCheckSum(name);
    PutLe(field, checkSum, 4);
    if (!WriteAll(stream, field, 4))
        return fail("Error writing check sum");
    if (size != 0) {
        FILE* in = size > 0 ? OpenFileUtf8(name, "rb") : nullptr;
        if (in == nullptr)
            return fail("Error opening file");
        std::vector<unsigned char> block(kChunk);
        int64_t read = 0, written = 0;
        bool readError = false;
        while (read < size) {
            // Takes no more than the size already stored, even if the file has grown since. 70000
            // bytes are copied as 32768, 32768 and 4464; a file that has shrunk ends the loop
            // early and fails the comparison below.
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - read, kChunk));
            const size_t got = std::fread(block.data(), 1, want, in);
            read += static_cast<int64_t>(got);
            written += static_cast<int64_t>(std::fwrite(block.data(), 1, got, stream));
            if (got < want) {
                readError = std::ferror(in) != 0;
                break;
            }
        }
        std::fclose(in);
        if (readError)
            return fail("Error copying stream (%i)", -1);
        // Flushing brings out write errors still hidden in the buffer while the entry can be taken
        // back.
        if (std::fflush(stream) != 0 || std::ferror(stream))
            return fail("Error copying stream (%i)", -1);
        if (read != size || written != size)
            return fail("Copy stream mismatch: wanted %i bytes, read %i, written %i", static_cast<int>(size),
                        static_cast<int>(read), static_cast<int>(written));
    } else if (std::fflush(stream) != 0) {
        return fail("Error writing check sum");
    }
    return result;
}

int BackupFile::close()
{
    int result = 0;
    if (mode == 2 && stream != nullptr) {
        // A name length of 1 and an empty name's terminator, which ReadEntryHead reports as the
        // end. It is written even after an earlier error, so the whole entries before it can still
        // be read.
        const unsigned char marker[3] = {1, 0, 0};
        if (!WriteAll(stream, marker, 3))
            result = -1;
        if (error != 0)
            result = -1;
    } else if (mode == 2) {
        result = -1;
    }
    // Closing flushes what is buffered, so a full disk may show only here.
    if (stream != nullptr && std::fclose(stream) != 0)
        result = -1;
    stream = nullptr;
    // The object can be opened again afterwards. The failure count and entry names are not reset
    // and keep adding up over several restores.
    mode = 0;
    error = 0;
    return result;
}

int BackupFile::openRead(const char* path)
{
    if (mode != 0)
        return -1;
    mode = 1;
    stream = path != nullptr ? OpenFileUtf8(path, "rb") : nullptr;
    // A file that cannot be opened resets the mode, so another openRead may follow at once. After
    // a wrong header the stream stays open, and close has to come first.
    if (stream == nullptr) {
        mode = 0;
        return -1;
    }
    std::vector<char> header(HeaderLength());
    if (!ReadAll(stream, header.data(), header.size()) || std::memcmp(header.data(), kHeader, header.size()) != 0)
        return -1;
    return 0;
}

// Returns 0 when the file is replaced, 1 when only the target failed and the stream stands at the
// next entry, and -1 when the backup cannot be read further.
int BackupFile::RestoreContent(const char* name, int64_t size)
{
    // Set once all the contents have been read and written, so a later failure to replace the
    // target still leaves the stream at the next entry.
    bool copied = false;
    const int result = ReplaceFileContents(HostPath(name).c_str(), "wb", [&](FILE* out) {
        std::vector<unsigned char> block(kChunk);
        int64_t left = size;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, kChunk));
            if (!ReadAll(stream, block.data(), want))
                return false;
            if (!WriteAll(out, block.data(), want))
                return false;
            left -= static_cast<int64_t>(want);
        }
        copied = true;
        return true;
    });
    if (result == 0)
        return 0;
    // Keep the stream at the next entry when only the target failed.
    if (!copied && result == -1)
        return std::fseek(stream, static_cast<long>(size), SEEK_CUR) == 0 ? 1 : -1;
    return copied ? 1 : -1;
}

int64_t BackupFile::StartEntries()
{
    // Seeking to the first entry each time lets list and restore run in either order, or
    // repeatedly, on one open backup.
    if (std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    const int64_t total = std::ftell(stream);
    if (total < 0 || std::fseek(stream, static_cast<long>(HeaderLength()), SEEK_SET) != 0)
        return -1;
    return total;
}

int BackupFile::ReadEntryHead(char* name, int64_t* size, uint32_t* checkSum)
{
    unsigned char field[8];
    if (!ReadAll(stream, field, 2))
        return -1;
    const size_t length = static_cast<size_t>(GetLe(field, 2));
    // The bound keeps the name within the caller's kNameCapacity bytes, and the zero at its end
    // lets it be used as a C string.
    if (length == 0 || length >= static_cast<size_t>(kNameCapacity) || !ReadAll(stream, name, length) ||
        name[length - 1] != 0)
        return -1;
    // The end marker has no size or check sum, so both are left as they were.
    if (length == 1)
        return 0;
    if (!ReadAll(stream, field, 8))
        return -1;
    *size = static_cast<int64_t>(GetLe(field, 8));
    if (!ReadAll(stream, field, 4))
        return -1;
    *checkSum = static_cast<uint32_t>(GetLe(field, 4));
    return 1;
}

bool BackupFile::ContentFits(int64_t size, int64_t total)
{
    // A size the rest of the file cannot hold is a cut or broken backup.
    const int64_t here = std::ftell(stream);
    // Comparing with what is left avoids adding a huge stored size to the position, which could
    // overflow. At position 900 of 1000, a size of 100 fits and 101 does not.
    return here >= 0 && size >= 0 && size <= total - here;
}

int BackupFile::list(std::vector<Entry>* entries)
{
    if (mode != 1 || stream == nullptr || entries == nullptr)
        return -1;
    const int64_t total = StartEntries();
    if (total < 0)
        return -1;
    char name[kNameCapacity];
    for (;;) {
        Entry entry;
        const int head = ReadEntryHead(name, &entry.size, &entry.checkSum);
        if (head <= 0)
            return head;
        // The contents are skipped, not read, so that the next head can follow. Entries are added
        // to whatever the vector already holds.
        if (!ContentFits(entry.size, total) || std::fseek(stream, static_cast<long>(entry.size), SEEK_CUR) != 0)
            return -1;
        entry.name = name;
        entries->push_back(std::move(entry));
    }
}

int BackupFile::restore(PConsole* console, InstallerUI* ui)
{
    if (mode != 1 || stream == nullptr)
        return -1;
    if (ui != nullptr)
        ui->SetOverallProgress(0);
    const int64_t total = StartEntries();
    if (total < 0)
        return -1;
    char name[kNameCapacity];
    for (;;) {
        int64_t size = 0;
        uint32_t stored = 0;
        const int head = ReadEntryHead(name, &size, &stored);
        if (head <= 0)
            return head;
        // Recorded before the size is checked, so the name of an entry that is cut short is listed
        // as well.
        entryNames.emplace_back(name);
        if (!ContentFits(size, total))
            return -1;
        const uint32_t current = FileCheckSum(name);
        // A sum of 0 is ambiguous: the file may be missing, empty, or have contents that cancel
        // its size, such as the four bytes 4 0 0 0. Opening it settles which.
        bool exists = current != 0;
        if (!exists) {
            if (FILE* probe = OpenFileUtf8(name, "rb")) {
                exists = true;
                std::fclose(probe);
            }
        }
        if (ui != nullptr)
            ui->PumpEventsNow(0, 0, 0, 0);
        if (size != 0) {
            // A missing file is always put back, and an existing one only when its sum matches the
            // stored one. The contents of a skipped entry must still be passed over, or the next
            // head would be read from the middle of them.
            if (exists && current != stored) {
                LogLine(console, "Saved check sum different than existing one for %s; skipping", name);
                if (std::fseek(stream, static_cast<long>(size), SEEK_CUR) != 0)
                    return -1;
                Detail(ui, "Left ", name, 1559);
            } else {
                const int restored = RestoreContent(name, size);
                if (restored < 0)
                    return -1;
                if (restored == 0) {
                    LogLine(console, "Restored %s", name);
                    Detail(ui, "Restore ", name, 1559);
                } else {
                    // A target that cannot be written is counted and the restore goes on; only an
                    // unreadable backup ends it.
                    ++failures;
                    LogLine(console, "FAILED to restore %s", name);
                    Detail(ui, "FAILED to restore ", name, 1559);
                }
            }
            // Progress is the position in the backup, rounded up: 10 of 2000 bytes is 0.5 and
            // shows as 1.
            if (ui != nullptr && total > 0)
                ui->SetOverallProgress(static_cast<int>(std::ceil(static_cast<double>(std::ftell(stream)) * 100.0 /
                                                                  static_cast<double>(total))));
        } else if (!exists) {
            // An empty saved file has no contents to copy, so it is only created where none
            // exists; an existing file is left alone whatever its sum.
            if (FILE* blank = OpenFileUtf8(name, "wb"))
                std::fclose(blank);
            Detail(ui, "Restore ", name, 511);
            LogLine(console, "Zero saved size for %s; creating blank file", name);
        }
    }
}
