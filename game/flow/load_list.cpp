/*
 * Collects items under names and loads them in passes, each sorted by path. load() turns a name
 * into a path through the search prefixes, hands it to the item and leaves the queue empty
 * whatever the outcome. The list keeps raw pointers and deletes nothing, so an item has to outlive
 * its stay in the queue.
 */
#include "game/flow/load_list.h"
#include "game/flow/flow_object.h"
#include "engine/io/file_system.h"
#include <algorithm>

namespace Qd {

namespace {

// Through the engine's file system, so that package members
// ("data_steam/gui.qdp|mouse.qdm") resolve as well as loose files.
bool fileExists(const std::string& path)
{
    return qdDefaultFileSystem->exists(PureString(path.data(), static_cast<s32>(path.size())));
}

int compareBytes(std::string_view a, std::string_view b)
{
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The separator stays with the directory, and | counts as one: data/gui.qdp|mouse.qdm gives
// data/gui.qdp|, mouse and qdm.
void splitPath(std::string_view p, std::string_view& dir, std::string_view& base, std::string_view& ext)
{
    std::size_t slash = p.find_last_of("/\\|");
    std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    dir = p.substr(0, nameStart);
    std::string_view name = p.substr(nameStart);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) {
        base = name;
        ext = {};
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

} // namespace

int LoadList::comparePaths(std::string_view a, std::string_view b)
{
    std::string_view da, ba, ea, db, bb, eb;
    splitPath(a, da, ba, ea);
    splitPath(b, db, bb, eb);
    if (int c = compareBytes(da, db))
        return c;
    if (int c = compareBytes(ea, eb))
        return c;
    return compareBytes(ba, bb);
}

void LoadList::addSearchPrefix(std::string_view prefix)
{
    for (const std::string& p : m_prefixes)
        if (p == prefix)
            return;
    m_prefixes.emplace_back(prefix);
}

void LoadList::add(std::string_view name, Loadable* item)
{
    item->setLoadName(name);
    // Queued before the callback, so whatever the item adds from queued() stands behind it.
    m_queue.push_back(item);
    item->queued();
}

std::string LoadList::resolve(const std::string& name) const
{
    if (m_prefixes.empty())
        return name;
    LoadExistsFn exists = m_exists ? m_exists : &fileExists;
    // The earliest prefix that has the file wins. The last one is not tested but used as the
    // fallback, so the result may name a file that does not exist.
    for (std::size_t i = 0; i + 1 < m_prefixes.size(); ++i) {
        std::string path = m_prefixes[i] + name;
        if (exists(path))
            return path;
    }
    return m_prefixes.back() + name;
}

bool LoadList::load(LoadEvents* sink, bool strict)
{
    std::size_t done = 0;
    bool cancelled = false;
    std::vector<Loadable*> loaded;
    while (done < m_queue.size() && !cancelled) {
        // A copy, since an item may queue more while it loads and m_queue may then reallocate.
        // Those wait for the next pass: 3 queued and 2 added by them give passes of 3 and 2.
        std::vector<Loadable*> pass(m_queue.begin() + static_cast<std::ptrdiff_t>(done), m_queue.end());
        std::stable_sort(pass.begin(), pass.end(), [](Loadable* a, Loadable* b) {
            return comparePaths(a->loadName(), b->loadName()) < 0;
        });
        for (Loadable* item : pass) {
            bool ok = item->loadName().empty() ? item->loadWithoutFile(sink)
                                               : item->loadFromPath(resolve(item->loadName()), sink);
            if (!ok && strict) {
                // Undo this call's loads; the failing one is not unloaded.
                for (Loadable* l : loaded)
                    l->unload();
                m_queue.clear();
                return false;
            }
            loaded.push_back(item);
            // Tested after an item, so the first one loads even if the cancel came earlier. A
            // cancelled load unloads nothing and still returns true; the caller has to look at the
            // flag.
            if (sink && sink->cancelRequested) {
                cancelled = true;
                break;
            }
        }
        done += pass.size();
    }
    m_queue.clear();
    return true;
}

void LoadList::clear()
{
    m_prefixes.clear();
    m_queue.clear();
}

} // namespace Qd
