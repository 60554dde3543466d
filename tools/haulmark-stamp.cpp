// haulmark-stamp: the seller's tool that writes a purchase's configuration
// into a copy of the program, prints what a file carries, and wraps a
// product's payload behind a stub.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>
#include <vector>

#include "common/BlanksKept.h"
#include "common/PeResourceFile.h"
#include "common/ToolFailure.h"
#include "common/ValueTextCheck.h"
#include "config/EmbeddedConfig.h"
#include "config/ImageFiles.h"
#include "payload/PayloadFile.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"
#include "server/ResourceDataList.h"
#include "xml/XmlText.h"

namespace haulmark {
namespace {

using tool::BadInput;
using tool::Failed;
using tool::Failure;
using tool::kExitOk;
using tool::ReadInputFile;
using tool::RequireInputFile;

// Run prints this after the help text for --help, -h or help; error messages point to --help
// instead of repeating it.
const char* const kUsage =
    "usage:\n"
    "  haulmark-stamp write FILE CONFIG.xml [--bitmap ID=FILE.bmp]... [--icon-group ID=FILE.ico]...\n"
    "  haulmark-stamp dump FILE\n"
    "  haulmark-stamp dump --trailer FILE\n"
    "  haulmark-stamp wrap STUB PAYLOAD OUT\n"
    "  haulmark-stamp --help\n";

const char* const kHelp =
    "haulmark-stamp: writes a purchase's configuration into a copy of the program.\n"
    "\n"
    "write FILE CONFIG.xml [--bitmap ID=FILE.bmp]... [--icon-group ID=FILE.ico]...\n"
    "    Writes the configuration blocks of CONFIG.xml, a \"ResourceData\" document\n"
    "    (one Resource element per block: its ID attribute, 1 to 31, and its text;\n"
    "    CDATA keeps a value exactly), into FILE's resources. A value is all the\n"
    "    text and CDATA of its element, byte for byte; comments are left out. An\n"
    "    empty value is stored as one blank, as the program expects. A value that\n"
    "    could not be stored as written (an element inside it, blanks between its\n"
    "    markup, a reference that is no character) is refused. --bitmap writes a\n"
    "    .bmp file as bitmap ID; --icon-group writes an .ico file as icon group ID\n"
    "    with its images, under image ids no other icon group of FILE lists.\n"
    "    FILE is an ELF program or a Windows (PE) program; data appended after it\n"
    "    is dropped. In a Windows program the items are written in language\n"
    "    0x1009, beside those of other languages, and its other resources stay.\n"
    "\n"
    "dump FILE\n"
    "    Prints the configuration blocks 1 to 31 that FILE holds as a\n"
    "    \"ResourceData\" document, in ascending ID; write takes it back. A value\n"
    "    holding \"]]>\" is split into CDATA sections that read back as one.\n"
    "\n"
    "dump --trailer FILE\n"
    "    Prints the text of FILE's payload trailer.\n"
    "\n"
    "wrap STUB PAYLOAD OUT\n"
    "    Makes a wrapped product OUT: a copy of the program STUB whose block 25\n"
    "    describes PAYLOAD, followed by PAYLOAD.\n"
    "\n"
    "Bad input gives a one-line message on standard error and exit status 2, and\n"
    "leaves every file as it was; other failures give exit status 1.\n";


// Selects the resource writer a file needs: ELF files go through ResourceUpdate and the product
// block writer, Windows files through PeResourceFile.
enum class ProgramKind { Elf, Windows };

// Reads only the magic numbers: the file may be large. A Windows program is
// "MZ" with "PE\0\0" where its DOS header points.
ProgramKind RequireProgram(const std::string& path)
{
    // Up to 0x40 bytes are read, which covers the DOS header; its field at 0x3C holds the offset
    // of the PE signature.
    std::ifstream in = RequireInputFile(path);
    char header[0x40] = {};
    in.read(header, sizeof header);
    if (in.bad())
        BadInput(path + ": cannot be read");
    const std::streamsize got = in.gcount();
    // Four bytes are enough to recognise ELF. A file shorter than four bytes matches nothing and
    // is refused below.
    if (got >= 4 && std::memcmp(header, "\x7f" "ELF", 4) == 0)
        return ProgramKind::Elf;
    // A Windows program needs the whole 64-byte header, because the signature offset lies at its
    // end. For example, an offset of 0x80 makes the code read bytes 0x80 to 0x83 and compare them
    // with "PE\0\0".
    if (got == std::streamsize(sizeof header) && std::memcmp(header, "MZ", 2) == 0) {
        char signature[4] = {};
        // Clears any state left by the first read so that the seek and the second read can take
        // effect.
        in.clear();
        in.seekg(std::streamoff(LoadLe32(header + 0x3C)));
        in.read(signature, sizeof signature);
        if (in.gcount() == std::streamsize(sizeof signature) && std::memcmp(signature, "PE\0\0", 4) == 0)
            return ProgramKind::Windows;
    }
    BadInput(path + ": not an ELF or Windows (PE) program");
}

// Any load failure, including a file that is not a well-formed PE image, is reported as bad input
// with the loader's own error text.
tool::PeResourceFile LoadWindowsProgram(const std::string& path)
{
    tool::PeResourceFile file;
    if (!file.Load(path))
        BadInput(path + ": not a readable Windows program (" + file.Error() + ")");
    return file;
}

// The numbered items of a program file, as the resource look-ups see them.
std::vector<ResourceEntry> EntriesOf(const std::string& path, ProgramKind kind)
{
    // A Windows file's items are loaded and reduced to numbered entries by NumberedEntries; an ELF
    // file's entries come from its ResourceImage.
    if (kind == ProgramKind::Windows)
        return tool::NumberedEntries(LoadWindowsProgram(path).Items());
    ResourceImage image;
    if (!image.LoadFile(path))
        BadInput(path + ": not a readable ELF file");
    return image.Entries();
}

// Accepts only a whole base-10 number from low to high. strtol stops at the first non-digit, so
// "12x" leaves end on 'x' and is refused. The empty string is refused outright. A value too large
// for long is clamped by strtol and then fails the range test.
int ParseId(const std::string& text, int low, int high, const std::string& what)
{
    char* end = nullptr;
    const long id = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || id < low || id > high)
        BadInput(what + " \"" + text + "\" is not a number from " + std::to_string(low) + " to " +
                 std::to_string(high));
    return int(id);
}

// The encoding the document's XML declaration names; null without one.
const char* DeclaredEncoding(const TiXmlDocument& document)
{
    // Only nodes before the first element are examined, since a declaration can only come first;
    // the first declaration found is used.
    for (const TiXmlNode* node = document.FirstChild(); node && !node->ToElement(); node = node->NextSibling())
        if (const TiXmlDeclaration* declaration = node->ToDeclaration())
            return declaration->Encoding();
    return nullptr;
}

std::string LineOf(const TiXmlNode& node) { return "line " + std::to_string(node.Row()); }

// The whole text of a Resource element: all its text and CDATA pieces in
// order, comments left out. Anything else in it could not be stored as
// written. An empty value is stored as one blank, as the program expects.
std::string ValueOf(const TiXmlElement& resource, const std::string& where)
{
    // TinyXML represents CDATA sections as text nodes, so ToText covers both: "a<![CDATA[<b>]]>c"
    // gives "a<b>c". Comments are passed over; elements and any other kind of node are refused.
    std::string value;
    for (const TiXmlNode* piece = resource.FirstChild(); piece; piece = piece->NextSibling()) {
        if (const TiXmlText* text = piece->ToText())
            value += text->ValueStr();
        else if (piece->ToElement())
            BadInput(where + " holds an element <" + piece->ValueStr() +
                     ">; markup in a value belongs in a CDATA section");
        else if (!piece->ToComment())
            BadInput(where + " holds <" + piece->ValueStr() + ">, which is not text");
    }
    return value.empty() ? " " : value;
}

// Parses the document with its blanks kept: a value may begin or end with them.
void ParseConfigDocument(const std::string& path, const std::string& text, TiXmlDocument& document)
{
    // The braces end the BlanksKept scope right after the parse, so the setting applies to this
    // parse alone.
    bool parsed = false;
    {
        const tool::BlanksKept blanksKept;
        parsed = ParseXmlText(document, text);
    }
    // The message uses the parser's error when there is one. Otherwise, a successful parse without
    // a root says "no root element", and a failed parse without an error is reported as nesting
    // too deep.
    if (!parsed || !document.RootElement())
        BadInput(path + ": not an XML document (" +
                 std::string(document.Error() ? document.ErrorDesc()
                                              : parsed ? "no root element" : "nested too deep") + ")");
    if (const TiXmlElement* second = document.RootElement()->NextSiblingElement())
        BadInput(path + ": " + LineOf(*second) + ": a second root element");
    // The raw text is checked again, read as UTF-8 or not according to the declared encoding. Any
    // value that the parsed document would not reproduce byte for byte is refused with the
    // checker's description.
    const bool utf8 = tool::ReadsAsUtf8(text, DeclaredEncoding(document));
    const std::string unfaithful = tool::FindUnfaithfulValueText(text, utf8);
    if (!unfaithful.empty())
        BadInput(path + ": " + unfaithful);
}

// The blocks of a "ResourceData" document, checked before anything is written.
std::vector<std::pair<int, std::string>> ReadConfigDocument(const std::string& path)
{
    TiXmlDocument document;
    ParseConfigDocument(path, ReadInputFile(path), document);
    std::vector<std::pair<int, std::string>> blocks;
    // The vector is indexed directly by block ID, so it has kLastConfigBlock + 1 slots; ParseId
    // keeps every ID in range before it is used as an index.
    std::vector<bool> seen(kLastConfigBlock + 1, false);
    for (const TiXmlNode* child = document.RootElement()->FirstChild(); child; child = child->NextSibling()) {
        // Comments between elements are allowed and skipped. Text is checked before the element
        // test so that stray text gets its own message.
        if (child->ToComment())
            continue;
        const TiXmlElement* resource = child->ToElement();
        const std::string where = path + ": " + LineOf(*child);
        if (child->ToText())
            BadInput(where + ": text outside a Resource element");
        if (!resource || resource->ValueStr() != "Resource")
            BadInput(where + ": <" + child->ValueStr() + "> is not a Resource element");
        const char* idText = resource->Attribute("ID");
        if (!idText)
            BadInput(where + ": a Resource element has no ID");
        const int id = ParseId(idText, kFirstConfigBlock, kLastConfigBlock, "block ID");
        // A repeated ID is refused instead of letting the later block overwrite the earlier one.
        if (seen[id])
            BadInput(path + ": block ID " + std::to_string(id) + " appears twice");
        seen[id] = true;
        blocks.emplace_back(id, ValueOf(*resource, where + ": block " + std::to_string(id)));
    }
    return blocks;
}

// "ID=FILE" of --bitmap and --icon-group.
std::pair<int, std::string> ParseImageOption(const std::string& option, const std::string& argument)
{
    // "7=" is refused here because its file name is empty. "=a.bmp" reaches ParseId with an empty
    // ID and is refused there. IDs run from 1 to 65535.
    const size_t equals = argument.find('=');
    if (equals == std::string::npos || equals + 1 == argument.size())
        BadInput(option + " wants ID=FILE, not \"" + argument + "\"");
    return {ParseId(argument.substr(0, equals), 1, 65535, option + " ID"), argument.substr(equals + 1)};
}

// Holds one --icon-group option: its ID, the .ico path and bytes, and the number of images found.
// group and images hold the resource data, which NumberIconImages rebuilds once the image ids are
// chosen.
struct IconGroup {
    int id;
    std::string icoFile;
    std::string ico;
    size_t imageCount = 0;
    std::string group;
    std::vector<std::string> images;
};

constexpr size_t kLastIconImageId = 0xFFFF;  // an icon group names its images in 16 bits

// The icon image ids that target's icon groups keep listing after the write:
// those of every group it does not replace.
std::vector<bool> IconImageIdsInUse(const std::vector<ResourceEntry>& entries, const std::vector<IconGroup>& written)
{
    // Id 0 is marked used so that no image is ever given it.
    std::vector<bool> inUse(kLastIconImageId + 1, false);
    inUse[0] = true;
    for (const ResourceEntry& entry : entries) {
        // A group counts as replaced only when it has this write's language and the ID of a group
        // being written. Its old image ids are then free to reuse, while groups in other languages
        // keep theirs.
        const bool replaced = entry.language == kResourceLanguage &&
                              std::any_of(written.begin(), written.end(),
                                          [&](const IconGroup& icons) { return uint32_t(icons.id) == entry.id; });
        std::vector<uint16_t> ids;
        if (entry.type == kRtGroupIcon && !replaced && IconGroupImageIds(entry.data, ids))
            for (const uint16_t id : ids)
                inUse[id] = true;
    }
    return inUse;
}

// Gives each group's images a run of ids of their own, none that another
// group of the file or of this write lists.
void NumberIconImages(const std::vector<ResourceEntry>& entries, std::vector<IconGroup>& groups)
{
    std::vector<bool> inUse = IconImageIdsInUse(entries, groups);
    for (IconGroup& icons : groups) {
        // First fit: the start moves up one at a time until imageCount ids in a row are free. With
        // ids 1 and 2 in use and three images, starts 1 and 2 overlap used ids, so start 3 gives
        // ids 3, 4 and 5.
        size_t first = 1;
        while (first + icons.imageCount - 1 <= kLastIconImageId &&
               std::any_of(inUse.begin() + std::ptrdiff_t(first),
                           inUse.begin() + std::ptrdiff_t(first + icons.imageCount), [](bool used) { return used; }))
            ++first;
        // Reached when no run of that length fits below 65536.
        if (first + icons.imageCount - 1 > kLastIconImageId)
            BadInput(icons.icoFile + ": no free icon image ids are left for its images");
        std::string error;
        // The file is converted again with the chosen first id, so the group data names the ids
        // its images will be written under.
        if (!IcoFileToResources(icons.ico, uint16_t(first), icons.group, icons.images, error))
            BadInput(icons.icoFile + ": " + error);
        // These ids are marked used so that later groups of the same write never overlap them.
        std::fill(inUse.begin() + std::ptrdiff_t(first), inUse.begin() + std::ptrdiff_t(first + icons.imageCount),
                  true);
    }
}

// The images of the --bitmap and --icon-group options, checked; the icon
// images are numbered later, once the target's own groups are known.
void ReadImageOptions(const std::vector<std::string>& args, std::vector<std::pair<int, std::string>>& bitmaps,
                      std::vector<IconGroup>& iconGroups)
{
    // Options begin after FILE and CONFIG.xml and come in pairs. Write has already checked the
    // count, so args[at + 1] always exists.
    for (size_t at = 2; at < args.size(); at += 2) {
        const auto [id, file] = ParseImageOption(args[at], args[at + 1]);
        std::string error;
        if (args[at] == "--bitmap") {
            std::string dib;
            if (!BmpFileToDib(ReadInputFile(file), dib, error))
                BadInput(file + ": " + error);
            // The binding is copied into id for the lambda, because C++17 lambdas cannot capture
            // structured bindings.
            if (std::any_of(bitmaps.begin(), bitmaps.end(), [id = id](const auto& b) { return b.first == id; }))
                BadInput("--bitmap " + std::to_string(id) + " is given twice");
            bitmaps.emplace_back(id, dib);
        } else if (args[at] == "--icon-group") {
            // This first conversion, numbered from 1, only checks the file and counts its images;
            // the real numbering happens later.
            IconGroup icons{id, file, ReadInputFile(file), 0, {}, {}};
            if (!IcoFileToResources(icons.ico, 1, icons.group, icons.images, error))
                BadInput(file + ": " + error);
            icons.imageCount = icons.images.size();
            if (std::any_of(iconGroups.begin(), iconGroups.end(), [id = id](const IconGroup& g) { return g.id == id; }))
                BadInput("--icon-group " + std::to_string(id) + " is given twice");
            iconGroups.push_back(std::move(icons));
        } else {
            BadInput("unknown option " + args[at] + "; see haulmark-stamp --help");
        }
    }
}

// What a write puts into a program, checked and numbered before any file changes.
struct Stamp {
    std::vector<std::pair<int, std::string>> blocks;
    std::vector<std::pair<int, std::string>> bitmaps;
    std::vector<IconGroup> iconGroups;
};

// Writes each item of the stamp with write(type, id, data).
template <class WriteItem>
void ForEachItem(const Stamp& stamp, WriteItem write)
{
    // Blocks are written first, then bitmaps, then each icon group directly followed by its
    // images.
    for (const auto& [id, value] : stamp.blocks)
        write(kRtString, uint32_t(id), value);
    for (const auto& [id, dib] : stamp.bitmaps)
        write(kRtBitmap, uint32_t(id), dib);
    for (const IconGroup& icons : stamp.iconGroups) {
        write(kRtGroupIcon, uint32_t(icons.id), icons.group);
        std::vector<uint16_t> imageIds;
        // The ids are read back from the group data that NumberIconImages built, so images[i] is
        // written under the i-th id the group lists.
        IconGroupImageIds(icons.group, imageIds);
        for (size_t image = 0; image < icons.images.size(); ++image)
            write(kRtIcon, imageIds[image], icons.images[image]);
    }
}

// All items are written into the loaded image in memory and saved once; a failed save is reported
// as bad input.
int WriteWindows(const std::string& target, const Stamp& stamp)
{
    tool::PeResourceFile file = LoadWindowsProgram(target);
    ForEachItem(stamp, [&](uint32_t type, uint32_t id, const std::string& data) {
        file.Write(type, id, data, kResourceLanguage);
    });
    if (!file.Save(target))
        BadInput(target + ": " + file.Error());
    return kExitOk;
}

int Write(const std::vector<std::string>& args)
{
    // Accepts FILE, CONFIG.xml and any number of option pairs; an odd number of remaining
    // arguments is refused.
    if (args.size() < 2 || (args.size() - 2) % 2 != 0)
        BadInput("write wants FILE CONFIG.xml and options in pairs; see haulmark-stamp --help");
    const std::string& target = args[0];
    // The program kind, the document, the images and the icon numbering are all checked before
    // anything is written, so bad input leaves the file unchanged.
    const ProgramKind kind = RequireProgram(target);
    Stamp stamp;
    stamp.blocks = ReadConfigDocument(args[1]);
    ReadImageOptions(args, stamp.bitmaps, stamp.iconGroups);
    NumberIconImages(EntriesOf(target, kind), stamp.iconGroups);
    if (kind == ProgramKind::Windows)
        return WriteWindows(target, stamp);

    ResourceUpdate update;
    if (!update.Begin(target))
        BadInput(target + ": " + update.Error());
    bool written = true;
    ForEachItem(stamp, [&](uint32_t type, uint32_t id, const std::string& data) {
        // Write is called before the && so that every item is still offered after one fails. The
        // result stays false once any item did not fit, and Commit is then never reached.
        written = update.Write(type, id, data) && written;
    });
    if (!written)
        BadInput(target + ": a resource is too large for the resource section");
    // A failure at commit gets the failure status, not bad input, since the input has already
    // passed every check.
    if (!update.Commit())
        Failed(target + ": " + update.Error());
    return kExitOk;
}


int Dump(const std::vector<std::string>& args)
{
    // The --trailer form prints the trailer text and a newline; a file without a trailer is bad
    // input.
    if (args.size() == 2 && args[0] == "--trailer") {
        RequireInputFile(args[1]);
        std::string text;
        if (!PayloadFile().ReadTrailer(args[1], text))
            BadInput(args[1] + ": has no payload trailer");
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        return kExitOk;
    }
    if (args.size() != 1)
        BadInput("dump wants FILE or --trailer FILE; see haulmark-stamp --help");
    const std::vector<ResourceEntry> entries = EntriesOf(args[0], RequireProgram(args[0]));
    ResourceDataList list;
    for (int id = kFirstConfigBlock; id <= kLastConfigBlock; ++id) {
        // An empty block is no block, as the program reads it.
        std::string value;
        // A block that is missing or stored empty is left out of the dump.
        if (!CopyResourceData(entries, kRtString, uint32_t(id), value) || value.empty())
            continue;
        // XML cannot carry a zero byte; the dump would not be what the file holds.
        if (value.find('\0') != std::string::npos)
            BadInput(args[0] + ": block " + std::to_string(id) + " holds a zero byte, which XML cannot carry");
        list.Add(id, ConfigBlockName(id), value);
    }
    // An empty list prints an empty root element, which write reads back as no blocks.
    const std::string xml = list.Empty() ? std::string("<ResourceData />") : list.ToXml();
    std::printf("%s\n", xml.c_str());
    return kExitOk;
}

// Copies from to to, keeping the mode bits.
void CopyFile(const std::string& from, const std::string& to)
{
    const std::string bytes = ReadInputFile(from);
    struct stat info;
    ::stat(from.c_str(), &info);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // The mask keeps the permission bits plus setuid, setgid and sticky. A failed write or chmod
    // gets the failure status.
    if (!out || ::chmod(to.c_str(), info.st_mode & 07777) != 0)
        Failed(to + ": cannot be written");
}

int Wrap(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        BadInput("wrap wants STUB PAYLOAD OUT; see haulmark-stamp --help");
    const std::string &stub = args[0], &payload = args[1], &out = args[2];
    // All the work happens on this file beside OUT. OUT is replaced only by the final move, and
    // this file is deleted on any failure.
    const std::string work = out + ".wrapping";
    const ProgramKind kind = RequireProgram(stub);
    RequireInputFile(payload);
    // Writes the descriptor block into the copy of the stub.
    const auto writeDescriptor = [&](const std::string& text) {
        // ELF copies take the block through WriteProductFileBlock. Windows copies are loaded,
        // given the block in the resource language and saved, and the lambda returns false when
        // the load or the save fails.
        if (kind == ProgramKind::Elf)
            return WriteProductFileBlock(work, IDR_PAYLOAD_DESCRIPTOR, text);
        tool::PeResourceFile file;
        if (!file.Load(work))
            return false;
        file.Write(kRtString, IDR_PAYLOAD_DESCRIPTOR, text, kResourceLanguage);
        return file.Save(work);
    };
    try {
        CopyFile(stub, work);
        // A stand-in of the descriptor's length first, so that the real one,
        // which names the stub's final size, leaves that size unchanged.
        const std::string standIn = PayloadDescriptor().Encode();
        if (!writeDescriptor(standIn))
            BadInput(stub + ": its resources cannot be written");
        PayloadFile files;
        std::string descriptor;
        // The descriptor is built from the prepared copy of the stub and from the payload; any
        // result other than Ok is reported as a payload too large to wrap.
        if (files.BuildDescriptor(work, payload, descriptor) != PayloadResult::Ok)
            BadInput(payload + ": too large to be wrapped (a wrapped payload and its stub must each be under 4 GiB)");
        if (!writeDescriptor(descriptor))
            Failed(work + ": cannot be written");
        const PayloadResult appended = files.AppendPayload(work, payload, descriptor);
        // The numeric PayloadResult is put into the message.
        if (appended != PayloadResult::Ok)
            Failed(out + ": the payload cannot be appended (" + std::to_string(int(appended)) + ")");
        // A Windows program's checksum covers the whole file, payload included.
        if (kind == ProgramKind::Windows && !tool::RefreshPeFileChecksum(work))
            Failed(work + ": cannot be written");
        // The move is reached only when every earlier step has succeeded.
        if (!MoveFile(work, out))
            Failed(out + ": cannot be written");
    } catch (const Failure&) {
        // Deletes the partial work file and rethrows, so main still reports the message and the
        // status.
        DeleteFile(work);
        throw;
    }
    return kExitOk;
}

int Run(const std::vector<std::string>& args)
{
    // Dispatches on the first argument and hands the remaining arguments to the command.
    if (args.empty())
        BadInput("no command; see haulmark-stamp --help");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help prints the full help text, a blank line and then the usage summary.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        std::fputs("\n", stdout);
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "write")
        return Write(rest);
    if (command == "dump")
        return Dump(rest);
    if (command == "wrap")
        return Wrap(rest);
    BadInput("unknown command \"" + command + "\"; see haulmark-stamp --help");
}

}  // namespace
}  // namespace haulmark

// Every Failure thrown below ends here, with its one-line message on standard error and its own
// exit status.
int main(int argc, char** argv)
{
    try {
        return haulmark::Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const haulmark::tool::Failure& failure) {
        std::fprintf(stderr, "haulmark-stamp: %s\n", failure.message.c_str());
        return failure.status;
    }
}
