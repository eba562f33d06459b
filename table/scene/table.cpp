/*
 * Ties a table's logic to its scene. It reads the model files, indexes their nodes by name and
 * lets the logic bind bodies, sensors, clip players and panels to those nodes. Reading the table
 * model fills shapes_, indexModelNodes pairs the shapes with their nodes, and setUpDisplayAndHud
 * makes static bodies of the shapes still free, so the logic has to bind its nodes between the
 * last two. In a frame, advance runs the physics and then what follows it, and afterStep ends the
 * step once. The display and countdown textures are made, shown and released separately, and
 * materials let go of them before they are released.
 */
#include "table/scene/table.h"

#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball.h"
#include "table/elements/bigyo_row_model.h"
#include "engine/render/texture_cache.h"
#include "table/play/table_camera_view.h"
#include "table/scene/collision_block.h"
#include "table/scene/dm_device_textures.h"
#include "engine/material/effect_material.h"
#include "engine/render/render_device.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "engine/scene/object_table.h"
#include "table/scene/model_scene_node.h"
#include "table/scene/play_table_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A null text or a length of zero or less gives an empty view, which callers can test for. The
// view borrows the characters of s and must not outlive them.
std::string_view view(const GLStr& s) {
    return s.text && s.length > 0 ? std::string_view(s.text, static_cast<size_t>(s.length)) : std::string_view();
}

// Borrows the name held by the node, so the view is good only while the node lives and keeps its
// name.
std::string_view nameOf(const Qd::Fp::Space& node) {
    const char* text = node.name.data();
    return text ? std::string_view(text, static_cast<size_t>(node.name.length())) : std::string_view();
}

// The sizes are compared first because the subtraction is unsigned: for a text of 3 and a tail of
// 4 characters it would wrap to a huge position and substr would throw.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

Qd::PureString pure(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

// The whole of a file through the table's files (a package member is read
// through its stream, which unpacks it); false when it is missing, larger
// than `limit` or unreadable.
bool readFile(Qd::FileSystem& fs, const std::string& path, std::size_t limit, std::vector<Qd::u8>& out,
              std::string& error) {
    const Qd::PureString p = pure(path);
    Qd::FileStatus st;
    fs.stat(p, st);
    if (!st.isFile) {
        error = path + ": missing";
        return false;
    }
    // The size is known to be positive before it is cast to unsigned, so the comparison with the
    // limit sees the real value. An empty file is refused here too.
    if (st.size <= 0 || static_cast<std::uint64_t>(st.size) > limit) {
        error = path + ": empty or larger than a table file may be";
        return false;
    }
    Qd::InputStream* in = fs.openOrNull(p);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    out.resize(static_cast<std::size_t>(st.size));
    const Qd::s32 got = in->read(out.data(), static_cast<Qd::s32>(out.size()));
    // Closed before the count is checked, so that a short read does not leave the stream open.
    // After a short read, out keeps its full size with incomplete content and must not be used.
    fs.closeStream(in);
    if (got != static_cast<Qd::s32>(out.size())) {
        error = path + ": cannot read";
        return false;
    }
    return true;
}

// Removes the item wherever it is listed and keeps the order of the others. Only addresses are
// compared, so an item that is not in the list changes nothing.
template <class T>
void eraseOne(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace


// Puts the quality folder in place of the last marker in the path. With high quality on, a path
// made of "a/", the marker and "/b/" becomes "a/gfx_high/b/"; a path without a marker comes back
// unchanged.
std::string Table::resolveGraphicsPath(const std::string& path, bool highQuality) {
    static constexpr std::string_view marker = "<GFXDIR>";
    const size_t at = path.rfind(marker);
    if (at == std::string::npos)
        return path;
    return path.substr(0, at) + (highQuality ? "gfx_high" : "gfx_low") + path.substr(at + marker.size());
}

Table::Table(const std::string& graphicsPath, bool highQuality, const std::string& rootPath)
    : tablePath_(resolveGraphicsPath(graphicsPath, highQuality)), rootPath_(rootPath),
      parts_(std::make_unique<TableParts>(world)) {
    slice = DefaultSlice;
    world.setGravity(Physics::kDefaultGravity.x, Physics::kDefaultGravity.y, Physics::kDefaultGravity.z);
    dotMatrix.prefix = rootPath_ + "dotmatrix/";
    // The displays live in the set's arena and go with its teardown list.
    for (DotMatrixDisplay*& d : displays_) {
        d = dotMatrix.arena.make<DotMatrixDisplay>();
        dotMatrix.adoptDisplay(d);
    }
    // uploadDisplays falls back on this palette while the display set has no current one, so it
    // has to be filled before the first upload.
    dmApplyColorPreset(defaultPalette_, 0);
}

Table::~Table() {
    // The bodies bound to nodes belong to their logic objects, which may be
    // gone already: their node references are left alone.
    // The world must list nothing of this table's own once it is gone.
    world.clear();
    // Released in the destructor's body, while the member models still exist, because these calls
    // write to the models' materials.
    releaseGuiTextures();
    releaseDisplayTextures();
    releaseReflectionTexture();
    // The world was cleared above, so it no longer lists these bodies when they are destroyed.
    staticBodies_.clear();
}

// ---- Models

std::unique_ptr<Qd::Fp::Model> Table::readModel(const std::string& path, bool required, std::string& error,
                                                bool tableNodes, Qd::FileSystem* from) {
    std::vector<Qd::u8> bytes;
    // Without a given source the table's own files serve. When there are none either, the test
    // below skips readFile, which would otherwise have written the error, and the message is set
    // there instead.
    if (!from)
        from = files_;
    if (!from || !readFile(*from, path, MaxModelBytes, bytes, error)) {
        if (!from)
            error = path + ": no files to read it from";
        // An optional model's failure goes to the load log here, so its caller may ignore the
        // error text. A required model's failure is left to the caller to report.
        if (!required)
            loadLog_.push_back(error + ", skipped");
        return nullptr;
    }
    auto model = std::make_unique<Qd::Fp::Model>(pure(path));
    Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    try {
        // The header comes first because both calls read on from the same stream. If either
        // throws, the half-read model is freed with its pointer and the caller gets null.
        Qd::Fp::Model::readHeader(in);
        // Only the table model's nodes carry collision descriptions.
        Qd::Fp::Model::read(pure(path), *model, in, required && tableNodes ? this : nullptr);
    } catch (const Qd::Exception& e) {
        error = path + ": " + e.what();
        if (!required)
            loadLog_.push_back(error + ", skipped");
        return nullptr;
    }
    // A texture file the model names that cannot be read: a table model
    // without it is a damaged table; another model shows the missing texture.
    const std::string missing = loadModelTextures(*model, *from);
    // For a required model the failure comes after the read, when shapes_ may already hold its
    // collision shapes, so the caller has to clear them. An optional model is still returned, its
    // missing textures logged by loadModelTextures.
    if (!missing.empty() && required) {
        error = path + ": " + missing;
        return nullptr;
    }
    return model;
}

// Only the main model can fail the load; the score and trophy models are optional. shapes_ is
// emptied first because it is keyed by the node addresses of the model being replaced, and
// nodeData fills it again during the read.
bool Table::loadGuiModels(const std::string& mainModel, const std::string& scoreModel, std::string& error) {
    shapes_.clear();
    loadLog_.clear();
    model_ = readModel(tablePath_ + mainModel, true, error);
    if (!model_) {
        shapes_.clear();
        std::fprintf(stderr, "table: %s\n", error.c_str());
        return false;
    }
    std::string why;
    if (!scoreModel.empty())
        score_ = readModel(tablePath_ + scoreModel, false, why);
    trophy_ = readModel(tablePath_ + "trophy.qdm", false, why);
    if (trophy_)
        loadTrophyAnimation();
    // Comes last because it prints the log lines gathered by the reads above and indexes the nodes
    // of the new model_.
    finishModelLoad();
    return true;
}

// Works in two passes: it collects the cache slots the materials still wait for, loads them in one
// call, then looks at each slot again to see what arrived. Returns a message for the first missing
// texture, or an empty string when there is none.
std::string Table::loadModelTextures(Qd::Fp::Model& model, Qd::FileSystem& from) {
    // The texture files the model's materials name were registered while it
    // was read: load those from the files it came from (other pending
    // textures are their owners' to load), then let its materials take them.
    Qd::TextureCache& cache = Qd::qdTextureCache();
    Qd::Fp::ObjectTable objects;
    model.collectObjects(objects);
    std::vector<Qd::s32> slots;
    // A parameter counts when it is of type 8, not yet resolved and its first value, used as a
    // cache slot, is not negative. Two parameters sharing a texture list its slot twice.
    for (Qd::Material* material : objects.materials)
        if (const auto* effect = dynamic_cast<const Qd::EffectMaterial*>(material))
            for (const Qd::EffectMaterial::Parameter& p : effect->parameters)
                if (p.type == 8 && !p.resolved && static_cast<Qd::s32>(p.value[0]) >= 0)
                    slots.push_back(static_cast<Qd::s32>(p.value[0]));
    if (slots.empty())
        return std::string();
    // Named before the load: a slot that failed names the missing texture.
    std::vector<std::string> names;
    // Filled in the order of slots, duplicates included, so that names[i] belongs to slots[i] in
    // the check after the load.
    for (Qd::s32 slot : slots) {
        const Qd::String n = cache.nameAt(slot);
        names.emplace_back(n.data ? n.data : "", static_cast<size_t>(n.length));
    }
    cache.loadPending(slots, nullptr, false, &from);
    for (Qd::Material* material : objects.materials)
        material->resolveTextures();
    // A file that could not be read holds the missing texture (this load's
    // or an earlier one's).
    std::string first;
    // A slot without a texture and a slot holding the cache's missing texture are treated alike.
    // Each one is logged, but only the first is returned.
    for (size_t i = 0; i < slots.size(); ++i) {
        const Qd::Texture* t = cache.textureAt(slots[i]);
        if (t && t != cache.missingTexture)
            continue;
        const std::string& name = names[i];
        if (first.empty())
            first = name + ": texture missing or unreadable";
        loadLog_.push_back(name + ": texture missing or unreadable, shown as the missing texture");
    }
    return first;
}

// The GUI model is read before the log is printed because its read can add lines of its own. The
// nodes indexed at the end are those of the table model, not of the GUI model.
void Table::finishModelLoad() {
    readTableGuiModel();
    for (const std::string& line : loadLog_)
        std::fprintf(stderr, "table: %s\n", line.c_str());
    indexModelNodes();
}

void Table::readTableGuiModel() {
    std::string why;
    if (!guiFolder.empty()) {
        // The GUI model and the countdown digits come from guiFiles when it is set and from files_
        // otherwise. readModel makes that choice itself for a null source, while the digits' load
        // needs it spelled out.
        gui_ = readModel(guiFolder + "tablegui.qdm", false, why, false, guiFiles);
        // The countdown's digits go with the GUI model.
        if (gui_)
            hudCounters_.load(guiFiles ? guiFiles : files_, guiFolder, loadLog_);
    } else {
        loadLog_.push_back("no GUI folder: the table GUI model is skipped");
    }
}

// Reads a further required model from the table's folder and hands it to the caller. Collision
// blocks are not taken from it, so shapes_ goes on describing the table model alone.
std::unique_ptr<Qd::Fp::Model> Table::loadModel(const std::string& name, std::string& error) {
    return readModel(tablePath_ + name, true, error, false);
}

// Takes the table model from memory. Unlike loadGuiModels it loads no texture files and no GUI,
// score or trophy model. The earlier model is dropped before the data is checked, so after a
// failure the table has no model.
bool Table::loadTableModel(const Qd::u8* data, std::size_t size, std::string& error) {
    shapes_.clear();
    model_.reset();
    if (!data || size == 0 || size > MaxModelBytes) {
        error = "no table model";
        return false;
    }
    auto model = std::make_unique<Qd::Fp::Model>(Qd::PureString("table.qdm", 9));
    Qd::MemoryInputStream in(data, static_cast<Qd::s32>(size));
    try {
        Qd::Fp::Model::readHeader(in);
        Qd::Fp::Model::read(Qd::PureString("table.qdm", 9), *model, in, this);
    } catch (const Qd::Exception& e) {
        error = std::string("table model: ") + e.what();
        shapes_.clear();
        return false;
    }
    // Stored only after a complete read. The index needs both model_ and the shapes that nodeData
    // collected during that read, so it is built after this.
    model_ = std::move(model);
    indexModelNodes();
    return true;
}

// Receives a node's collision block while the model is being read and stores the shape under the
// node's address. Failures are thrown, which breaks off the model read that made the call.
void Table::nodeData(Qd::Fp::Space* node, Qd::u32 size, Qd::InputStream& in) {
    // A record the reader made no node of has no place for its shape.
    if (node == nullptr)
        throw Qd::SceneLoadError("a collision block without its node");
    // An earlier shape of the node goes first, so the last block reported for a node counts and a
    // block of size 0 leaves it without a shape.
    shapes_.erase(node);
    if (size == 0)
        return;
    // Checked before the buffer is allocated, so that a damaged size field cannot ask for an
    // enormous block.
    if (size > TableCollisionBlockMax)
        throw Qd::SceneLoadError("node " + std::string(nameOf(*node)) + ": collision block too large");
    std::vector<Qd::u8> bytes(size);
    if (in.read(bytes.data(), static_cast<Qd::s32>(size)) != static_cast<Qd::s32>(size))
        throw Qd::SceneLoadError("node " + std::string(nameOf(*node)) + ": short collision block");
    std::string error;
    std::unique_ptr<Physics::Collidable> shape = readTableCollisionBlock(bytes.data(), bytes.size(), error);
    if (!shape)
        throw Qd::SceneLoadError("node " + std::string(nameOf(*node)) + ": " + error);
    // shapes_ owns the shape. The node entries and the bodies bound to them work with plain
    // pointers to it, so it has to outlive their use.
    shapes_[node] = std::move(shape);
}

// Builds the name index from model_. Entries with a space came from a model and are dropped;
// entries made by adoptNode have none and stay, so an adopted name wins over a model node of the
// same name.
void Table::indexModelNodes() {
    // The model's own nodes replace those of an earlier model.
    for (auto it = nodes_.begin(); it != nodes_.end();)
        it = it->second.space ? nodes_.erase(it) : std::next(it);
    modelNodes_.clear();
    if (!model_)
        return;
    for (Qd::Fp::Space* space : model_->nodes) {
        auto* t = dynamic_cast<Qd::Fp::Transformable*>(space);
        const std::string_view name = nameOf(*space);
        // Nodes that are not transformable or have no name cannot be looked up. Of several nodes
        // with one name the first is indexed and the later ones are left out.
        if (!t || name.empty() || nodes_.count(name))
            continue;
        modelNodes_.push_back(std::make_unique<ModelSceneNode>(*t));
        NodeEntry e;
        e.node = modelNodes_.back().get();
        e.space = space;
        auto shape = shapes_.find(space);
        // A borrowed pointer into shapes_, or null when the node came with no collision block.
        e.shape = shape != shapes_.end() ? shape->second.get() : nullptr;
        nodes_.emplace(std::string(name), e);
    }
}

// Registers a node that belongs to no model. The entry borrows both pointers, so the caller keeps
// the node and the shape alive. A null shape is allowed; a null node, an empty name or a name
// already in use is refused.
bool Table::adoptNode(const std::string& name, Physics::SceneNode* node, Physics::Collidable* shape) {
    if (!node || name.empty() || nodes_.count(name))
        return false;
    NodeEntry e;
    e.node = node;
    e.shape = shape;
    nodes_.emplace(name, e);
    return true;
}

// The list is rebuilt at each call in a shared member, so a reference kept from an earlier call
// shows the new content.
const std::vector<Physics::RigidBody*>& Table::staticBodies() const {
    staticView_.clear();
    for (const auto& b : staticBodies_)
        staticView_.push_back(b.get());
    return staticView_;
}

// ---- The start pass

bool Table::cameraParameters(CameraNode& out) const {
    // Without readable camera parameters, out is left as it was and the result is false.
    if (hasCameraParameters_)
        out = cameraParameters_;
    return hasCameraParameters_;
}

// The mirror set: with reflections on and names listed, the listed nodes,
// "hideMirror" and their subtrees are marked; otherwise the marks stay.
void Table::markMirrorHidden() {
    if (!model_ || !reflections || mirrorHiddenNodes.empty())
        return;
    mirrorHidden_.clear();
    auto markTree = [this](Qd::Fp::Space* root) {
        // Walks the subtree with a list of open nodes instead of recursion, so a deep tree does
        // not use up the call stack. The marks go into a set, so the order of the walk and nodes
        // reached twice do not matter.
        std::vector<Qd::Fp::Space*> open{root};
        while (!open.empty()) {
            Qd::Fp::Space* s = open.back();
            open.pop_back();
            mirrorHidden_.insert(s);
            for (Qd::Fp::Space* c = s->firstChild(); c; c = c->nextSibling())
                open.push_back(c);
        }
    };
    // A listed name the model does not have is passed over without a message.
    for (const std::string& name : mirrorHiddenNodes)
        if (Qd::Fp::Space* node = model_->findNode(pure(name)))
            markTree(node);
    if (Qd::Fp::Space* node = model_->findNode(Qd::PureString("hideMirror", 10)))
        markTree(node);
}

// The start pass, to be run once the logic has bound its nodes. It can run again: the node lists
// are rebuilt from nothing, while static bodies are made only when there are none yet.
void Table::setUpDisplayAndHud() {
    world.setNudgeOffset(0.0f, 0.0f, 0.0f);
    world.setNudgeVelocity(0.0f, 0.0f, 0.0f);
    resetRootTransform();
    camera_ = nullptr;
    low_.clear();
    high_.clear();
    sceneList_.clear();
    trophyList_.clear();
    reflectionList_.clear();
    if (model_) {
        // Objects that must not follow the nudge of the playfield leave
        // their parents.
        for (Qd::Fp::Space* space : model_->nodes)
            if (nameOf(*space).substr(0, 9) == "nonnudge_" && space->parent())
                space->detach();
        for (Qd::Fp::Space* space : model_->nodes) {
            // The endings are case sensitive: "ramp_LOW" goes to low_, "ramp_HIGH" to high_ and
            // "ramp_low" to neither.
            const std::string_view name = nameOf(*space);
            if (endsWith(name, "_LOW"))
                low_.push_back(space);
            else if (endsWith(name, "_HIGH"))
                high_.push_back(space);
        }
        camera_ = model_->findNode(Qd::PureString("camera", 6));
        // Cleared before the attempt so that parameters of an earlier run do not count. When
        // reading fails, camera_ still holds the node, but cameraParameters reports that there are
        // none.
        hasCameraParameters_ = false;
        if (camera_) {
            try {
                cameraParameters_ = readCameraNode(findCameraPair(*model_, Qd::PureString("camera", 6)).node);
                hasCameraParameters_ = true;
            } catch (const CameraNodeError& e) {
                std::fprintf(stderr, "table: %s\n", e.what());
            }
        }
        if (Qd::Fp::Space* hide = model_->findNode(Qd::PureString("toHide", 6)))
            hide->setVisible(false);
        // Static bodies: every collision description no logic object took
        // that collides with the ball.
        if (staticBodies_.empty())
            for (auto& [name, entry] : nodes_) {
                // Passes over adopted nodes, nodes without a shape, nodes a body or sensor has
                // taken and shapes without material kinds. Because bind and attachSensorToNode set
                // taken, a node bound only after this pass would already have a static body on its
                // shape.
                if (!entry.space || !entry.shape || entry.taken || !entry.shape->hasMaterialKinds())
                    continue;
                auto body = std::make_unique<Physics::RigidBody>();
                body->attachToNode(entry.node, entry.shape);
                // From here on the body has no tie to its node: tracking is off, the node pointer
                // is null and the dirty flag is cleared. The shape it got above stays.
                body->tracksNode = 0;
                body->node = nullptr;
                body->flags = static_cast<Physics::u8>(body->flags & ~Physics::kBodyNodeDirty);
                world.addRigidBody(body.get());
                // The world was given the plain pointer and staticBodies_ keeps the ownership.
                // Moving the unique_ptr does not move the body, so the world's pointer stays good.
                staticBodies_.push_back(std::move(body));
            }
        // One rebuild after the loop covers the bodies added by it.
        world.rebuildArrays();
        // Has to come before the reflection list is built, since that list leaves out the nodes
        // hidden in the mirror.
        markMirrorHidden();
        sceneList_.push_back(model_.get());
        for (Qd::Fp::Space* space : model_->nodes)
            if (!hiddenInMirror(space))
                reflectionList_.push_back(space);
    }
    startTrophyAndGlyphs();
    // ---- Play table parts: the row models are prepared after the score
    // model and before the table model, then the camera takes its node.
    bindRowModels();
    startCamera();
    setUpHud();
}

// A GUI model that cannot be set up costs only a message and does not stop the table. Without a
// GUI model the HUD is cleared.
void Table::setUpHud() {
    std::string why;
    if (gui_ && !hud_.setUp(gui_.get(), why))
        std::fprintf(stderr, "table: %s; the HUD is drawn without it\n", why.c_str());
    else if (!gui_)
        hud_.clear();
}

// ---- Clip lists

bool Table::addClipAnimation(const std::string& name, std::unique_ptr<Qd::Fp::Animation> animation) {
    // The first animation of a name stays, because emplace does not overwrite. False means either
    // a null animation or a name already in use.
    return animation && animations_.emplace(name, std::move(animation)).second;
}

bool Table::addClipAnimation(const TableClipList& a, std::string& error) {
    // Written as "not greater than zero" so that a rate that is not a number fails as well; an
    // infinite rate is caught by the second test.
    if (!(a.frameRate > 0.0f) || !std::isfinite(a.frameRate)) {
        error = "animation " + a.name + ": the frame rate must be positive";
        return false;
    }
    // Built apart and registered only when the last clip has been accepted, so a bad clip leaves
    // no partial animation behind.
    auto clips = std::make_unique<Qd::Fp::Animation>();
    clips->rate = a.frameRate;
    for (const TableClipList::Clip& c : a.clips)
        if (!appendClip(*clips, c.name, c.startFrame, c.endFrame)) {
            error = "animation " + a.name + ": clip " + c.name + " has a name past 24 bytes or frames not finite";
            return false;
        }
    if (!addClipAnimation(a.name, std::move(clips))) {
        error = "second animation " + a.name;
        return false;
    }
    return true;
}

// Loads a clip file from the table's folder when makePlayer meets a name it does not know. A file
// that is missing or cannot be read gives just false; one that can be read but not decoded also
// prints a message.
bool Table::loadAnimationFile(const std::string& name) {
    if (!files_ || name.empty() || name.size() > 255)
        return false;
    const std::string path = tablePath_ + name + ".qda";
    std::vector<Qd::u8> bytes;
    std::string error;
    if (!readFile(*files_, path, MaxModelBytes, bytes, error))
        return false;
    auto animation = std::make_unique<Qd::Fp::Animation>();
    Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    try {
        Qd::Fp::Animation::load(in, *animation);
    } catch (const Qd::Exception& e) {
        std::fprintf(stderr, "table: %s: %s\n", path.c_str(), e.what());
        return false;
    }
    return addClipAnimation(name, std::move(animation));
}

// ---- Nodes and bodies

Table::NodeEntry* Table::find(const GLStr& name) {
    // Null for an unknown name. The pointer leads into nodes_ and must not be kept across
    // indexModelNodes, which erases the entries of model nodes.
    auto it = nodes_.find(view(name));
    return it == nodes_.end() ? nullptr : &it->second;
}

Physics::SceneNode* Table::sceneNode(const GLStr& node) {
    NodeEntry* n = find(node);
    return n ? n->node : nullptr;
}

bool Table::nodeMatrix(const GLStr& node, Qd::Matrix_float& out) {
    NodeEntry* n = find(node);
    if (!n)
        return false;
    out = n->node->getWorldMatrix();
    return true;
}

// Ties a body to a named node. An adopted node is attached directly and goes on offering its
// shape, while a model node hands its shape to one body until detachBody gives it back. Listing
// the body in the world is left to the callers.
Table::NodeEntry* Table::bind(Physics::RigidBodyBase& body, const GLStr& node) {
    NodeEntry* n = find(node);
    if (!n)
        return nullptr;
    if (n->space) {
        // A body bound to a model node takes over its collision description
        // (the node offers none to others afterwards) and joins the table's
        // list.
        Physics::Collidable* shape = n->offered(body);
        parts_->bodies.attach(*n->node, shape, body);
        if (shape) {
            // given remembers the shape and holder the body, which is what detachBody needs to
            // undo this. With shape set to null, attachSensorToNode refuses the node and the start
            // pass makes no static body of it.
            n->given = shape;
            n->holder = &body;
            n->shape = nullptr;
        }
    } else {
        body.attachToNode(n->node, n->shape);
    }
    n->taken = true;
    return n;
}

// Unlike the overload for RigidBodyBase, this one accepts a node without a shape and lists the
// body in the world itself. The node is looked up before binding, so an unknown name leaves the
// body untouched.
bool Table::attachBodyToNode(Physics::RigidBody* body, const GLStr& node) {
    if (!body || !find(node))
        return false;
    bind(*body, node);
    // The owner moves the body; it neither follows nor writes the node.
    body->tracksNode = 0;
    body->node = nullptr;
    body->flags = static_cast<Physics::u8>(body->flags & ~Physics::kBodyNodeDirty);
    // A node without collision description only carries the body's velocity.
    if (body->shape) {
        world.addRigidBody(body);
        world.rebuildArrays();
    }
    return true;
}

// Refuses a node that offers this body no shape, before anything is changed. The body is bound but
// not listed; a responsive body, for example, still needs addResponsiveBody.
bool Table::attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& node) {
    NodeEntry* n = find(node);
    if (!body || !n || !n->offered(*body))
        return false;
    bind(*body, node);
    return true;
}

bool Table::attachBodyToNode(const GLStr& node, Physics::RigidBodyBase& body) { return attachBodyToNode(&body, node); }

void Table::addResponsiveBody(Physics::ResponsiveRigidBody& body) {
    world.addResponsiveBody(&body);
    world.rebuildArrays();
}

// Undoes bind: the attachment is forgotten, the shape goes back to its node and the world no
// longer lists the body. The whole index is searched, so a body holding shapes of several nodes
// returns each of them. taken stays set, so a later start pass makes no static body there.
void Table::detachBody(Physics::RigidBodyBase& body) {
    parts_->bodies.forget(body);
    for (auto& [name, entry] : nodes_)
        if (entry.holder == &body) {
            entry.shape = entry.given;
            entry.holder = nullptr;
            entry.given = nullptr;
        }
    relistWithout(&body);
}

// The sensor shares the node's shape instead of taking it over, so several sensors may use one
// node. Setting taken keeps the start pass from turning the sensor's volume into a solid static
// body. A node whose shape a body already holds is refused.
bool Table::attachSensorToNode(const GLStr& node, Physics::Sensor& sensor) {
    NodeEntry* n = find(node);
    if (!n || !n->shape)
        return false;
    sensor.shape = n->shape;
    sensor.node = n->node;
    n->taken = true;
    world.addVolumeSensor(&sensor);
    world.rebuildArrays();
    return true;
}

// Needs the node but no collision shape. The node's local matrix at the time of the call becomes
// the rest matrix, so attach while the node is at rest. taken is not set, so a shape on the same
// node can still become a static body.
bool Table::attachWireSensorToNode(const GLStr& node, Physics::WireSensor& sensor) {
    NodeEntry* n = find(node);
    if (!n)
        return false;
    sensor.restMatrix = n->node->getLocalMatrix();
    sensor.node = n->node;
    world.addWireSensor(&sensor);
    return true;
}

void Table::detachSensor(Physics::Sensor& sensor) { relistWithout(&sensor); }

void Table::detachWireSensor(Physics::WireSensor& sensor) { relistWithout(&sensor); }

// Takes one object out of the world by copying its lists, clearing it and adding the rest again in
// the same order. The address is only compared. A further kind of object listed in the world would
// have to be copied here too, or detaching anything would drop it.
void Table::relistWithout(const void* gone) {
    // Brings the combined body list up to date, because the loop below relies on its length and
    // order.
    world.rebuildArrays();
    // The combined body list holds the rigid bodies first, then the
    // processable, responsive and effector bodies.
    std::vector<Physics::RigidBody*> rigid(world.rigidBodies().begin(), world.rigidBodies().end());
    std::vector<Physics::ProcessableRigidBody*> processable;
    std::vector<Physics::ResponsiveRigidBody*> responsive;
    std::vector<Physics::Effector*> effectors;
    // The rigid bodies are already copied, so the loop starts behind them: with 5 rigid bodies and
    // 8 bodies in all, indexes 5 to 7 are sorted by their type.
    for (Qd::s32 i = static_cast<Qd::s32>(rigid.size()); i < world.bodyCount(); ++i) {
        Physics::RigidBodyBase* b = world.bodyAt(i);
        if (auto* p = dynamic_cast<Physics::ProcessableRigidBody*>(b))
            processable.push_back(p);
        else if (auto* r = dynamic_cast<Physics::ResponsiveRigidBody*>(b))
            responsive.push_back(r);
        else if (auto* e = dynamic_cast<Physics::Effector*>(b))
            effectors.push_back(e);
    }
    // Sphere and mesh sensors share one list because addVolumeSensor takes both kinds back.
    std::vector<Physics::Sensor*> sensors(world.sphereSensors().begin(), world.sphereSensors().end());
    sensors.insert(sensors.end(), world.meshSensors().begin(), world.meshSensors().end());
    std::vector<Physics::WireSensor*> wires(world.wireSensors().begin(), world.wireSensors().end());
    std::vector<Physics::PointMagnet*> magnets(world.pointMagnets().begin(), world.pointMagnets().end());
    // Listing resets a sensor's ball sets; the others keep theirs.
    struct Masks {
        Physics::u32 previous, current;
        Physics::s32 deflection;
    };
    // Filled in the order of the sensor lists, so the same index finds an object and its saved
    // sets. The entry of the removed object stays in place to keep the two in step.
    std::vector<Masks> sensorMasks, wireMasks;
    for (Physics::Sensor* s : sensors)
        sensorMasks.push_back({s->previousMask, s->currentMask, 0});
    for (Physics::WireSensor* w : wires)
        wireMasks.push_back({w->previousMask, w->currentMask, w->deflectionStep});

    world.clear();
    for (Physics::RigidBody* b : rigid)
        if (b != gone)
            world.addRigidBody(b);
    for (Physics::ProcessableRigidBody* b : processable)
        if (b != gone)
            world.addProcessableBody(b);
    for (Physics::ResponsiveRigidBody* b : responsive)
        if (b != gone)
            world.addResponsiveBody(b);
    for (Physics::Effector* b : effectors)
        if (b != gone)
            world.addEffector(b);
    for (size_t i = 0; i < sensors.size(); ++i)
        if (sensors[i] != gone) {
            // The saved sets go back after the add, since the add resets them. Restored before it,
            // they would be lost, and with them which balls are inside the sensor.
            world.addVolumeSensor(sensors[i]);
            sensors[i]->previousMask = sensorMasks[i].previous;
            sensors[i]->currentMask = sensorMasks[i].current;
        }
    for (size_t i = 0; i < wires.size(); ++i)
        if (wires[i] != gone) {
            world.addWireSensor(wires[i]);
            wires[i]->previousMask = wireMasks[i].previous;
            wires[i]->currentMask = wireMasks[i].current;
            wires[i]->deflectionStep = wireMasks[i].deflection;
        }
    // Magnets are added back without a comparison because they do not leave through this method;
    // releasePointMagnet removes them.
    for (Physics::PointMagnet* m : magnets)
        world.addPointMagnet(m);
    world.rebuildArrays();
}

// ---- Point magnets

Physics::PointMagnet* Table::addPointMagnet() { return magnets_.add(world); }

void Table::releasePointMagnet(Physics::PointMagnet* record) { magnets_.release(world, record); }

// ---- Animations

ClipPlayer* Table::makePlayer(const GLStr& name, const Qd::Fp::Model* target) {
    // A name that is not registered gets one try at its clip file, followed by a second lookup. If
    // that fails as well the result is null and nothing has been added.
    auto it = animations_.find(view(name));
    if (it == animations_.end() && loadAnimationFile(std::string(view(name))))
        it = animations_.find(view(name));
    if (it == animations_.end())
        return nullptr;
    // One name is added for each player made here, in the same order, because
    // bindBallToPlayerRecord receives the names and the players as two separate lists.
    playerNames_.push_back(it->first);
    if (target)
        return &players_.add(std::make_unique<ClipPlayer>(*it->second, *target));
    // A given target comes first, then the table model; with neither, the player is made without a
    // model to move.
    if (model_)
        return &players_.add(std::make_unique<ClipPlayer>(*it->second, *model_));
    return &players_.add(std::make_unique<ClipPlayer>(*it->second));
}

GLElementAnimation* Table::addAnimation(const GLStr& animationName) { return makePlayer(animationName); }

// A tag names the ball model the player animates (the table model when
// that ball has no model).
MechanismClipPlayer* Table::addAnimation(const GLStr& name, Qd::s32 tag) {
    return makePlayer(name, ballModels_.find(tag));
}

// ---- Ball models

bool Table::addPhysicsBall(Physics::Ball* ball, const GLStr& geometry) {
    // Only the base class can refuse the ball. From there on the result is true, even if its model
    // is missing or unusable, so the ball still takes part in the physics.
    if (!PhysicsPlayTable::addPhysicsBall(ball, geometry))
        return false;
    if (geometry.length <= 0)
        return true;
    // A file that cannot be read is logged by readModel itself.
    bool unread = false;
    // unread tells the two kinds of failure apart. If the read itself failed, the log already has
    // a line; if the model was read but could not be used for the ball, the line is added below.
    const auto read = [this, &unread](const std::string& name, std::string& why) {
        auto model = readModel(tablePath_ + name, false, why);
        unread = !model;
        return model;
    };
    std::string error;
    if (!ballModels_.add(*ball, std::string(view(geometry)), read, error) && !unread)
        loadLog_.push_back(error + ", skipped");
    return true;
}

// ---- The table's ball list

Qd::s32 Table::ballCount() {
    // With a logic table its ball list counts, otherwise the physics table's own. The index taken
    // by physicsBall, ballCaptured and ballPhysicsOn runs over this same list.
    return table_ ? table_->balls().count() : PhysicsPlayTable::ballCount();
}

// Null for an index out of range, and also for an entry in range that is empty or has no physics
// ball, so callers have to test the result even below ballCount.
const Physics::Ball* Table::physicsBall(Qd::s32 i) {
    if (i < 0 || i >= ballCount())
        return nullptr;
    if (!table_)
        return &ball(i);
    const GLTableBall* entry = table_->balls()[i];
    return entry ? entry->physicsBall() : nullptr;
}

bool Table::ballCaptured(Qd::s32 i) {
    if (!table_ || i < 0 || i >= ballCount())
        return false;
    const GLTableBall* entry = table_->balls()[i];
    return entry && entry->isLocked();
}

bool Table::ballPhysicsOn(Qd::s32 i) {
    const Physics::Ball* b = physicsBall(i);
    return b && b->active;
}

// ---- Panels

Qd::s32 Table::acquireTexture(const GLStr& name) {
    // An empty name or one longer than 1024 characters gives -1. The table's own cache is used
    // when one is set and the global cache otherwise, the same choice panels makes.
    const std::string_view n = view(name);
    if (n.empty() || n.size() > 1024)
        return -1;
    Qd::TextureCache& cache = textureCache_ ? *textureCache_ : Qd::qdTextureCache();
    return cache.acquire(Qd::PureString(n.data(), static_cast<Qd::s32>(n.size())));
}

GLStr Table::graphicsPath() {
    return GLStr::fromTextRange(graphicsPrefix.data(), static_cast<Qd::s32>(graphicsPrefix.size()));
}

BigyoPanels* Table::panels() {
    if (!model_)
        return nullptr;
    // Made over the model it binds; a model loaded anew starts without panels.
    if (!parts_->panels || parts_->panelsModel != model_.get()) {
        parts_->panels = std::make_unique<BigyoPanels>(*model_, textureCache_ ? *textureCache_ : Qd::qdTextureCache());
        parts_->panelsModel = model_.get();
    }
    return parts_->panels.get();
}

// A model enters two lists: rowModels, whose order is also the order of stepping and of the
// snapshot, and unbound, where it waits for the next bindRowModels. Null and a model already
// listed are ignored.
void Table::addRowModel(BigyoRowModel* model) {
    std::vector<BigyoRowModel*>& rows = parts_->rowModels;
    if (!model || std::find(rows.begin(), rows.end(), model) != rows.end())
        return;
    rows.push_back(model);
    parts_->unbound.push_back(model);
}

// The pending list is cleaned too, so that a later bindRowModels does not call a model that has
// been removed. The row model itself is not deleted.
void Table::removeRowModel(BigyoRowModel* model) {
    eraseOne(parts_->rowModels, model);
    eraseOne(parts_->unbound, model);
    if (model && parts_->panels)
        parts_->panels->remove(*model);
}

Qd::s32 Table::rowModelCount() const { return static_cast<Qd::s32>(parts_->rowModels.size()); }

void Table::bindRowModels() {
    // Binding may reach back into this list; take the pending ones first.
    std::vector<BigyoRowModel*> pending;
    // A model added while another one binds lands in the emptied list and waits for the next call,
    // so the loop below is not disturbed.
    pending.swap(parts_->unbound);
    for (BigyoRowModel* m : pending)
        m->bind();
}

Qd::u32 Table::bindPanelMaterials(BigyoRowModel& model, Qd::s32 partCount) {
    if (partCount <= 0 || partCount > MaxPanelParts)
        return 0;
    BigyoPanels* p = panels();
    return p ? p->bind(model, partCount) : 0;
}

void Table::setPanelTexture(BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) {
    if (BigyoPanels* p = panels())
        p->setTexture(model, part, sampler, texture);
}

// Only looks: unlike panels, it does not create the panels when there are none. The result is -1
// then, and also while the panels belong to an earlier model.
Qd::s32 Table::panelTexture(const BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler) const {
    return parts_->panels && parts_->panelsModel == model_.get() ? parts_->panels->shownSlot(model, part, sampler)
                                                                 : -1;
}

// ---- The view camera

void Table::startCamera() {
    // Dropped first, so that each early return below leaves the table without a view camera and
    // not with one built on an earlier model.
    parts_->camera.reset();
    if (!model_)
        return;
    // A table model without its camera node has no view to show; the table
    // still plays (the camera logic then finds no view).
    if (!model_->findNode(Qd::PureString("camera", 6))) {
        std::fprintf(stderr, "table: the table model has no camera node: no view camera\n");
        return;
    }
    // Held locally until start has succeeded. If it throws, the unfinished camera is destroyed
    // here and currentView goes on returning a default view.
    auto camera = std::make_unique<TableCameraView>(*model_, world, parts_->attachments, *parts_);
    try {
        camera->start(cameraFrameInput());
    } catch (const CameraNodeError& e) {
        std::fprintf(stderr, "table: %s: no view camera\n", e.what());
        return;
    }
    parts_->camera = std::move(camera);
}

void Table::updateCamera(float dt) {
    if (parts_->camera)
        parts_->camera->update(dt, cameraFrameInput());
}

CameraView Table::currentView() const { return parts_->camera ? parts_->camera->camera().view() : CameraView(); }

TableCameraView* Table::tableCamera() const { return parts_->camera.get(); }

CameraTableView* Table::cameraView() { return parts_->camera.get(); }

// ---- Ball and body attachments

bool Table::bindBallToPlayerRecord(std::string_view record, Qd::s32 ballIndex, std::string& error) {
    // The leading :: picks the free function of this name. Without it the lookup would find this
    // method itself, which hides the free one.
    return ::bindBallToPlayerRecord(players_, playerNames_, record, ballIndex, *parts_, error);
}

ClipPlayer* Table::ballPlayerRecord(Qd::s32 ballIndex) const { return parts_->playerRecord(ballIndex); }

bool Table::addGuide(std::string_view first, std::string_view second, std::string& error) {
    if (!model_) {
        error = "the table has no model";
        return false;
    }
    return parts_->guides.add(*model_, first, second, error);
}

// ---- Frame

void Table::resetForNewGame() {
    // The camera back on its target at once, the shake off.
    if (parts_->camera)
        parts_->camera->restart();
    stopShake();
    PhysicsPlayTable::resetForNewGame();
    resetRootTransform();
    // Cleared after the base class's reset, so score texts added during that reset are removed as
    // well.
    scoreTexts_.clear();
    ballModels_.restart();
    bindRowModels();
}

// The frame without a game side pause. A caller that uses advance directly has to call afterStep
// itself, with the scaled time.
bool Table::step(float dt, float timeScale) {
    const bool advanced = advance(dt, timeScale, false);
    afterStep(advanced, dt * timeScale);
    return advanced;
}

// Ends a step once: stepEnded_ turns further calls into no-ops until advance clears it. The panels
// move only if the physics ran, whereas contact sounds are also played for a step that was held,
// unless a flow change is pending.
void Table::afterStep(bool advanced, float stepTime) {
    if (stepEnded_)
        return;
    stepEnded_ = true;
    // Only a step in which the physics really ran moves the panels.
    const bool ran = advanced && physicsRan_;
    physicsRan_ = false;
    if (ran)
        for (BigyoRowModel* m : parts_->rowModels)
            m->advance(stepTime);
    if (!flowChangePending())
        world.playContactSounds();
}

bool Table::advance(float dt, float timeScale, bool paused) {
    // The game side's pause holds the physics like the logic's own; only
    // the game side's makes the step report that the table did not run.
    physicsRan_ = false;
    stepEnded_ = false;
    // The logic's own flag is saved, forced on for the base step and put back after it, so a pause
    // from the game side leaves no trace in the logic's state.
    const Qd::u8 logicPause = physicsPause;
    if (paused)
        physicsPause = 1;
    const bool running = PhysicsPlayTable::step(dt, timeScale);
    physicsPause = logicPause;
    if (paused)
        return false;
    // The flag is the logic's own again here. When it is set, animations, score texts and display
    // movies stand still, yet the result of the base step is still reported.
    if (physicsPause)
        return running;
    physicsRan_ = true;
    // Row models the logic added during this step are bound now, before afterStep advances them.
    bindRowModels();
    // What follows the physics runs on scaled time: a dt of 0.02 at a time scale of 0.5 moves it
    // on by 0.01.
    float h = dt * timeScale;
    // The nodes tied to balls follow them, in order of creation.
    parts_->attachments.updateAll(h);
    players_.step(h);
    ballModels_.advance(h);
    ageScoreTexts(h);
    // Players that stopped in this step are reported to the logic through finishedAnimations, so
    // this has to follow players_.step.
    for (ClipPlayer* p : players_.stopped())
        finishedAnimations.append(static_cast<const MechanismClipPlayer*>(p));
    dotMatrix.processMovies(h);
    return running;
}

// ---- State in table snapshots

void Table::writeSceneState(DataBufferStream& s) {
    // This method puts no marks between the parts, so readSceneState has to read them in the same
    // order: clip players, row models, display movies. The row models must also be the same ones,
    // added in the same order, as when the snapshot was written.
    players_.saveState(s);
    for (const BigyoRowModel* m : parts_->rowModels)
        m->WriteState(s);
    if (!dotMatrix.writeState(s))
        s.writeFailed = true;
}

bool Table::readSceneState(DataBufferStream& s, std::string& error) {
    // The parts are restored one after the other. If a later one fails, those before it have
    // already been changed, so after false the scene must not be taken for its old state.
    if (!players_.loadState(s)) {
        error = "the animation players' state is cut short, not finite or names no clip";
        return false;
    }
    for (BigyoRowModel* m : parts_->rowModels)
        if (!m->ReadState(s)) {
            error = "a panel row model's state is cut short, not finite or names no row";
            return false;
        }
    if (!dotMatrix.readState(s)) {
        error = "the display movies' state is cut short";
        return false;
    }
    return true;
}

// ---- Display and GUI textures

namespace {

// A null material gives null, so the result of a failed lookup can be passed straight in.
Qd::EffectMaterial* effectOf(Qd::Material* m) { return dynamic_cast<Qd::EffectMaterial*>(m); }

std::string_view materialName(const Qd::EffectMaterial& m) {
    const char* text = m.name.data();
    return text ? std::string_view(text, static_cast<size_t>(m.name.length())) : std::string_view();
}

// The node's world position, brought up to date first; false without it.
bool nodePosition(Qd::Fp::Model* model, const char* name, float out[3]) {
    Qd::Fp::Space* node = model ? model->findNode(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))))
                                : nullptr;
    if (!node)
        return false;
    // The position is the translation in the fourth row of the matrix. Without the node, out keeps
    // its former values.
    const Qd::Matrix_float& w = node->getWorldMatrix();
    for (int c = 0; c < 3; ++c)
        out[c] = w.m[3][c];
    return true;
}

} // namespace

// Releases an earlier set first, so it can be called again for another device. The result covers
// the displays only; a countdown texture that could not be made does not turn it false.
bool Table::createDisplayTextures(Qd::RenderDevice& device) {
    releaseDisplayTextures();
    textureDevice_ = std::make_unique<DmDeviceTextureDevice>(device);
    bool ok = true;
    for (Qd::s32 i = 0; i < Displays; ++i) {
        DotMatrixDisplay& d = *displays_[i];
        // The call stands before ok so that it is made in any case. The other way round, a failure
        // of the first display would leave the later ones without textures.
        ok = d.createDeviceTextures(*textureDevice_, i + 1) && ok;
        d.index = i + 1;
        d.counter = 0;
    }
    // Digits 1 to 3 are stored at indexes 0 to 2. A digit without an image gets no texture, and
    // showCountdownTexture then leaves the material as it is.
    for (Qd::s32 digit = 1; digit <= 3; ++digit)
        if (const HudCounterTextures::Image* image = hudCounters_.digit(digit))
            counterTextures_[static_cast<size_t>(digit - 1)] = textureDevice_->createTexture(image->width, image->height);
    uploadCounterTextures();
    // The HUD has to be set up by now, since this material is found through its display node.
    displayMaterial_ = effectOf(hudFirstMaterial(hud_.dotMatrixNode()));
    return ok;
}

void Table::uploadCounterTextures() {
    for (Qd::s32 digit = 1; digit <= 3; ++digit) {
        DmTexture* t = counterTextures_[static_cast<size_t>(digit - 1)];
        const HudCounterTextures::Image* image = hudCounters_.digit(digit);
        Qd::s32 pitch = 0;
        // Null when the texture or the image is missing or the lock fails. Such a digit is passed
        // over without an unlock, as nothing was locked.
        Qd::u32* texels = t && image ? t->lock(pitch) : nullptr;
        if (!texels)
            continue;
        // Copied row by row because the texture's pitch, counted in bytes, may exceed the width of
        // the image. With 100 texels a row and a pitch of 512, row 2 starts at byte 1024 in the
        // texture and at texel 200 in the image, and 400 bytes are copied.
        for (Qd::s32 y = 0; y < image->height; ++y)
            std::memcpy(reinterpret_cast<Qd::u8*>(texels) + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                        image->argb.data() + static_cast<size_t>(y) * static_cast<size_t>(image->width),
                        static_cast<size_t>(image->width) * 4);
        t->unlock();
    }
}

void Table::releaseDisplayTextures() {
    if (!textureDevice_)
        return;
    // The materials let go of the textures before they go.
    if (displayMaterial_)
        dmSetTextureParameterByName(*displayMaterial_, "textureSampler", nullptr);
    for (Qd::EffectMaterial* m : pfDisplays_)
        if (m)
            dmSetTextureParameterByName(*m, "textureSampler", nullptr);
    // The countdown material gets its own texture back instead of null, provided that texture was
    // noted before. The table keeps its reference to it, which releaseGuiTextures gives up.
    if (Qd::EffectMaterial* counter = countdownMaterial(); counter && guiTextureTaken_)
        dmSetTextureParameterByName(*counter, "textureSampler", guiTexture_);
    for (DotMatrixDisplay* d : displays_)
        d->releaseTextures();
    for (DmTexture*& t : counterTextures_) {
        if (t)
            textureDevice_->releaseTexture(t);
        t = nullptr;
    }
    // The device goes last because the countdown textures are released through it. Its absence
    // also marks the set as released, so a second call does nothing.
    textureDevice_.reset();
}

void Table::uploadDisplays(const Qd::u8* frame) {
    if (!textureDevice_)
        return;
    // A null frame means the display set's current frame. The same dots and palette go to each of
    // the displays.
    const Qd::u8* dots = frame ? frame : dotMatrix.frame;
    const DotMatrixPalette& palette = dotMatrix.currentPalette ? *dotMatrix.currentPalette : defaultPalette_;
    for (DotMatrixDisplay* d : displays_) {
        d->upload(dots, palette);
        ++d->counter;
    }
    for (Qd::s32 i = 0; i < Displays; ++i)
        if (Qd::EffectMaterial* m = pfDisplays_[static_cast<size_t>(i)]) {
            DmMaterialBinder binder(*m);
            displays_[i]->bindToMaterial(binder);
        }
}

// Gives the number of the display the HUD shows, counted from 1, or 0 for none. In mode 0 a size
// of 2 gives 2; in another mode operatorSize decides instead. A number below 1 or above Displays
// gives 0.
Qd::s32 Table::hudDisplayNumber(Qd::s32 menuInputMode, Qd::s32 operatorSize, Qd::s32 size) {
    const Qd::s32 n = menuInputMode != 0 ? operatorSize : size;
    return n >= 1 && n <= Displays ? n : 0;
}

void Table::bindHudDisplay(Qd::s32 menuInputMode, Qd::s32 size) {
    const Qd::s32 n = hudDisplayNumber(menuInputMode, operatorMenuSize, size);
    if (!displayMaterial_ || !textureDevice_ || n == 0)
        return;
    DotMatrixDisplay& d = *displays_[n - 1];
    // In a menu mode only the texture parameter is set, to null if the display has no current
    // texture. Otherwise the display binds itself through the binder.
    if (menuInputMode != 0) {
        DmTexture* t = d.currentTexture();
        dmSetTextureParameterByName(*displayMaterial_, "textureSampler", t ? t->materialTexture() : nullptr);
    } else {
        DmMaterialBinder binder(*displayMaterial_);
        d.bindToMaterial(binder);
    }
    // The panel's mesh spans the layout of the display's size mode.
    const Qd::s32 extent = displayMaterial_->findParameter(Qd::PureString("uvExtent", 8));
    if (extent >= 0 && displayMaterial_->parameters[static_cast<size_t>(extent)].type == 13) {
        // The extent is the part of the texture the layout covers. For n = 2 the width is twice
        // the frame width plus 6, divided by the texture width, and the height is found likewise.
        const float e[3] = {float(DmFrameWidth * n + 6) / float(DmTextureWidth),
                            float(DmFrameHeight * n + 6) / float(DmTextureHeight), 0.0f};
        const Qd::EffectMaterial::Parameter& p = displayMaterial_->parameters[static_cast<size_t>(extent)];
        // An exact comparison is enough because the same n gives the same floats. The material is
        // marked as changed only when the display size really changes, not at each call.
        if (p.valueFloat(0) != e[0] || p.valueFloat(1) != e[1]) {
            displayMaterial_->setPoint3(extent, e);
            displayMaterial_->flags |= Qd::EffectMaterial::kFlagParametersChanged;
        }
    }
}

// The material lets go of the texture before the table gives up its reference. Both pointers are
// nulled, so repeated calls are harmless.
void Table::releasePictureInPicture() {
    if (pipMaterial_)
        dmSetTextureParameterByName(*pipMaterial_, "textureSampler", nullptr);
    pipMaterial_ = nullptr;
    if (pipTexture_)
        pipTexture_->release();
    pipTexture_ = nullptr;
}

void Table::setUpPictureInPicture(Qd::RenderTarget* target) {
    releasePictureInPicture();
    Qd::EffectMaterial* m = effectOf(hudFirstMaterial(hud_.pipNode()));
    if (!m || !target)
        return;
    pipTexture_ = new Qd::PlaneTexture;
    // The texture shows the target through its colour slot and has none of its own, so this method
    // has to be called again when the target is replaced.
    pipTexture_->slot = target->colour().slot;
    // The material is remembered only if it took the texture, so the release clears the parameter
    // only where it was set.
    if (dmSetTextureParameterByName(*m, "textureSampler", pipTexture_))
        pipMaterial_ = m;
}

Qd::EffectMaterial* Table::countdownMaterial() const { return effectOf(hudFirstMaterial(hud_.counterNode())); }

DmTexture* Table::counterTexture(Qd::s32 digit) const {
    return digit >= 1 && digit <= 3 ? counterTextures_[static_cast<size_t>(digit - 1)] : nullptr;
}

void Table::activate() {
    uploadCounterTextures();
    // The material's own texture is noted once, before a countdown digit replaces it. Without the
    // flag, a second activation could take a digit for the original. The flag is set even when
    // there is no texture, so that null counts as known.
    if (Qd::EffectMaterial* counter = countdownMaterial(); counter && !guiTextureTaken_) {
        const Qd::s32 i = counter->findParameter(Qd::PureString("textureSampler", 14));
        guiTexture_ = i >= 0 ? counter->parameters[static_cast<size_t>(i)].texture : nullptr;
        // The reference keeps the texture alive while the material shows a digit in its place.
        if (guiTexture_)
            guiTexture_->addReference();
        guiTextureTaken_ = true;
    }
    if (Qd::Fp::Space* node = hud_.counterNode())
        node->setVisible(false);
    pfDisplays_ = {};
    if (!model_)
        return;
    Qd::Fp::ObjectTable objects;
    model_->collectObjects(objects);
    for (Qd::Material* m : objects.materials)
        if (m)
            m->collect(objects);
    float topLeft[3] = {}, bottomRight[3] = {};
    // Both corner nodes are needed. If one is missing the materials keep their corner values, but
    // the loop below still looks for the playfield displays.
    const bool corners = nodePosition(model_.get(), "playfieldTopLeft", topLeft) &&
                         nodePosition(model_.get(), "playfieldBottomRight", bottomRight);
    static const char* const kPlayfieldDisplays[Displays] = {"pf_dotmatrix_01", "pf_dotmatrix_02", "pf_dotmatrix_03"};
    for (Qd::Material* base : objects.materials) {
        Qd::EffectMaterial* m = effectOf(base);
        if (!m)
            continue;
        // The material is matched by its exact name. If several carry the same name, the last one
        // found is used.
        for (Qd::s32 i = 0; i < Displays; ++i)
            if (materialName(*m) == kPlayfieldDisplays[i])
                pfDisplays_[static_cast<size_t>(i)] = m;
        if (!corners)
            continue;
        const Qd::s32 tl = m->findParameter(Qd::PureString("topLeft", 7));
        const Qd::s32 br = m->findParameter(Qd::PureString("bottomRight", 11));
        if (tl >= 0)
            m->setPoint3(tl, topLeft);
        if (br >= 0)
            m->setPoint3(br, bottomRight);
        if (tl >= 0 || br >= 0)
            m->flags |= Qd::EffectMaterial::kFlagParametersChanged;
    }
}

// A digit outside 1 to 3, or one without a texture, leaves the material as it is. activate has to
// come first, because it notes the material's own texture that the release calls put back.
void Table::showCountdownTexture(Qd::s32 digit) {
    DmTexture* t = counterTexture(digit);
    Qd::EffectMaterial* counter = countdownMaterial();
    if (t && counter)
        dmSetTextureParameterByName(*counter, "textureSampler", t->materialTexture());
}

void Table::releaseGuiTextures() {
    releasePictureInPicture();
    if (displayMaterial_)
        dmSetTextureParameterByName(*displayMaterial_, "textureSampler", nullptr);
    for (Qd::EffectMaterial* m : pfDisplays_)
        if (m)
            dmSetTextureParameterByName(*m, "textureSampler", nullptr);
    // The countdown material gets its own texture back (taken now when
    // the table never activated).
    if (Qd::EffectMaterial* counter = countdownMaterial()) {
        if (!guiTextureTaken_) {
            const Qd::s32 i = counter->findParameter(Qd::PureString("textureSampler", 14));
            guiTexture_ = i >= 0 ? counter->parameters[static_cast<size_t>(i)].texture : nullptr;
            if (guiTexture_)
                guiTexture_->addReference();
            guiTextureTaken_ = true;
        }
        // Set while the table still holds its reference, so the texture cannot vanish before the
        // material has it again.
        dmSetTextureParameterByName(*counter, "textureSampler", guiTexture_);
    }
    if (guiTexture_)
        guiTexture_->release();
    guiTexture_ = nullptr;
    // Cleared so that the next activation notes the material's texture afresh.
    guiTextureTaken_ = false;
    if (textureDevice_)
        for (DmTexture*& t : counterTextures_) {
            // The countdown material no longer shows these textures at this point. The pointers
            // are nulled so that releaseDisplayTextures, which follows in the destructor, does not
            // release them a second time.
            if (t)
                textureDevice_->releaseTexture(t);
            t = nullptr;
        }
    hudCounters_.release();
}
