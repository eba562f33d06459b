// A section's text form kept in memory: the entries in the order written.
#pragma once
#include "table/util/section_property.h"

#include <string>
#include <utility>
#include <vector>

class MemorySectionTree : public PlatformLib::SectionTree {
public:
    void addEntry(std::string_view name, std::string_view text) override
    {
        entries.emplace_back(std::string(name), std::string(text));
    }

    std::vector<PlatformLib::SectionEntry> asEntries() const
    {
        std::vector<PlatformLib::SectionEntry> r;
        for (const auto& [n, t] : entries)
            r.push_back({n, t});
        return r;
    }

    std::vector<std::pair<std::string, std::string>> entries;
};
