// The table's reflection binding, its trophy and score glyphs, its floating
// score texts and the second table's copy of the first table's models.
#include "table/scene/table.h"

#include "engine/anim/animation.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "physics/ball.h"
#include "physics/services.h"
#include "table/scene/dm_device_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

Qd::PureString pureText(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

// Written to "reflStrength" only on materials that accepted the reflection texture; the others
// keep their own value.
constexpr float kReflectionStrength = 0.3f;

// The extent of a glyph mesh right of its node's origin: its positions'
// largest x (0 for a mesh without positions in memory).
float meshRightExtent(const Qd::Fp::Transformable_Mesh& node) {
    const Qd::Fp::Mesh* mesh = node.mesh();
    if (!mesh)
        return 0.0f;
    float right = 0.0f;
    std::vector<Qd::Point3_float> positions;
    for (Qd::s32 i = 0; i < mesh->getSurfaceCount(); ++i) {
        // Surfaces of another type are passed over, so a mesh made only of those yields 0, the
        // same as no mesh.
        auto* surface = dynamic_cast<const Qd::Fp::MultiStreamStaticMeshSurface*>(mesh->getSurface(i));
        if (!surface)
            continue;
        positions.clear();
        surface->gatherVertexPositions(positions);
        // The maximum starts at 0, so a glyph lying wholly left of its origin also gives 0. An
        // infinite x is kept out because it would become the extent and, through
        // startTrophyAndGlyphs, the glyph's advance.
        for (const Qd::Point3_float& p : positions)
            if (std::isfinite(p.x) && p.x > right)
                right = p.x;
    }
    return right;
}

} // namespace

// ---- Reflection

void Table::createDeviceObjects(Qd::RenderTarget* reflection) {
    // The old bindings go first because their release puts each material's default technique back.
    // Without that a second call would record the reflecting technique as the one to return to.
    releaseReflectionTexture();
    // Releasing the texture leaves this list alone, so it is emptied here; otherwise a second call
    // would enter the same materials twice.
    reflectionSizes_.clear();
    if (!model_)
        return;
    Qd::Fp::ObjectTable objects;
    model_->collectObjects(objects);
    // With a null target the loop below still collects the size parameters; it only binds no
    // texture.
    if (reflection) {
        // A texture object over the target's colour slot: the materials
        // sample the target's device texture through it.
        reflectionTexture_ = new Qd::PlaneTexture;
        reflectionTexture_->slot = reflection->colour().slot;
    }
    for (Qd::Material* m : objects.materials) {
        auto* effect = dynamic_cast<Qd::EffectMaterial*>(m);
        if (!effect)
            continue;
        bool changed = false;
        if (reflectionTexture_) {
            if (dmSetTextureParameterByName(*effect, "reflectionTextureSampler", reflectionTexture_)) {
                // Paired with the release in releaseReflectionTexture, which still uses the
                // material after the binding was made.
                effect->addReference();
                // The technique that samples the target; the default one
                // leaves the reflection's work out of every fragment.
                const Qd::s32 reflected = effect->reflectionTechnique();
                // The technique to return to is stored before it is replaced, and -1 says it was
                // left alone. With default 0 and reflecting technique 2, the entry holds 0 and the
                // material switches to 2.
                reflectionMaterials_.push_back({effect, reflected >= 0 ? effect->defaultTechnique : -1});
                if (reflected >= 0)
                    effect->defaultTechnique = reflected;
                changed = true;
                const Qd::s32 strength = effect->findParameter(Qd::PureString("reflStrength", 12));
                if (strength >= 0 && effect->parameters[static_cast<size_t>(strength)].valueFloat(0) != kReflectionStrength)
                    effect->setFloat(strength, kReflectionStrength);
            }
        }
        const Qd::s32 size = effect->findParameter(Qd::PureString("reflSize", 8));
        // setReflectionSize later writes two floats straight into this parameter without looking
        // at it again, so the index and type are checked here.
        if (size >= 0 && effect->parameters[static_cast<size_t>(size)].type == 13 &&
            effect->findParameter(Qd::PureString("NoReflection", 12)) >= 0)
            reflectionSizes_.push_back({effect, size});
        if (changed)
            effect->flags |= Qd::EffectMaterial::kFlagParametersChanged;
    }
}

// Undoes what createDeviceObjects did to the materials: sampler, default technique, then the
// reference. It may be called with nothing bound, when the list is empty and the texture null.
void Table::releaseReflectionTexture() {
    for (const ReflectionBinding& b : reflectionMaterials_) {
        Qd::EffectMaterial* m = b.material;
        const Qd::s32 sampler = m->findParameter(Qd::PureString("reflectionTextureSampler", 24));
        // A sampler that has been given another texture since then keeps it.
        if (sampler >= 0 && m->parameters[static_cast<size_t>(sampler)].texture == reflectionTexture_)
            dmSetTextureParameterByName(*m, "reflectionTextureSampler", nullptr);
        if (b.unreflected >= 0)
            m->defaultTechnique = b.unreflected;
        // Comes last for this material, since the reference may be what keeps it alive for the
        // lines above.
        m->release();
    }
    reflectionMaterials_.clear();
    // The table's own reference goes only after the materials have been told to let go of the
    // texture.
    if (reflectionTexture_)
        reflectionTexture_->release();
    reflectionTexture_ = nullptr;
}

// The size entries stay, as they refer to the model's materials and not to the texture;
// setReflectionSize goes on working.
void Table::releaseDeviceObjects() { releaseReflectionTexture(); }

// A texture alone is not enough: it is also false when no material of the model has the sampler.
bool Table::reflectionBound() const { return reflectionTexture_ != nullptr && !reflectionMaterials_.empty(); }

// Sets width and height as the first two components of every parameter collected by
// createDeviceObjects; does nothing before that call.
void Table::setReflectionSize(float width, float height) {
    for (const ReflectionSize& e : reflectionSizes_) {
        Qd::EffectMaterial::Parameter& p = e.material->parameters[static_cast<size_t>(e.parameter)];
        // The value words are filled with the floats' raw bits, bypassing the material's setters.
        // That is why the hash and the changed flag have to be brought up to date by hand below.
        std::memcpy(&p.value[0], &width, 4);
        std::memcpy(&p.value[1], &height, 4);
        e.material->updateParameterHash();
        e.material->flags |= Qd::EffectMaterial::kFlagParametersChanged;
    }
}

Qd::s32 Table::reflectionSizeCount() const { return static_cast<Qd::s32>(reflectionSizes_.size()); }

void Table::addReflections(Qd::Fp::RenderList& list) {
    for (Qd::Fp::Space* node : reflectionList_)
        node->addToRenderList(&list);
    // The balls in play, with their objects the mirror may show.
    const Qd::s32 balls = std::min(ballModelCount(), physicsBallCount());
    // The smaller of the two counts bounds the loop, so each index has a model and a physics ball:
    // with 3 models and 5 balls, indices 0 to 2 are added.
    for (Qd::s32 i = 0; i < balls; ++i) {
        Qd::Fp::Model& m = ballModel(i);
        for (Qd::Fp::Space* node : m.nodes)
            if (!mirrorHiddenNodes.empty() || !hiddenInMirror(node))
                node->addToRenderList(&list);
    }
}

// ---- Floating score texts

bool Table::addScoreText(const char* text, Qd::s32 length, Qd::u8 kind, const float position[3]) {
    return scoreTexts_.add(text, length, kind, position);
}

// The translation is the fourth row of the world matrix. It is read once, at the call, so a node
// that moves afterwards does not pass its new position on.
bool Table::addScoreTextAtNode(Qd::Fp::Space& node, const char* text, Qd::s32 length, Qd::u8 kind) {
    const Qd::Matrix_float& w = node.getWorldMatrix();
    const float at[3] = {w.m[3][0], w.m[3][1], w.m[3][2]};
    return addScoreText(text, length, kind, at);
}

void Table::ageScoreTexts(float dt) { scoreTexts_.age(dt); }

// ---- Score glyphs and the trophy

Qd::Fp::Transformable* Table::scoreGlyph(Qd::s32 i, float& advance) const {
    if (i < 0 || i >= ScoreGlyphs)
        return nullptr;
    auto* node = dynamic_cast<Qd::Fp::Transformable*>(glyphs_[static_cast<size_t>(i)]);
    // advance is written only on success; for a bad index, an absent glyph or a node that is not a
    // Transformable the caller's value stays as it was.
    if (node)
        advance = glyphAdvance_[static_cast<size_t>(i)];
    return node;
}

// The trophy model's root doubles as its camera; null when there is no trophy model or its root is
// of another type.
Qd::Fp::PerspectiveCamera* Table::trophyCamera() const {
    return trophy_ ? dynamic_cast<Qd::Fp::PerspectiveCamera*>(trophy_->root) : nullptr;
}

// Reads the optional trophy animation whole into memory and parses it from there. The old
// animation is dropped first, so every early return leaves the table with none, and trophies then
// have length 0.
void Table::loadTrophyAnimation() {
    trophyAnimation_.reset();
    if (!files_)
        return;
    const std::string path = tablePath_ + "trophy.qda";
    Qd::FileStatus st;
    files_->stat(pureText(path), st);
    // A table without this file is normal and leaves no log entry, unlike the failures below.
    if (!st.isFile)
        return;
    // The sign is tested before the cast to unsigned, and the limit before the size is used to
    // allocate the buffer.
    if (st.size <= 0 || static_cast<std::uint64_t>(st.size) > MaxModelBytes) {
        loadLog_.push_back(path + ": empty or larger than a table file may be, skipped");
        return;
    }
    Qd::InputStream* in = files_->openOrNull(pureText(path));
    if (!in) {
        loadLog_.push_back(path + ": cannot open, skipped");
        return;
    }
    std::vector<Qd::u8> bytes(static_cast<size_t>(st.size));
    const Qd::s32 got = in->read(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    // Closed before the result is judged, so a short read does not leave the stream open.
    files_->closeStream(in);
    if (got != static_cast<Qd::s32>(bytes.size())) {
        loadLog_.push_back(path + ": cannot read, skipped");
        return;
    }
    auto animation = std::make_shared<Qd::Fp::Animation>();
    Qd::MemoryInputStream stream(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    // The parser reports bad data by throwing. The animation is still local at that point, so a
    // half-read one is discarded and never reaches the member.
    try {
        Qd::Fp::Animation::load(stream, *animation);
    } catch (const Qd::Exception& e) {
        loadLog_.push_back(path + ": " + e.what() + ", skipped");
        return;
    }
    trophyAnimation_ = std::move(animation);
}

// Resets all trophy and glyph state, then looks the nodes up again in the loaded models. The
// models and the animation must be in place before it runs, because node pointers, binding and
// length are taken from them.
void Table::startTrophyAndGlyphs() {
    trophies_.clear();
    glyphs_.fill(nullptr);
    glyphAdvance_.fill(0.0f);
    trophyMatrix_ = Qd::Matrix_float{};
    trophyBinding_.reset();
    trophyPlayback_.reset();
    trophyLength_ = 0.0f;
    shownTrophy_ = -1;
    trophyMask_ = 0;
    trophyTime_ = 0.0f;
    if (trophy_) {
        trophyList_.push_back(trophy_.get());
        // The trophy camera's placement: the first object's world matrix.
        if (trophy_->root)
            trophyMatrix_ = trophy_->root->getWorldMatrix();
        if (trophyAnimation_) {
            trophyBinding_ = std::make_unique<Qd::Fp::AnimationBinding>();
            trophyPlayback_ = std::make_unique<Qd::Fp::AnimationPlayback>();
            // The binding plays in seconds at the animation's rate.
            trophyBinding_->reset(*trophyAnimation_);
            trophy_->bindAnimation(*trophyAnimation_, *trophyBinding_);
            trophyBinding_->initPlayback(*trophyPlayback_);
            // A rate of zero or less counts as 1, which avoids dividing by zero. A length of 90 at
            // rate 30 gives 3 seconds.
            const float rate = trophyAnimation_->rate > 0.0f ? trophyAnimation_->rate : 1.0f;
            trophyLength_ = trophyAnimation_->length / rate;
            trophyPlayback_->setTime(0.0f);
        }
        // Names count from 1, indices from 0: "trophy_1" is index 0. The search ends at the first
        // gap, so without "trophy_3" a "trophy_4" is not found either.
        for (Qd::s32 n = 1; n <= MaxTrophies; ++n) {
            const std::string name = "trophy_" + std::to_string(n);
            Qd::Fp::Space* node = trophy_->findNode(pureText(name));
            // A trophy node may live in the table model instead of the trophy model; the trophy
            // model has precedence.
            if (!node && model_)
                node = model_->findNode(pureText(name));
            if (!node)
                break;
            // Stays hidden until startTrophy picks it.
            node->setVisible(false);
            trophies_.push_back(node);
        }
    }
    if (score_)
        for (Qd::s32 n = 0; n < ScoreGlyphs; ++n) {
            // Unlike the trophies, a missing glyph leaves a null in its slot and the search goes
            // on, so index n stays tied to "Text" followed by n.
            Qd::Fp::Space* node = score_->findNode(pureText("Text" + std::to_string(n)));
            glyphs_[static_cast<size_t>(n)] = node;
            // Glyphs are centred on their node: twice the extent right of
            // it is the advance.
            if (auto* mesh = dynamic_cast<Qd::Fp::Transformable_Mesh*>(node))
                glyphAdvance_[static_cast<size_t>(n)] = 2.0f * meshRightExtent(*mesh);
        }
}

// ---- The trophy being shown

bool Table::startTrophy(Qd::s32 index) {
    // One trophy at a time: a request made while another is shown is refused, not queued.
    if (shownTrophy_ != -1 || index < 0 || index >= static_cast<Qd::s32>(trophies_.size()))
        return false;
    shownTrophy_ = index;
    for (Qd::Fp::Space* node : trophies_)
        node->setVisible(false);
    trophies_[static_cast<size_t>(index)]->setVisible(true);
    // The clock and the animation go back to 0 together, because playTrophy derives the pose from
    // this clock.
    trophyTime_ = 0.0f;
    if (trophyPlayback_)
        trophyPlayback_->setTime(0.0f);
    return true;
}

// The range test also keeps the shift below the mask's 32 bits, beyond which it would be
// undefined. Index 3 tests the value 8.
bool Table::trophyBit(Qd::s32 index) const {
    return index >= 0 && index < 32 && (trophyMask_ & (Qd::u32(1) << index)) != 0;
}

// An index outside 0 to 31 is ignored, matching trophyBit, which reports such an index as not set.
void Table::setTrophyBit(Qd::s32 index) {
    if (index >= 0 && index < 32)
        trophyMask_ |= Qd::u32(1) << index;
}

// Advances the shown trophy by h seconds. The result tells whether one was showing when the call
// began, so it is still true on the call that ends it.
bool Table::playTrophy(float h, bool skip) {
    if (shownTrophy_ == -1)
        return false;
    // The clock stands still on a skipped call, yet the trophy counts as showing.
    if (skip)
        return true;
    trophyTime_ += h;
    if (trophyPlayback_)
        trophyPlayback_->advanceTo(trophyTime_);
    // With a length of 3 and steps of 0.5 the sixth call hides the node and returns true, and the
    // seventh returns false. Without an animation the length is 0, so the first step that is not
    // skipped ends it.
    if (trophyTime_ >= trophyLength_) {
        trophies_[static_cast<size_t>(shownTrophy_)]->setVisible(false);
        shownTrophy_ = -1;
    }
    return true;
}

namespace {

// Lowest byte first whatever the machine's byte order: 0x11223344 is written as 44, 33, 22, 11.
void putLittle32(DataBufferStream& s, Qd::u32 v) {
    for (int i = 0; i < 4; ++i)
        glBufferWriteU8(s, static_cast<Qd::u8>(v >> (8 * i)));
}

Qd::u32 takeLittle32(DataBufferStream& s) {
    Qd::u32 v = 0;
    // Each byte is widened to 32 bits before the shift, so the top byte does not run into a sign
    // bit.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<Qd::u32>(glBufferReadU8(s)) << (8 * i);
    return v;
}

} // namespace

// Twelve bytes in a fixed order: mask, shown index, time. readTrophyState must take them in the
// same order. The index -1 travels as 0xFFFFFFFF, and the time as its raw bits, so it comes back
// exactly.
void Table::writeTrophyState(DataBufferStream& s) const {
    Qd::u32 time;
    std::memcpy(&time, &trophyTime_, 4);
    putLittle32(s, trophyMask_);
    putLittle32(s, static_cast<Qd::u32>(shownTrophy_));
    putLittle32(s, time);
}

// All values are read and checked before a member changes, so a refused state leaves the table's
// trophies as they were, though the stream may have moved on.
bool Table::readTrophyState(DataBufferStream& s, std::string& error) {
    if (s.remaining() < TrophyStateBytes) {
        error = "the trophy state is cut short";
        return false;
    }
    const Qd::u32 mask = takeLittle32(s);
    const Qd::s32 shown = static_cast<Qd::s32>(takeLittle32(s));
    const Qd::u32 bits = takeLittle32(s);
    float time;
    std::memcpy(&time, &bits, 4);
    // -1 is valid and means none is shown. The upper bound depends on the trophies found in this
    // table's models, so startTrophyAndGlyphs has to have run.
    if (shown < -1 || shown >= static_cast<Qd::s32>(trophies_.size()) || !std::isfinite(time) || time < 0.0f) {
        error = "the trophy state names no trophy of this table or a time that is negative or not finite";
        return false;
    }
    trophyMask_ = mask;
    shownTrophy_ = shown;
    trophyTime_ = time;
    // Visibility is not stored; it is rebuilt from the index, and -1 hides them all.
    for (size_t i = 0; i < trophies_.size(); ++i)
        trophies_[i]->setVisible(static_cast<Qd::s32>(i) == shown);
    // With none shown the pose rests at the start, whatever time was stored.
    if (trophyPlayback_)
        trophyPlayback_->setTime(shown == -1 ? 0.0f : time);
    return true;
}

// ---- Split screen

bool Table::shareLoadedData(const Table& first, std::string& error) {
    if (!first.model_) {
        error = "the first table has no table model to share";
        return false;
    }
    const auto copyOf = [](Qd::Fp::Model& source) {
        auto copy = std::make_unique<Qd::Fp::Model>(source.name.getPureString());
        Qd::Fp::Model::copyFrom(1, *copy, source, false);
        return copy;
    };
    model_ = copyOf(*first.model_);
    // The score and trophy models are optional; if the first table has none, a model this table
    // held before is dropped.
    score_ = first.score_ ? copyOf(*first.score_) : nullptr;
    trophy_ = first.trophy_ ? copyOf(*first.trophy_) : nullptr;
    // The copies' nodes match the first table's by position: each takes the
    // matching node's state and collision description.
    shapes_.clear();
    // The smaller count keeps both lookups in range should the two node lists differ in length.
    const Qd::s32 n = std::min(model_->nodes.count(), first.model_->nodes.count());
    for (Qd::s32 i = 0; i < n; ++i) {
        Qd::Fp::Space* mine = model_->nodes[i];
        const Qd::Fp::Space* theirs = first.model_->nodes[i];
        mine->setVisible(theirs->visible != 0);
        // Collision descriptions are keyed by node address, so the first table's entry has to be
        // entered again under the copy's own node.
        auto shape = first.shapes_.find(theirs);
        if (shape != first.shapes_.end())
            shapes_[mine] = shape->second;
    }
    // Both tables point at one animation, while the binding and the playback are made per table,
    // so each runs its trophy on its own clock.
    trophyAnimation_ = first.trophyAnimation_;
    // The GUI model is not shared: each table places its own HUD.
    loadLog_.clear();
    // Runs after the models, shapes and animation are set, and after the log is emptied, so its
    // own entries survive.
    finishModelLoad();
    return true;
}

void Table::resetRootTransform() {
    if (auto* root = model_ ? dynamic_cast<Qd::Fp::Transformable*>(model_->root) : nullptr)
        root->setLocalMatrix(Qd::Matrix_float::identity());
}

// Builds the whole matrix anew: the root gets x and z, height 0 and no rotation or scale, whatever
// it had before.
void Table::placeRoot(float x, float z) {
    auto* root = model_ ? dynamic_cast<Qd::Fp::Transformable*>(model_->root) : nullptr;
    if (!root)
        return;
    Qd::Matrix_float m = Qd::Matrix_float::identity();
    m.m[3][0] = x;
    m.m[3][2] = z;
    const Qd::Matrix_float& now = root->getLocalMatrix();
    // An unchanged placement is not set again, so calling this repeatedly with the same values
    // costs only the comparison.
    if (std::memcmp(now.m, m.m, sizeof m.m) != 0)
        root->setLocalMatrix(m);
}

// The result is untyped, and addScorePopup casts it back to a scene node, so only pointers
// obtained here may be passed to it.
const void* Table::findModelNode(const GLStr& name) { return sceneNode(name); }

void Table::addScorePopup(const void* node, const std::string& text, bool large) {
    if (!node || text.empty())
        return;
    // The anchor is one of this table's scene nodes (findModelNode).
    auto& scene = *static_cast<Physics::SceneNode*>(const_cast<void*>(node));
    const Qd::Matrix_float& w = scene.getWorldMatrix();
    const float at[3] = {w.m[3][0], w.m[3][1], w.m[3][2]};
    // The cut to MaxLength happens in size_t, before narrowing to 32 bits, so a huge text cannot
    // turn into a negative length.
    const Qd::s32 length = static_cast<Qd::s32>(std::min<size_t>(text.size(), ScoreTexts::MaxLength));
    addScoreText(text.data(), length, large ? ScoreTexts::Highlighted : ScoreTexts::Plain, at);
}

// Like addScorePopup, but anchored at the ball's physics position at the time of the call. An
// index without a ball adds nothing.
void Table::addScorePopupAtBall(Qd::s32 i, const std::string& text, bool large) {
    const Physics::Ball* b = physicsBall(i);
    if (!b || text.empty())
        return;
    const float at[3] = {b->position.x, b->position.y, b->position.z};
    const Qd::s32 length = static_cast<Qd::s32>(std::min<size_t>(text.size(), ScoreTexts::MaxLength));
    addScoreText(text.data(), length, large ? ScoreTexts::Highlighted : ScoreTexts::Plain, at);
}
