// max_len: 65536
// fuzz_args: -close_fd_mask=2
// The configuration object reader on arbitrary files: the input is cut at
// lines "----" into main.cfg, a.cfg, b.cfg and c.cfg (so includes, cycles
// and templates across files are reached), read through the cached loader
// into objects of classes with one property of each descriptor kind and a
// layer class; then the main file fills a game configuration object. Every
// object a read creates is freed; nothing may crash, hang or leak.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/game_config.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/rti_property.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<struct FuzzTracked*>& fuzzLive()
{
    static std::set<FuzzTracked*> live;
    return live;
}
struct FuzzTracked {
    FuzzTracked() { fuzzLive().insert(this); }
    virtual ~FuzzTracked() { fuzzLive().erase(this); }
};

struct FuzzItem : FuzzTracked {
    static cClassRTIBase* GetStaticClassRTI();
};

struct FuzzNode : FuzzItem {
    static cClassRTIBase* GetStaticClassRTI();
    void SetName(Qd::PureString t) { name.assign(t.data ? t.data : "", t.data ? static_cast<size_t>(t.length) : 0); }
    Qd::s32 i = 0;
    Qd::s16 s = 0;
    Qd::s8 c = 0;
    bool b = false;
    float f = 0.0f;
    Qd::String text;
    std::string name;
    FuzzNode* child = nullptr;
    std::vector<FuzzNode*> nodes;
    std::vector<FuzzItem*> items;
};

// A layer nobody counted yet may be deleted like the other objects.
struct FuzzLayer : GUI::cGUILayer, FuzzTracked {
    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float) override {}
    bool IsActive() override { return true; }
    bool AcceptsInput() override { return true; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}
    static cClassRTIBase* GetStaticClassRTI();
};

void registerItem(tClassRTI&) {}
void registerNode(tClassRTI& rti)
{
    using N = FuzzNode;
    rti.AddProperty(new tSimpleRTIProperty<N, Qd::s32>("I", &N::i));
    rti.AddProperty(new tSimpleRTIProperty<N, Qd::s16>("S", &N::s));
    rti.AddProperty(new tSimpleRTIProperty<N, Qd::s8>("C", &N::c));
    rti.AddProperty(new tSimpleRTIProperty<N, bool>("B", &N::b));
    rti.AddProperty(new tSimpleRTIProperty<N, float>("F", &N::f));
    rti.AddProperty(new tSimpleRTIProperty<N, Qd::String>("Text", &N::text));
    rti.AddProperty(new tManualRTIProperty<N, Qd::PureString>("Name", &N::SetName));
    rti.AddProperty(new tObjPtrRTIProperty<N, N>("Child", &N::child));
    rti.AddProperty(new tPtrDynamicArrayRTIProperty<N, N>("Nodes", &N::nodes));
    rti.AddProperty(new tInterfaceDynamicArrayRTIProperty<N, FuzzItem>("Items", &N::items));
    cClassRTIBase::AddInterface(&rti, cRTIInterfaceEntry{FuzzItem::GetStaticClassRTI(), &rtiCastTo<FuzzNode, FuzzItem>});
}
void registerLayer(tClassRTI& rti) { GUI::cGUILayer::RegisterLayerProperties(rti); }

tClassRTI g_item("Item", &registerItem, &rtiCreate<FuzzItem>, &rtiDestroy<FuzzItem>);
tClassRTI g_node("Node", &registerNode, &rtiCreate<FuzzNode>, &rtiDestroy<FuzzNode>);
GUI::tGUILayerClassRTI g_layer("Layer", &registerLayer, &rtiCreate<FuzzLayer>, &rtiDestroy<FuzzLayer>);

cClassRTIBase* FuzzItem::GetStaticClassRTI() { return &g_item; }
cClassRTIBase* FuzzNode::GetStaticClassRTI() { return &g_node; }
cClassRTIBase* FuzzLayer::GetStaticClassRTI() { return &g_layer; }

// Every object the read made, top-level or nested.
void freeObjects()
{
    while (!fuzzLive().empty())
        delete *fuzzLive().begin();
}
// And a top-level object of another registered class the input names, which
// the reader hands to its caller (as the game's GUI takes its layers).
void freeObjects(const cGUIConfigReader& reader)
{
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (ref.object && ref.rti != &g_item && ref.rti != &g_node && ref.rti != &g_layer)
            ref.Destroy();
    }
    freeObjects();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = (cClassRTIBase::RegisterAll(), true);
    (void)registered;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files;
    size_t from = 0;
    while (files.size() < 3) {
        size_t cut = input.find("\n----\n", from);
        if (cut == std::string::npos)
            break;
        files.push_back(input.substr(from, cut - from));
        from = cut + 6;
    }
    files.push_back(input.substr(from));
    static const char* names[] = {"main.cfg", "a.cfg", "b.cfg", "c.cfg"};
    Qd::SimpleMemoryFileSystem fs;
    fs.setStreamSlots(8);
    for (size_t i = 0; i < files.size(); ++i)
        fs.addFile(Qd::qdStringFromText(names[i]), files[i].data(), static_cast<Qd::s32>(files[i].size()));

    cTEVGUIConfigLoader loader;
    {
        cGUIConfigReader reader;
        reader.SetFileSystem(&fs);
        reader.SetLoader(&loader);
        reader.ReadFile(Qd::qdStringFromText("main.cfg"));
        freeObjects(reader);
        // A second read through the cache sees the same trees.
        reader.ReadFile(Qd::qdStringFromText("main.cfg"));
        freeObjects(reader);
    }
    loader.Purge(false);

    Qd::ConfigParser parser;
    Qd::ConfigStruct tree;
    if (parser.parseText(tree, files[0].data(), static_cast<Qd::s32>(files[0].size()))) {
        cGameConfig config;
        config.Read(&tree, &tree);
        config.ReleasePreviewTables();
        freeObjects();
    }
    return 0;
}
