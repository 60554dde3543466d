/*
 * Reads a module's numbered resources into a list sorted by type, id and language, and edits a
 * program file's resources through the Win32 update calls. ResourceImage walks types, names and
 * languages through nested callbacks that all append to one vector passed as the LONG_PTR.
 * ResourceUpdate::Begin checks the PE headers with ContentEnd and loads the current entries before
 * it opens the update handle. Write sends each item to the system and keeps its own sorted copy in
 * step. Commit or Discard ends the handle, clearing the entries and the open flag.
 */
#include "platform/Resources.h"

#include <algorithm>
#include <tuple>

#include "platform/File.h"
#include "platform/LittleEndian.h"
#include "platform/windows/Win32.h"

namespace haulmark {

namespace {

using Entries = std::vector<ResourceEntry>;

// As on Linux: items come from outside and must stay small in memory.
constexpr size_t kMaxItemSize = 8u << 20;

// IS_INTRESOURCE holds when the pointer value fits in 16 bits, the form numbered types and names
// take; NumberOf reads that number back out of the pointer.
bool IsNumber(LPCSTR name) { return IS_INTRESOURCE(name); }
uint32_t NumberOf(LPCSTR name) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)); }

// The bytes are copied at once because they belong to the module, which LoadFile frees afterwards.
// Returning TRUE keeps the enumeration going, so an item that fails to load is skipped.
BOOL CALLBACK AddLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR entries)
{
    const HRSRC found = FindResourceExA(module, type, name, language);
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes) {
        ResourceEntry entry{NumberOf(type), NumberOf(name), language,
                            std::string(static_cast<const char*>(bytes), SizeofResource(module, found))};
        reinterpret_cast<Entries*>(entries)->push_back(std::move(entry));
    }
    return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR entries)
{
    if (IsNumber(name))
        EnumResourceLanguagesA(module, type, name, AddLanguage, entries);
    return TRUE;
}

// Named types, like named items in AddName, are skipped: only numbers descend to the next level.
BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR entries)
{
    if (IsNumber(type))
        EnumResourceNamesA(module, type, AddName, entries);
    return TRUE;
}

// Every numbered item, sorted as the Linux section keeps them, so that look-ups agree.
Entries ReadEntries(HMODULE module)
{
    Entries entries;
    EnumResourceTypesA(module, AddType, reinterpret_cast<LONG_PTR>(&entries));
    // The (type, id, language) order is what lets Write place entries with lower_bound.
    std::sort(entries.begin(), entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
        return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
    });
    return entries;
}

// Where a PE file's content ends, from its headers: its sections and, in a
// program that was not stripped, the COFF symbol and string tables after
// them. 0 when the headers are not those of a PE file or point beyond its end.
uint64_t ContentEnd(File& file, uint64_t fileSize)
{
    // Only the first 64 KiB are read, so the section table must lie within them or the result is
    // 0.
    constexpr size_t kHeadersRead = 64 * 1024;
    std::string headers(size_t(std::min<uint64_t>(fileSize, kHeadersRead)), '\0');
    if (headers.size() < 0x40 || !file.ReadExact(headers.data(), headers.size()) || headers.compare(0, 2, "MZ") != 0)
        return 0;
    // Offset 0x3C of the DOS header gives the PE signature's offset; 24 bytes cover the signature
    // and the COFF header.
    const uint64_t pe = LoadLe32(headers, 0x3C);
    if (pe + 24 > headers.size() || headers.compare(size_t(pe), 4, std::string("PE\0\0", 4)) != 0)
        return 0;
    const uint64_t sections = LoadLe16(headers, size_t(pe + 6));
    // The section table follows the optional header, whose size sits at pe + 20. For example, pe
    // 0x80 with size 0xF0 puts the table at 0x188, and 5 sections of 40 bytes end it at 0x250.
    const uint64_t table = pe + 24 + LoadLe16(headers, size_t(pe + 20));
    if (table + sections * 40 > headers.size())
        return 0;
    uint64_t end = table + sections * 40;
    for (uint64_t i = 0; i < sections; ++i) {
        const size_t at = size_t(table + i * 40);
        const uint64_t size = LoadLe32(headers, at + 16), offset = LoadLe32(headers, at + 20);
        // A section with no raw data takes no file space, so it does not move the end.
        if (size > 0)
            end = std::max(end, offset + size);
    }
    const uint64_t symbols = LoadLe32(headers, size_t(pe + 12)), symbolCount = LoadLe32(headers, size_t(pe + 16));
    if (symbols != 0) {
        // The string table follows the symbols; its first four bytes hold its size.
        const uint64_t strings = symbols + symbolCount * 18;
        std::string size(4, '\0');
        if (strings + 4 > fileSize || !file.Seek(int64_t(strings)) || !file.ReadExact(size.data(), 4))
            return 0;
        end = std::max(end, strings + std::max<uint64_t>(4, LoadLe32(size, 0)));
    }
    // An end past the file's size gives 0; an end short of it means appended bytes.
    return end <= fileSize ? end : 0;
}

}  // namespace

bool ResourceImage::LoadOwnModule()
{
    entries_ = ReadEntries(GetModuleHandleA(nullptr));
    loaded_ = true;
    return true;
}

bool ResourceImage::LoadFile(const std::string& path)
{
    // Reset first, so a failed load leaves IsLoaded false and no entries from an earlier load.
    loaded_ = false;
    entries_.clear();
    const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    entries_ = ReadEntries(module);
    FreeLibrary(module);
    loaded_ = true;
    return true;
}

// The system writes the file only when the update ends.
ResourceUpdate::~ResourceUpdate() { Discard(); }

bool ResourceUpdate::Begin(const std::string& path)
{
    Discard();
    failure_ = Failure::None;
    error_.clear();
    errorNumber_ = 0;
    File file;
    FileError opened = FileError::None;
    // The file is opened only to read its headers, and closed before the system opens it for the
    // update.
    if (!file.Open(path, File::Mode::ReadOnly, &opened))
        return Fail(Failure::SystemError, "cannot open " + path, static_cast<int>(GetLastError()));
    const int64_t size = file.Size();
    // A size of 0 or less gives contentEnd 0, which is refused below.
    const uint64_t contentEnd = size > 0 ? ContentEnd(file, uint64_t(size)) : 0;
    file.Close();
    ResourceImage image;
    if (contentEnd == 0 || !image.LoadFile(path))
        return Fail(Failure::UnsuitableFile, path + " is not a Windows program");
    // FALSE keeps the existing resources, so Write only replaces or adds items.
    const HANDLE handle = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!handle)
        return Fail(Failure::SystemError, "cannot update the resources of " + path, static_cast<int>(GetLastError()));
    handle_ = handle;
    path_ = path;
    fileSize_ = uint64_t(size);
    // For example, a 1,000,000-byte file whose content ends at 900,000 has a 100,000-byte overlay.
    hasOverlay_ = contentEnd < fileSize_;
    entries_ = image.Entries();
    open_ = true;
    return true;
}

bool ResourceUpdate::Write(uint32_t type, uint32_t id, const std::string& data, uint32_t language)
{
    // Items over 8 MiB, and languages that do not fit the WORD the system takes, are refused
    // before anything is sent.
    if (!open_ || data.size() > kMaxItemSize || language > 0xFFFF)
        return false;
    // UpdateResource takes the bytes' address only; an empty item must
    // still point somewhere, or it would be taken for a deletion.
    static const char kNothing = 0;
    if (!UpdateResourceA(static_cast<HANDLE>(handle_), MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id),
                         static_cast<WORD>(language), const_cast<char*>(data.empty() ? &kNothing : data.data()),
                         static_cast<DWORD>(data.size())))
        return false;
    // The copy follows the system: an existing (type, id, language) gets the new data, otherwise
    // the entry is inserted where lower_bound keeps the order.
    ResourceEntry entry{type, id, language, data};
    const auto key = [](const ResourceEntry& e) { return std::tie(e.type, e.id, e.language); };
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry,
                                     [&](const ResourceEntry& a, const ResourceEntry& b) { return key(a) < key(b); });
    if (at != entries_.end() && key(*at) == key(entry))
        at->data = data;
    else
        entries_.insert(at, std::move(entry));
    return true;
}

bool ResourceUpdate::HasOverlay() const { return open_ && hasOverlay_; }

uint64_t ResourceUpdate::FileSize() const { return open_ ? fileSize_ : 0; }

bool ResourceUpdate::Commit()
{
    if (!open_)
        return Fail(Failure::SystemError, "no update is open");
    // open_ drops first, so a failed write still ends the update; the error is read right after
    // the call, before other calls can change it.
    open_ = false;
    const bool written = EndUpdateResourceA(static_cast<HANDLE>(handle_), FALSE);
    const int error = static_cast<int>(GetLastError());
    // With handle_ cleared, the destructor's Discard does not end the update a second time.
    handle_ = nullptr;
    entries_.clear();
    return written || Fail(Failure::SystemError, "cannot write the resources of " + path_, error);
}

bool ResourceUpdate::CommitInPlace() { return Commit(); }

void ResourceUpdate::Discard()
{
    // TRUE tells the system to throw the pending changes away and leave the file as it was.
    if (handle_)
        EndUpdateResourceA(static_cast<HANDLE>(handle_), TRUE);
    handle_ = nullptr;
    open_ = false;
    entries_.clear();
}

}  // namespace haulmark
