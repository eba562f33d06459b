// max_len: 65536
// fuzz_args: -close_fd_mask=2
// GUI movies from arbitrary text: the input is a movie file, optionally
// followed by a line "----" and a second movie that hangs under the first
// (a linked root). Each is read through the GUI's reader into a movie of the
// real node classes, linked into a resource set whose models and clip are
// the demo screen's shape (the same node names, no meshes: "demo_screen.qdm"
// and "demo_badge.qdm", "demo_clips.qda"), then prepared, activated,
// updated, looked up by the path of every node, given clip areas, world
// transforms, render priorities and ray hits where the node's kind takes
// them, cloned, shown and hidden, deactivated and deleted. Nothing may
// crash, hang or leak.
#include "engine/anim/animation.h"
#include "engine/anim/animation_channel.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "fuzz/fuzz_setup.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "tools/modelwrite/model_bytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Qd::PureString;

ModelWrite::Node plainNode(const char* name, float x, float y, float z)
{
    ModelWrite::Node n;
    n.name = name;
    n.matrix[12] = x, n.matrix[13] = y, n.matrix[14] = z;
    return n;
}

ModelWrite::Node rectangleNode(const char* name, float width, float length, float x, float y, float z)
{
    ModelWrite::Node n = plainNode(name, x, y, z);
    n.typeId = 0x1009;
    ModelWrite::Out tail;
    tail.f(length);
    tail.f(width);
    n.tail = tail.b;
    return n;
}

std::vector<std::uint8_t> screenModel()
{
    ModelWrite::Model m;
    m.root = plainNode("guicam", 0, 0, 0);
    ModelWrite::Node panel = plainNode("panel", 0, 0, -9);
    panel.children = {plainNode("background", 0, 0, 0), plainNode("icon", -1.8f, 0.6f, 0.01f),
                      plainNode("bar", 0.5f, -1.2f, 0.01f), rectangleNode("button", 2, 0.8f, 1.6f, 0.6f, 0.02f),
                      rectangleNode("cliprect", 4, 0.4f, 0.5f, -1.2f, 0.02f), rectangleNode("textbox", 3, 0.5f, 0, 1.4f, 0.02f),
                      plainNode("slot", 1.6f, 0.6f, 0.03f)};
    m.root.children = {panel};
    return ModelWrite::write(m);
}

std::vector<std::uint8_t> badgeModel()
{
    ModelWrite::Model m;
    m.root = plainNode("badge", 0, 0, 0);
    return ModelWrite::write(m);
}

// 30 frames at 30 a second, clips "in" and "out", the icon's y translation.
std::vector<std::uint8_t> clips()
{
    ModelWrite::Out a;
    for (ModelWrite::u32 b : {0x51u, 0x44u, 0x1Au, 0xCDu}) // "QD", 0x1A, 0xCD
        a.u8v(b);
    a.le(64);
    a.le(7), a.le(0), a.f(30), a.f(30), a.le(0);
    a.le(2);
    a.u8v(2), a.b.insert(a.b.end(), {'i', 'n'}), a.f(0), a.f(15);
    a.u8v(3), a.b.insert(a.b.end(), {'o', 'u', 't'}), a.f(15), a.f(30);
    a.le(1), a.le(0x200000), a.u8v(4), a.b.insert(a.b.end(), {'i', 'c', 'o', 'n'}), a.le(1);
    a.le(0x3003), a.le(2), a.f(0), a.f(-0.6f), a.f(30), a.f(0.6f);
    return a.b;
}

std::string nodeName(cGUIQDMovieNode* n)
{
    PureString p = n->Name();
    return p.data ? std::string(p.data, static_cast<size_t>(p.length)) : std::string();
}

// Every node's path, in tree order, iteratively (at most the movie's bound).
std::vector<std::string> paths(cGUIQDMovieNode* root)
{
    std::vector<std::string> out;
    std::vector<std::pair<cGUIQDMovieNode*, std::string>> stack{{root, nodeName(root)}};
    while (!stack.empty() && out.size() < static_cast<size_t>(cGUIQDMovieNode::kMaxNodes)) {
        auto [n, path] = stack.back();
        stack.pop_back();
        out.push_back(path);
        for (cGUIQDMovieNode* c : n->children)
            stack.push_back({c, path + "." + nodeName(c)});
    }
    return out;
}

void exercise(cGUIQDMovie& movie)
{
    cGUIQDMovieNode* root = movie.Root();
    if (!root)
        return;
    const Qd::Point3_float p1(-2, 1, -9), p2(-1.5f, 0.8f, -9), p3(1.5f, -0.8f, -9), p4(2, -1, -9);
    for (const std::string& path : paths(root)) {
        cGUIQDMovieNode* n = movie.FindNode(PureString(path.data(), static_cast<Qd::s32>(path.size())));
        if (!n)
            continue;
        switch (n->kind) {
        case cGUIQDMovieNode::kSpaceOwnerKind:
        case cGUIQDMovieNode::kPlaneKind:
        case cGUIQDMovieNode::kGroupKind:
            cGUIQDMovieNode::ApplyClipArea(n, p1, p2, p3, p4, 0);
            cGUIQDMovieNode::ApplyClipAreaLocal(n, p1, p2, p3, p4, 0);
            break;
        default:
            break;
        }
        switch (n->kind) {
        case cGUIQDMovieNode::kSpaceOwnerKind:
        case cGUIQDMovieNode::kPlaneKind:
        case cGUIQDMovieNode::kRectangleAreaKind:
        case cGUIQDMovieNode::kClipAreaKind:
            cGUIQDMovieNode::RayHitDistance(n, {0, 0, 0}, {0, 0, -10});
            break;
        default:
            break;
        }
        if (n->kind == cGUIQDMovieNode::kRectangleAreaKind || n->kind == cGUIQDMovieNode::kGroupKind)
            cGUIQDMovieNode::SetWorldTransform(n, Qd::Matrix_float::identity());
        if (n->kind == cGUIQDMovieNode::kAnimKind) {
            cGUIAnimClipPlayer& player = static_cast<cGUIQDAnimNode*>(n)->player;
            player.SetClip(0);
            player.Play();
        }
        cGUIQDMovieNode::OffsetRenderPriority(n, 3);
        cGUIQDMovieNode::MarkTransformsDirty(n);
        n->SetVisible(false);
        n->SetVisible(true);
    }
    cGUIQDMovieNode::OffsetRenderPriority(root, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes([] {
        Qd::qdAttachModelTypes();
        Qd::Fp::qdAttachEffectTypes();
        Qd::qdRegisterAnimationCreators();
        Qd::qdRegisterEffectMaterialType();
    });
    static bool registered = (cClassRTIBase::RegisterAll(), true);
    (void)registered;
    static const std::vector<std::uint8_t> screen = screenModel(), badge = badgeModel(), clip = clips();

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("\n----\n");
    const std::string first = input.substr(0, cut);
    const std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 6);

    Qd::SimpleMemoryFileSystem fs;
    fs.setStreamSlots(8);
    fs.addFile(Qd::qdStringFromText("res/demo_screen.qdm"), screen.data(), static_cast<Qd::s32>(screen.size()));
    fs.addFile(Qd::qdStringFromText("res/demo_badge.qdm"), badge.data(), static_cast<Qd::s32>(badge.size()));
    fs.addFile(Qd::qdStringFromText("res/demo_clips.qda"), clip.data(), static_cast<Qd::s32>(clip.size()));
    cGUIResourceSet resources;
    resources.SetFileSystem(&fs);
    resources.ReadResourceSet(Qd::qdStringFromText("res/"), nullptr);
    Qd::Fp::RenderList renderList;

    auto read = [&](const std::string& text) -> cGUIQDMovie* {
        Qd::ConfigParser parser;
        Qd::ConfigStruct tree;
        if (!parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())))
            return nullptr;
        auto* m = new cGUIQDMovie();
        m->LoadTree(tree, &renderList, &resources);
        return m;
    };
    cGUIQDMovieRef host(read(first));
    if (!host)
        return 0;
    cGUIQDMovieRef overlay(second.empty() ? nullptr : read(second));
    resources.LoadPending();
    for (cGUIQDMovie* m : {host.Get(), overlay.Get()})
        if (m && m->Root())
            m->Root()->Prepare();

    host->Activate();
    if (overlay) {
        overlay->hostMovie = host;
        overlay->Activate();
    }
    exercise(*host.Get());
    for (int i = 0; i < 3; ++i)
        host->Update(0.2f);
    // The host deactivated under an attached overlay, then the overlay.
    host->Deactivate();
    if (overlay)
        overlay->Deactivate();
    host->Activate();
    {
        cGUIQDMovieRef copy(host->Clone());
        if (copy->Root()) {
            copy->Root()->Link(nullptr, resources);
            copy->Root()->Prepare();
            copy->Activate();
            exercise(*copy.Get());
            copy->Update(0.1f);
        }
    }
    host->Update(0.1f);
    // Released while active: the movie deactivates itself first.
    overlay.Release();
    host.Release();
    return 0;
}
