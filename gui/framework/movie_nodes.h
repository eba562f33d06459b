// The scene node classes of GUI movies: models (their own, an external one,
// or a group linked under another movie's node), animations with their clip
// player, owned scene objects, materials, textured planes, dummies that carry
// a linked model, groups, rectangle areas, clip areas and data nodes. The
// text node classes build on the same base in their own files.
#pragma once
#include "gui/framework/clip_player.h"
#include "gui/framework/movie.h"
#include "gui/framework/resources.h"


namespace Qd {
// Forward declarations are enough here because this header uses these types only through pointers.
// A source file that reads their members or deletes such an object needs the full definition.
class Texture;
namespace Fp {
class Transformable;
}
} // namespace Qd
class cGUIQDTexture;

// The remembered render priority of a node over one material: adopted from
// the material when the configured value is below `adoptBelow`, written to it
// otherwise; written back at deactivation.
struct cGUIMovieRenderPriority {
    // Negative by default, like the RenderPriority fields of the nodes. With an adoptBelow of 0,
    // -1 counts as below it and the material's own priority is adopted, while a configured 5 would
    // be written to the material.
    Qd::s32 configured = -1;
    Qd::s32 remembered = 0;
    void Activate(Qd::EffectMaterial* material, Qd::s32 adoptBelow);
    // Being const, it leaves both numbers as they are, so the struct still holds the remembered
    // priority after the write-back.
    void Restore(Qd::EffectMaterial* material) const;
};

// Places a model in the movie and serves as the base of two variants, one showing a model supplied
// from outside and one hanging under a node of another movie. Both inherit its Prepare and its
// handling of the parent model node, so a change to those reaches all three classes.
class cGUIQDModelNode : public cGUIQDMovieNode {
public:
    // The two derived classes declare no constructor, so they also start with kModelKind. The kind
    // alone therefore does not tell the three apart; GetClassRTI, which each of them overrides,
    // does.
    cGUIQDModelNode() : cGUIQDMovieNode(kModelKind, kShown | kWantsUpdate) {}
    ~cGUIQDModelNode() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    // The source node is const, so cloning cannot change it. The argument gives the model node the
    // copy belongs to, which may differ from the source's parent.
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float dt) override;
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    // Defined out of line, whereas most other node classes here just assign the pointer. Go
    // through this method rather than writing parentModelNode directly, or its other work is
    // skipped.
    void SetParentModelNode(cGUIQDMovieNode* n) override;
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }
    Qd::Fp::Model* GetModelByFile(Qd::s32 file) override;
    Qd::Fp::Model* GetModel() override;

    void RebindDummy(Qd::PureString dummyName);
    void SetLocalMatrix(const Qd::Matrix_float& matrix);
    // The model's root object, null without a model.
    Qd::Fp::Transformable* RootObject();

    // The name is turned into a file number at Link, so it has to be set before that call. A name
    // set later has no effect on modelFile until Link runs again.
    void SetFile(Qd::PureString file);
    // Stores the name only. A node that already holds a dummy pointer keeps the old one;
    // RebindDummy is the separate call for changing the binding.
    void SetPosDummy(Qd::PureString dummyName) { posDummy.assign(dummyName); }

    bool Abstract = false;
    // Held in 16 bits, though GetModelByFile takes a 32-bit number. Widening keeps -1 as -1, so
    // the unset value still compares correctly, but a file number must not exceed 32767.
    Qd::s16 modelFile = -1;
    std::string fileName; // as configured, registered at Link
    // Held by value, so each node has an instance of its own and it is destroyed together with the
    // node.
    cGUIModelInstance instance;
    cGUIQDMovieNode* parentModelNode = nullptr;
    Qd::InternedString posDummy;
    Qd::Fp::Space* dummy = nullptr;
    // Has no initialiser here, so its starting content depends on the matrix type's default
    // constructor. Check localMatrixSet, which starts at 0, before relying on it.
    Qd::Matrix_float localMatrix;
    Qd::u8 localMatrixSet = 0;
    Qd::u8 transformsSynchronised = 0;
    // Update, SetVisible and RebindDummy receive no resource set as an argument, so this pointer
    // is their route to it. It starts null.
    cGUIResourceSet* resources = nullptr;
};

// Shows a model that other code owns. It replaces activation, updating, visibility and model
// lookup, but Link and Prepare are still those of the model node, and the inherited instance
// member exists here too.
class cGUIModelInterfaceNode : public cGUIQDModelNode {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float dt) override;
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    Qd::Fp::Model* GetModelByFile(Qd::s32 file) override;
    // Returns the external pointer, not the inherited instance, so callers get null until a model
    // has been supplied.
    Qd::Fp::Model* GetModel() override { return externalModel; }

    // A plain field, so assigning it runs no other code. Whatever Activate did with the previous
    // model is not undone by putting in a new pointer.
    Qd::Fp::Model* externalModel = nullptr; // not owned; supplied by the code placing the node
};

// Hangs a group under a node of another movie, found through hostMovie and parentNodePath. While
// active it depends on that host node, which this class does not own, so the attachment has to end
// before the host node goes away.
class cGUIQDLinkedGroupNode : public cGUIQDModelNode {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float dt) override;
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    Qd::Fp::Model* GetModelByFile(Qd::s32 file) override;
    Qd::Fp::Model* GetModel() override;

    // The length is passed explicitly, so the view need not end in a zero: data "a/b/c" with
    // length 3 stores "a/b". A null data pointer is replaced by an empty string of length 0,
    // because std::string must not be given a null pointer to read from. An attachment already
    // made is not moved.
    void SetParentNode(Qd::PureString path) { parentNodePath.assign(path.data ? path.data : "", path.data ? static_cast<size_t>(path.length) : 0); }

    cGUIQDMovieRef hostMovie;
    std::string parentNodePath;
    // The host node the group hangs under while active, null when detached.
    cGUIQDMovieNode* attachedTo = nullptr;
};

// Plays an animation file through its own clip player, for a target given as a second file.
// Preparation, transform syncing and visibility are empty here, so its work lies in Link,
// Activate, Update and Deactivate.
class cGUIQDAnimNode : public cGUIQDMovieNode {
public:
    cGUIQDAnimNode() : cGUIQDMovieNode(kAnimKind, kShown | kWantsUpdate) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override {}
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float dt) override;
    void SyncTransforms() override {}
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    // Empty, so a visibility change passed to this node neither stops nor restarts the player.
    void SetVisible(bool) override {}
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    void SetFile(Qd::PureString file);
    // Like SetFile, this must precede Link, which is where the configured names become the numbers
    // in animationFile and target.
    void SetTarget(Qd::PureString file);

    float TimeCorrection = 1.0f;
    bool AutoLoop = false;
    // A signed 8-bit number, so the highest clip it can name is 127.
    Qd::s8 ClipIndex = -1;
    Qd::s32 animationFile = -1;
    Qd::s32 target = -1;
    std::string fileName;   // as configured, registered at Link
    std::string targetName; // as configured, registered at Link
    // Held by value: two nodes playing the same file each keep their own playback state.
    cGUIAnimClipPlayer player;
    cGUIQDMovieNode* parentModelNode = nullptr;
};

// Controls one scene object, looked up by name, along with its visibility and the render priority
// of its material. It needs no per-frame work, so it is constructed without kWantsUpdate and its
// Update is empty.
class cGUIQDSpaceOwnerNode : public cGUIQDMovieNode {
public:
    cGUIQDSpaceOwnerNode() : cGUIQDMovieNode(kSpaceOwnerKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float) override {}
    void SyncTransforms() override {}
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    // The material of that surface of a mesh object, the emitter's of a
    // particle emitter, else null.
    Qd::EffectMaterial* GetMaterial(Qd::s32 surface) const;
    // Changes the name only; the object pointer keeps whatever it held until the object is looked
    // up again.
    void SetSpaceName(Qd::PureString n) { spaceName.assign(n); }

    // Narrower than the 32-bit field in cGUIMovieRenderPriority. Widening preserves the sign, so
    // -1 remains below 0 there.
    Qd::s16 RenderPriority = -1;
    bool Hidden = false;
    cGUIQDMovieNode* parentModelNode = nullptr;
    Qd::InternedString spaceName;
    // A raw pointer that starts null. Destroying the node does not by itself release the object.
    Qd::Fp::Space* object = nullptr;
    cGUIMovieRenderPriority priority;
};

// Works on a single named material instead of a scene object, applying a render priority and a
// colour to it. The priority found at activation is kept in the priority member so that it can be
// put back at deactivation.
class cGUIQDMaterialNode : public cGUIQDMovieNode {
public:
    cGUIQDMaterialNode() : cGUIQDMovieNode(kMaterialKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override {}
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float) override {}
    void SyncTransforms() override {}
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    void SetMaterialName(Qd::PureString n) { materialName.assign(n); }

    Qd::s32 RenderPriority = -1;
    Qd::s32 Color = -1;
    cGUIQDMovieNode* parentModelNode = nullptr;
    Qd::InternedString materialName;
    // Null at first, so code that may run before activation has to test it.
    Qd::EffectMaterial* material = nullptr;
    cGUIMovieRenderPriority priority;
};

// Swaps the texture on one surface of a plane's mesh. The material's texture from before
// activation is kept in ownTexture, so it can be put back after the default or a given texture has
// been shown; mode records which of the three is in use.
class cGUIQDPlaneNode : public cGUIQDMovieNode {
public:
    enum Mode : Qd::s32 { kOwnTexture = 0, kDefaultTexture = 1, kGivenTexture = 2 };

    cGUIQDPlaneNode();
    // Defined out of line because cGUIQDTexture is only forward declared here, and deleting the
    // owned default texture properly requires its full type.
    ~cGUIQDPlaneNode() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float dt) override;
    void SyncTransforms() override {}
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    // The node does not take ownership, so the caller must keep the texture alive for as long as
    // the plane shows it.
    void SetTexture(cGUIQDTexture* texture);
    void ResetTexture(bool force);
    // Always back to the own texture.
    void ResetToOwnTexture(bool force);
    // The default texture, null when there is none (the own texture is the
    // material's own and has no GUI handle).
    cGUIQDTexture* GetCurrentDefault() { return defaultTexture; }
    // The material of surface MaterialIndex of the plane's mesh.
    Qd::EffectMaterial* Material() const;

    void SetPlaneName(Qd::PureString n) { planeName.assign(n); }
    // The texture is loaded at Link, so set the name earlier; a later change waits for the next
    // Link.
    void SetDefaultTextureName(Qd::PureString n);

    Qd::s32 RenderPriority = -1;
    bool Hidden = false;
    Qd::s8 MaterialIndex = 0;
    Qd::InternedString planeName;
    Qd::Fp::Space* object = nullptr;
    cGUIQDMovieNode* parentModelNode = nullptr;
    // A raw pointer, so the reference count is not handled automatically. Each reference taken
    // needs exactly one release, and a new texture must not overwrite the pointer while it still
    // holds one.
    Qd::Texture* ownTexture = nullptr;       // counted: what the material held before activation
    std::string defaultTextureName;          // as configured, loaded at Link
    // Copying this pointer into another node would give one texture two owners, so a clone needs a
    // texture of its own.
    cGUIQDTexture* defaultTexture = nullptr; // owned
    cGUIQDTexture* givenTexture = nullptr;   // not owned
    Qd::s32 mode = kOwnTexture;
    cGUIMovieRenderPriority priority;

private:
    // Takes the texture and the mode together, so that the material's texture and the recorded
    // mode change in one step.
    void Apply(Qd::Texture* texture, Qd::s32 newMode);
};

// Ties the root object of another model node to a named dummy. SyncTransforms is implemented,
// unlike Update, so the link is maintained in the transform pass and not in the update pass.
class cGUIDummyLinkNode : public cGUIQDMovieNode {
public:
    cGUIDummyLinkNode() : cGUIQDMovieNode(kDummyKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override {}
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float) override {}
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    // Empty, so hiding this node does not hide the linked model.
    void SetVisible(bool) override {}
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    // Accepts any model node, including the external-model and linked-group variants, since both
    // derive from cGUIQDModelNode.
    void LinkModel(cGUIQDModelNode* model);
    void SetDummyName(Qd::PureString n) { dummyName.assign(n); }

    Qd::InternedString dummyName;
    Qd::Fp::Space* dummy = nullptr;
    // A cached pointer of the type RootObject returns. It belongs to the linked model, so it must
    // not be used after that model is released.
    Qd::Fp::Transformable* linkedRoot = nullptr;
    cGUIQDModelNode* linkedModel = nullptr;
    cGUIQDMovieNode* parentModelNode = nullptr;
};

// Has no scene object of its own and passes the work on to its children. It is built with
// kWantsUpdate because its children receive their updates through it.
class cGUIQDGroupNode : public cGUIQDMovieNode {
public:
    cGUIQDGroupNode() : cGUIQDMovieNode(kGroupKind, kShown | kWantsUpdate) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    // The time step is handed on unchanged, so a group does not speed up or slow down the nodes
    // beneath it.
    void Update(float dt) override { UpdateChildren(dt); }
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override { SetChildrenVisible(visible); }
    // Changes only the group's own pointer; this call does not give the children a new parent.
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    cGUIQDMovieNode* parentModelNode = nullptr;
};

// Binds to a named rectangle and answers questions about its size and about points on it. It
// stores no computed corners, so SyncTransforms has nothing to refresh.
class cGUIQDRectangleAreaNode : public cGUIQDMovieNode {
public:
    cGUIQDRectangleAreaNode() : cGUIQDMovieNode(kRectangleAreaKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override {}
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float) override {}
    void SyncTransforms() override {}
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool) override {}
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    float Width() const;
    float Height() const;
    // origin + t * direction in the rectangle's local coordinates.
    Qd::Point3_float HitPoint(const Qd::Point3_float& origin, const Qd::Point3_float& direction, float t) const;
    void SetRectangleName(Qd::PureString n) { rectangleName.assign(n); }

    Qd::InternedString rectangleName;
    Qd::Fp::Transformable_MaxRectangle* rectangle = nullptr;
    cGUIQDMovieNode* parentModelNode = nullptr;
};

// Keeps the corner points of a named rectangle for clipping, in local and world form. World
// positions go out of date when the rectangle moves, which is why this class implements
// SyncTransforms while the rectangle area leaves it empty.
class cGUIQDClipAreaNode : public cGUIQDMovieNode {
public:
    cGUIQDClipAreaNode() : cGUIQDMovieNode(kClipAreaKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override {}
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float) override {}
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool) override {}
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }

    void ComputeCorners();
    void SetRectangleName(Qd::PureString n) { rectangleName.assign(n); }
    // Each of these setters writes a single entry of band and does not recompute the corners, so
    // set the values before ComputeCorners runs. By default the top left runs from -0.05 to 0 and
    // the bottom right from 1 to 1.05, a width of 0.05 on both axes.
    void SetTopLeftFromX(float v) { band[0] = v; }
    void SetTopLeftFromY(float v) { band[1] = v; }
    void SetTopLeftToX(float v) { band[2] = v; }
    void SetTopLeftToY(float v) { band[3] = v; }
    // The bottom right pairs fill the second half of the array: SetBottomRightToX(1.1f) changes
    // band[6] and nothing else.
    void SetBottomRightFromX(float v) { band[4] = v; }
    void SetBottomRightFromY(float v) { band[5] = v; }
    void SetBottomRightToX(float v) { band[6] = v; }
    void SetBottomRightToY(float v) { band[7] = v; }

    Qd::Fp::Transformable_MaxRectangle* rectangle = nullptr;
    cGUIQDMovieNode* parentModelNode = nullptr;
    Qd::InternedString rectangleName;
    // TopLeftFrom (x, y), TopLeftTo, BottomRightFrom, BottomRightTo.
    float band[8] = {-0.05f, -0.05f, 0.0f, 0.0f, 1.0f, 1.0f, 1.05f, 1.05f};
    Qd::Point3_float local[4];
    Qd::Point3_float world[4];
};

// Carries a configuration value within the node tree, to be read by member name. It touches no
// scene object, so its only reaction to the movie's life cycle is the active flag.
class cGUIQDDataNode : public cGUIQDMovieNode {
public:
    cGUIQDDataNode() : cGUIQDMovieNode(kDataKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Link(cGUIQDMovieNode*, cGUIResourceSet&) override {}
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const override;
    void Prepare() override {}
    // Sets one bit and ignores both arguments, so repeated calls have no further effect.
    void Activate(cGUIResourceSet&, Qd::Fp::RenderList*) override { flags |= kActive; }
    void Update(float) override {}
    void SyncTransforms() override {}
    // The complement is computed in a wider integer, so the cast brings it back to 16 bits. If
    // kActive were 0x0004, the mask would be 0xFFFB, clearing that bit and keeping the others.
    void Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*) override { flags &= static_cast<Qd::u16>(~kActive); }
    void SetVisible(bool) override {}

    // The named member of the stored struct value, or null.
    const Qd::ConfigValue* Member(Qd::PureString memberName) const;
    // Its text, or an empty view.
    Qd::PureString MemberText(Qd::PureString memberName) const;

    // Member returns a pointer and MemberText a view, not copies, so do not keep either across a
    // change of this value.
    Qd::ConfigValue value;
};

