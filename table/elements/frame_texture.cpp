/*
 * Plays animated pictures made of numbered frame textures, with one row of a shared model active
 * at a time. Each picture registers with its manager, which creates the row model on first need;
 * the row number it gets indexes the model, `pictures` and BigyoStates alike. Playing a part sets
 * a bit in the row's state and starts the part in the model, and after a snapshot the model is
 * rebuilt from those bits. The picture's calls do nothing while its row is negative.
 */
#include "table/elements/frame_texture.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "table/elements/bigyo_row_model.h"
#include "table/elements/element_scene.h"

#include <cmath>
#include <cstdio>

namespace {
// The smallest 32-bit value, written as a subtraction because 2147483648 does not fit an int
// literal. Being negative, it fails the VisibleObj >= 0 test and so means no picture.
constexpr Qd::s32 UnsetRow = -2147483647 - 1;
// Limits of the frame data a picture may carry.
constexpr Qd::s64 MaxFrames = 65536;
constexpr Qd::s32 MaxParts = 1024;

// Copies by length, so the source needs no terminating zero.
std::string text(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }
} // namespace

// Four digits is a minimum width: frame 7 of base "a" is "a0007.qdt", and frame 12345 is
// "a12345.qdt".
std::string glBigyoFrameName(const GLStr& base, Qd::s64 frame) {
    char number[32];
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(frame));
    return text(base) + number + ".qdt";
}

// ---- BigyoManager

// A manager that was never attached (disabled) may still hold a model its
// pictures made; it leaves the play table's list with it.
BigyoManager::~BigyoManager() { detach(); }

// The model leaves the scene's list before it is deleted, so the list holds no freed model.
// Nulling the pointer makes a second call harmless, which the destructor needs after an ordinary
// detach.
void BigyoManager::detach() {
    if (!rowModel)
        return;
    if (ElementScene* scene = glElementScene(this))
        scene->removeRowModel(rowModel);
    delete rowModel;
    rowModel = nullptr;
}

void BigyoManager::registerBigyo(BigyoManager* manager, GLBigyo* picture) {
    if (!manager) {
        glElementLog(picture, "no bigyoManager: the picture is not registered");
        return;
    }
    // Created by the first picture to register. Without a scene the model still exists, but no
    // list holds it.
    if (!manager->rowModel) {
        ElementScene* scene = glElementScene(manager);
        manager->rowModel = new BigyoRowModel(scene);
        if (scene)
            scene->addRowModel(manager->rowModel);
    }
    // registerRow reaches the model through the picture's own bigyoManager, so the model has to
    // exist by now. A negative row means refused, and the picture is not listed.
    Qd::s32 row = picture->registerRow();
    if (row < 0)
        return;
    // Both lists grow together to keep one state per picture slot. Row 2 on empty lists appends
    // three entries; slots skipped over stay null.
    while (row >= manager->pictures.count()) {
        manager->pictures.append(nullptr);
        manager->BigyoStates.append(0);
    }
    manager->pictures[row] = picture;
}

void BigyoManager::playPart(Qd::s32 row, Qd::s32 part) {
    if (row < 0 || row >= BigyoStates.count())
        return;
    // Part 3 sets bit 3, value 8. The arithmetic is unsigned so that bit 31 can be set without
    // signed overflow, and the mask keeps the shift count in range.
    BigyoStates[row] = static_cast<Qd::s32>(static_cast<Qd::u32>(BigyoStates[row]) | (1u << (part & 31)));
    VisibleObj = row;
    if (!rowModel)
        return;
    rowModel->SetActiveRow(row);
    // If the model did not take the row, its parts are left alone; the state bit and VisibleObj
    // are already written.
    if (rowModel->activeRow() != row)
        return;
    auto& parts = rowModel->row(row).parts;
    if (part >= 0 && part < static_cast<Qd::s32>(parts.size()))
        parts[static_cast<size_t>(part)].playing = true;
}

// Stops play but keeps registrations: pictures and their rows survive, while every state goes back
// to 0.
void BigyoManager::reset() {
    if (rowModel)
        rowModel->resetAll();
    VisibleObj = UnsetRow;
    for (Qd::s32& s : BigyoStates)
        s = 0;
}

bool BigyoManager::afterSnapshotRead() {
    // One entry per registered picture, whatever the snapshot held.
    while (BigyoStates.count() < pictures.count())
        BigyoStates.append(0);
    if (BigyoStates.count() > pictures.count())
        BigyoStates.truncate(pictures.count());
    // The model is cleared first, so after the loop below only parts with a saved bit have been
    // started.
    if (rowModel)
        rowModel->resetAll();
    // A state of 5 has bits 0 and 2, so parts 0 and 2 start. playPart sets the same bit again,
    // which leaves the states unchanged during the loop.
    for (Qd::s32 i = 0; i < pictures.count(); ++i)
        for (Qd::s32 k = 0; k < 32; ++k)
            if (static_cast<Qd::u32>(BigyoStates[i]) & (1u << k))
                playPart(i, k);
    if (VisibleObj >= 0 && rowModel)
        rowModel->SetActiveRow(VisibleObj);
    return false;
}

const GLTypeDescriptor* BigyoManager::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP visibleP;
    static GLArrayPVP<Qd::s32, GLIntPVP> statesP;
    static GLStringPVP baseP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BigyoManager").factory(&glFactory<BigyoManager>).abstract(false).versions(0, GLAllVersions);
        using T = BigyoManager;
        // The same value reset writes, so a new manager also starts with no visible picture.
        visibleP.setDefault(UnsetRow);
        // VisibleObj and BigyoStates carry the saved flag because afterSnapshotRead rebuilds the
        // model from them; geometry_base carries no flag.
        b.property("VisibleObj", &visibleP, &glSetField<&T::VisibleObj>, &glGetField<&T::VisibleObj>,
                   GLFlagsInternalSaved);
        b.property("BigyoStates", &statesP, &glSetField<&T::BigyoStates>, &glGetField<&T::BigyoStates>,
                   GLFlagsInternalSaved);
        b.property("geometry_base", &baseP, &glSetField<&T::geometry_base>, &glGetField<&T::geometry_base>, 0);
        b.publish();
    }
    return &record;
}

// ---- GLBigyo

void GLBigyo::bindResources() { BigyoManager::registerBigyo(bigyoManager, this); }

const GLStr& GLBigyo::partBaseName() const {
    // Static, so the returned reference stays valid when there is no manager.
    static const GLStr none;
    return bigyoManager ? bigyoManager->geometry_base : none;
}

// Returns the first reason to refuse the frame data, or null when it is usable. A picture may lack
// a background or have no parts, and the rates of an absent layer are not checked.
const char* GLBigyo::frameDataFault() const {
    const Qd::s32 parts = partCount();
    if (parts < 0)
        return "Foreground_NumOfParts is negative";
    if (parts > MaxParts)
        return "more than 1024 parts";
    if (Background_frames > MaxFrames || Foreground_frames > MaxFrames)
        return "more than 65536 frames";
    // Phrased as a negated "greater than" so that NaN is refused too. The background rate must be
    // above 0, while the foreground rate below may be 0.
    if (Background_frames > 0 && !(Background_FPS > 0.0f && std::isfinite(Background_FPS)))
        return "background frames need a positive Background_FPS";
    if (parts > 0 && Foreground_frames < 1)
        return "parts need at least one foreground frame";
    if (parts > 0 && !(Foreground_FPS >= 0.0f && std::isfinite(Foreground_FPS)))
        return "parts need a Foreground_FPS of 0 or more";
    return nullptr;
}

Qd::s32 GLBigyo::registerRow() {
    BigyoRowModel* model = bigyoManager ? bigyoManager->rowModel : nullptr;
    if (!model)
        return -1;
    // Checked before addRow, so a refused picture takes no row and loads no textures.
    if (const char* fault = frameDataFault()) {
        glLog("%.*s: %s; the picture is refused", name.length, name.text, fault);
        return -1;
    }
    row = model->addRow(text(partBaseName()), partCount(), Background_FPS, Foreground_FPS, Foreground_looped != 0);
    ElementScene* scene = glElementScene(this);
    const std::string path = scene ? text(scene->graphicsPath()) : std::string();
    // Frame numbers run from 0: three frames of base "bg" under path "p/" load p/bg0000.qdt to
    // p/bg0002.qdt. A count of zero or less loads nothing. Without a scene each frame gets slot
    // -1, so the list keeps its length.
    auto load = [&](const GLStr& base, Qd::s64 frames, std::vector<Qd::s32>& list) {
        for (Qd::s64 i = 0; i < frames; ++i) {
            std::string n = path + glBigyoFrameName(base, i);
            list.push_back(scene ? scene->acquireTexture(GLStr::fromTextRange(n.data(), static_cast<Qd::s32>(n.size())))
                                 : -1);
        }
    };
    BigyoRowModel::Row& r = model->row(row);
    load(Background_base, Background_frames, r.background);
    load(Foreground_base, Foreground_frames, r.foreground);
    return row;
}

void GLBigyo::setVisible() {
    if (row < 0 || !bigyoManager)
        return;
    // Recorded even when there is no model, so the choice is still in the saved state.
    bigyoManager->VisibleObj = row;
    if (bigyoManager->rowModel)
        bigyoManager->rowModel->SetActiveRow(row);
}

// Clears and rewinds this picture's row only; which row is visible does not change. The count test
// is needed because the state is indexed directly here, whereas play leaves that check to
// playPart.
void GLBigyo::ReSet() {
    if (row < 0 || !bigyoManager || row >= bigyoManager->BigyoStates.count())
        return;
    bigyoManager->BigyoStates[row] = 0;
    if (bigyoManager->rowModel)
        bigyoManager->rowModel->rewindRow(row);
}

void GLBigyo::play(const Qd::s64* n) {
    if (row < 0 || !bigyoManager)
        return;
    // n must not be null. Only the low 32 bits count, so 4294967296 becomes part 0.
    Qd::s32 part = static_cast<Qd::s32>(static_cast<Qd::u32>(*n));
    // The upper limit comes first so that a picture without parts ends at 0: its limit is -1,
    // which the second test raises. With four parts, 9 becomes 3 and -2 becomes 0.
    if (part > partCount() - 1)
        part = partCount() - 1;
    if (part < 0)
        part = 0;
    bigyoManager->playPart(row, part);
}

namespace {
// Adds the picture's properties and functions to the type being built. GLBigyoClassic does not
// call it, since it starts from the finished GLBigyo type.
void bigyoMembers(GLTypeBuilder& b) {
    using T = GLBigyo;
    static GLObjectPVPBigyoManager managerP;
    static GLStringPVP backgroundP, foregroundP;
    static GLInt64PVP bgFramesP, fgFramesP, partsP;
    static GLFloatPVP bgFpsP, fgFpsP;
    static GLBoolPVP loopedP;
    managerP.setDefault(nullptr);
    // Counts and rates default to the unset markers rather than to usable numbers; looping alone
    // defaults to a real setting, on.
    bgFramesP.setDefault(GLUnsetInt64);
    fgFramesP.setDefault(GLUnsetInt64);
    partsP.setDefault(GLUnsetInt64);
    bgFpsP.setDefault(GLUnsetFloat);
    fgFpsP.setDefault(GLUnsetFloat);
    loopedP.setDefault(true);
    b.property("bigyoManager", &managerP, &glSetField<&T::bigyoManager>, &glGetField<&T::bigyoManager>, 0);
    b.property("Background_base", &backgroundP, &glSetField<&T::Background_base>, &glGetField<&T::Background_base>,
               0);
    b.property("Background_frames", &bgFramesP, &glSetField<&T::Background_frames>,
               &glGetField<&T::Background_frames>, 0);
    b.property("Background_FPS", &bgFpsP, &glSetField<&T::Background_FPS>, &glGetField<&T::Background_FPS>, 0);
    b.property("Foreground_base", &foregroundP, &glSetField<&T::Foreground_base>, &glGetField<&T::Foreground_base>,
               0);
    b.property("Foreground_frames", &fgFramesP, &glSetField<&T::Foreground_frames>,
               &glGetField<&T::Foreground_frames>, 0);
    b.property("Foreground_FPS", &fgFpsP, &glSetField<&T::Foreground_FPS>, &glGetField<&T::Foreground_FPS>, 0);
    b.property("Foreground_looped", &loopedP, &glSetField<&T::Foreground_looped>,
               &glGetField<&T::Foreground_looped>, 0);
    b.property("Foreground_NumOfParts", &partsP, &glSetField<&T::Foreground_NumOfParts>,
               &glGetField<&T::Foreground_NumOfParts>, 0);
    b.function("setVisible", "void", &glCall<&T::setVisible>);
    b.function("ReSet", "void", &glCall<&T::ReSet>);
    b.function("play", "Qd::s64", &glCall<&T::play>);
}
} // namespace

const GLTypeDescriptor* GLBigyo::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Bigyo").factory(&glFactory<GLBigyo>).abstract(false).versions(0, GLAllVersions);
        bigyoMembers(b);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GLBigyoClassic::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLStringPVP baseP;
    if (!built) {
        // Builds on GLBigyo's descriptor, and calling its getType here makes sure that one exists
        // first. Only geometry_base is added, flagged as saved.
        GLTypeBuilder b(record, built, *GLBigyo::getType());
        b.name("Bigyo_Classic").factory(&glFactory<GLBigyoClassic>).abstract(false).versions(0, GLAllVersions);
        b.property("geometry_base", &baseP, &glSetField<&GLBigyoClassic::geometry_base>,
                   &glGetField<&GLBigyoClassic::geometry_base>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}
