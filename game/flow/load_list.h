// Resources that load together: each name is resolved against the search
// prefixes, loaded in path order (directory, extension, base name), and in
// strict mode everything is undone on the first failure.
#pragma once
#include "engine/core/types.h"
#include <string>
#include <string_view>
#include <vector>

namespace Qd {

class LoadEvents;

// What the list needs of a loadable resource.
class Loadable {
public:
    virtual ~Loadable() = default;
    // Loads from the resolved path; false on failure.
    virtual bool loadFromPath(const std::string& path, LoadEvents* sink) = 0;
    // Loads a resource without a file (a nameless one).
    virtual bool loadWithoutFile(LoadEvents* sink) { return true; }
    virtual void unload() {}
    // Called when the resource joins a list (may queue more on the same list).
    virtual void queued() {}

    const std::string& loadName() const { return m_name; }
    void setLoadName(std::string_view name) { m_name = name; }

private:
    std::string m_name;
};

// Existence test of the file system the list resolves against.
using LoadExistsFn = bool (*)(const std::string& path);

class LoadList {
public:
    void addSearchPrefix(std::string_view prefix);
    void add(std::string_view name, Loadable* item);
    // True unless a strict-mode load failed.
    bool load(LoadEvents* sink, bool strict);
    void clear();
    s32 queued() const { return static_cast<s32>(m_queue.size()); }
    const std::vector<std::string>& prefixes() const { return m_prefixes; }
    void setExistsFunction(LoadExistsFn fn) { m_exists = fn; }
    std::string resolve(const std::string& name) const;

    // Directory part, then extension, then base name; bytes compared.
    static int comparePaths(std::string_view a, std::string_view b);

private:
    std::vector<std::string> m_prefixes;
    std::vector<Loadable*> m_queue;
    LoadExistsFn m_exists = nullptr;
};

} // namespace Qd
