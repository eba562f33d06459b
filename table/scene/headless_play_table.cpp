/*
 * Fills a play table from a node text: the parsed nodes are adopted by name, then the text's
 * animations are added as clip lists.
 */
#include "table/scene/headless_play_table.h"

HeadlessPlayTable::~HeadlessPlayTable() {
    // The bodies bound to the nodes must not outlive them in the world.
    world.clear();
}

bool HeadlessPlayTable::addClipAnimation(const SceneAnimation& a, std::string& error) {
    TableClipList list;
    list.name = a.name;
    list.frameRate = a.frameRate;
    for (const SceneAnimation::Clip& c : a.clips)
        list.clips.push_back({c.name, c.startFrame, c.endFrame});
    return Table::addClipAnimation(list, error);
}

bool HeadlessPlayTable::loadNodes(std::string_view text, std::string& error) {
    if (!nodes_.parse(text, error))
        return false;
    for (std::size_t i = 0; i < nodes_.count(); ++i) {
        SceneTableNode& n = nodes_.at(i);
        // The table gets the address of the node and of its shape, so nodes_ has to keep both in
        // place afterwards. Nodes adopted before a duplicate name is met stay adopted.
        if (!adoptNode(n.name, &n, n.shape.get())) {
            error = "node " + n.name + " is named twice";
            return false;
        }
    }
    for (const SceneAnimation& a : nodes_.animations())
        if (!addClipAnimation(a, error))
            return false;
    return true;
}
