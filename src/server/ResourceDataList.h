#pragma once

#include <map>
#include <string>

namespace haulmark {

// An ordered list of named text values, keyed by ID, with its one XML form:
// <ResourceData><Resource Name="..." ID="n"><![CDATA[value]]></Resource>...</ResourceData>
// A value holding "]]>" is printed in several CDATA sections, split inside
// it, and reads back byte for byte.
class ResourceDataList {
public:
    struct Entry {
        std::string name;
        std::string value;
    };

    ResourceDataList() = default;
    // Reads the XML form; text that does not parse gives an empty list. A
    // value is all the text and CDATA of its element, comments left out.
    explicit ResourceDataList(const std::string& xml);

    // The first entry for an ID wins; a later one is discarded.
    bool Add(int id, const std::string& name, const std::string& value);
    // Sets the value of id, adding the entry when it is absent.
    void Set(int id, const std::string& name, const std::string& value);
    // The printed form in ascending ID; empty text for an empty list.
    std::string ToXml() const;

    const std::map<int, Entry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }
    void Clear() { entries_.clear(); }

private:
    std::map<int, Entry> entries_;
};

}  // namespace haulmark
