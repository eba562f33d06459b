// GUI movies: the visual side of a screen, layer or HUD element, a tree of
// nodes read from one configuration file under the object "Root". Each node
// wraps an element of the engine scene (a model, an animation, a named scene
// object, a material, a textured plane, a text, a rectangle); code finds
// nodes by dotted path ("Root.Buttons.Restart") and works through them. The
// movie is shared by counted references; a node owner keeps one while it
// uses a node of the movie.
//
// Node classes live in movie_nodes.h (scene nodes) and in the text node
// files; a class registers with tGUIMovieNodeClassRTI so that the reader
// names it after its member and hands members no property takes to
// ReadExtraMember (nested structs become children).
#pragma once
#include "engine/core/interned_string.h"
#include "engine/core/matrix.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/io/config.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/rti.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {
class EffectMaterial;
namespace Fp {
class Model;
class RenderList;
class Space;
class Transformable_MaxRectangle;
} // namespace Fp
} // namespace Qd
class cGUIResourceSet;
class cGUIConfigReader;
class cGUIQDMovie;
class cGUIQDMovieNode;

// The descriptor kind of movie node classes: the object is named after the
// member it is read from, then its properties are read; members no property
// takes reach the node's ReadExtraMember.
class tGUIMovieNodeClassRTI : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                    cGUIConfigReader& reader) override;
    void ReadUnknownMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override;
};

// The data node's descriptor kind: the whole member value is kept as written.
class tGUIMovieDataNodeClassRTI : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    // Reached through a template or an unnamed object: the value is kept
    // (the node stays unnamed) rather than stopping the program.
    void ReadProperties(void* object, cClassRTIBase* rti, const Qd::ConfigValue& value, bool qualified,
                        cGUIConfigReader& reader) override;
    void ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                    cGUIConfigReader& reader) override;
};

// A counted movie reference slot. Assignment takes the new reference before
// releasing the old one, so self-assignment is safe. Counts are not atomic.
class cGUIQDMovieRef {
public:
    cGUIQDMovieRef() = default;
    explicit cGUIQDMovieRef(cGUIQDMovie* movie) { Assign(movie); }
    cGUIQDMovieRef(const cGUIQDMovieRef& other) { Assign(other.m_movie); }
    cGUIQDMovieRef& operator=(const cGUIQDMovieRef& other)
    {
        Assign(other.m_movie);
        return *this;
    }
    cGUIQDMovieRef& operator=(cGUIQDMovie* movie)
    {
        Assign(movie);
        return *this;
    }
    ~cGUIQDMovieRef() { Release(); }

    void Assign(cGUIQDMovie* movie);
    void Release();
    cGUIQDMovie* Get() const { return m_movie; }
    cGUIQDMovie* operator->() const { return m_movie; }
    explicit operator bool() const { return m_movie != nullptr; }

private:
    cGUIQDMovie* m_movie = nullptr;
};

// What the kind-dependent operations ask of a text node (kind 6); the text
// node classes answer through GetTextNodeParts.
struct cGUIQDTextNodeParts {
    Qd::EffectMaterial* material = nullptr;                 // the text object's material
    Qd::Fp::Space* object = nullptr;                        // the text object's scene object (world matrix)
    Qd::Fp::Transformable_MaxRectangle* rectangle = nullptr; // the text's hit rectangle
    Qd::s32 renderPriority = 0;                             // remembered priority
    void* textObject = nullptr;                             // the text object itself
};

class cGUIQDMovieNode {
public:
    enum Kind : Qd::u16 {
        kDummyKind = 0,
        kModelKind = 1,
        kAnimKind = 2,
        kSpaceOwnerKind = 3,
        kMaterialKind = 4,
        kPlaneKind = 5,
        kTextKind = 6,
        kTextGroupKind = 7,
        kGroupKind = 8,
        kRectangleAreaKind = 9,
        kClipAreaKind = 10,
        kDataKind = 11,
    };
    enum Flags : Qd::u16 {
        kWantsUpdate = 0x1,
        kActive = 0x2,
        kShown = 0x4,
        kConfigHidden = 0x8,
    };
    // Bounds on what a movie file controls: children of one node, nodes of
    // one movie, and the length of a path looked up.
    static constexpr Qd::s32 kMaxChildren = 1024;
    static constexpr Qd::s32 kMaxNodes = 8192;
    static constexpr Qd::s32 kMaxPath = 256;

    cGUIQDMovieNode(Qd::u16 kind, Qd::u16 flags) : kind(kind), flags(flags) {}
    cGUIQDMovieNode(const cGUIQDMovieNode&) = delete;
    cGUIQDMovieNode& operator=(const cGUIQDMovieNode&) = delete;

    virtual cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();
    // Deletes the children in order.
    virtual ~cGUIQDMovieNode();
    // A struct member becomes a child when it creates a movie node; other
    // members are ignored.
    virtual void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader);
    virtual void Link(cGUIQDMovieNode* parentModelNode, cGUIResourceSet& resources) = 0;
    virtual cGUIQDMovieNode* Clone(cGUIQDMovieNode* parentModelNode) const = 0;
    virtual void Prepare() = 0;
    virtual void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) = 0;
    virtual void Update(float dt) = 0;
    virtual void SyncTransforms() = 0;
    virtual void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetParentModelNode(cGUIQDMovieNode*) {}
    virtual cGUIQDMovieNode* GetParentModelNode() const { return nullptr; }
    // Model nodes answer these; other kinds have no model.
    virtual Qd::Fp::Model* GetModelByFile(Qd::s32) { return nullptr; }
    virtual Qd::Fp::Model* GetModel() { return nullptr; }
    // Text nodes (kind 6) fill the parts and answer true.
    virtual bool GetTextNodeParts(cGUIQDTextNodeParts&) { return false; }

    // The node the dotted path names, starting with this node's name; null
    // when none does (a path over kMaxPath bytes names none).
    cGUIQDMovieNode* FindNode(Qd::PureString path);
    // The named scene object in the nearest model node's model, then in the
    // models further up; null when none has it.
    Qd::Fp::Space* FindModelNode(Qd::PureString name);

    // Kind-dependent operations (movie.cpp); a kind they do not support is a
    // broken invariant and stops the program.
    static void ApplyClipArea(cGUIQDMovieNode* node, const Qd::Point3_float& p1, const Qd::Point3_float& p2,
                              const Qd::Point3_float& p3, const Qd::Point3_float& p4, Qd::s32 surface);
    static void ApplyClipAreaLocal(cGUIQDMovieNode* node, const Qd::Point3_float& p1, const Qd::Point3_float& p2,
                                   const Qd::Point3_float& p3, const Qd::Point3_float& p4, Qd::s32 surface);
    static void OffsetRenderPriority(cGUIQDMovieNode* node, Qd::s32 offset);
    static void SetWorldTransform(cGUIQDMovieNode* node, const Qd::Matrix_float& matrix);
    static void MarkTransformsDirty(cGUIQDMovieNode* node);
    // The t in [0, 1] of the nearest hit of origin + t * direction, 2 for a miss.
    static float RayHitDistance(cGUIQDMovieNode* node, const Qd::Point3_float& origin, const Qd::Point3_float& direction);
    // Writes "fadeHorizontal" and "fadeVertical" from four points in the
    // object's local plane; nothing when the material lacks either.
    static void SetFadeParameters(Qd::EffectMaterial* material, float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4);

    bool IsActive() const { return (flags & kActive) != 0; }
    bool IsShown() const { return (flags & kShown) != 0; }
    Qd::PureString Name() const { return name.getPureString(); }
    // Appends an owned child (refused past kMaxChildren: the child is deleted).
    bool AddChild(cGUIQDMovieNode* child);
    // Removes the first entry equal to child (not deleted).
    void RemoveChild(cGUIQDMovieNode* child);
    // This node and every node below it.
    Qd::s32 CountNodes() const;

    // The shared fan-out of nodes with children.
    void UpdateChildren(float dt);
    void SetChildrenVisible(bool visible);

    Qd::u16 kind;
    Qd::u16 flags;
    Qd::InternedString name;
    std::vector<cGUIQDMovieNode*> children; // owned

    // The last clip area applied to this node's material from world points:
    // what it was computed from and what it wrote. A clip applied every
    // frame from the same points over the same placement finds its material
    // still holding those values and writes nothing again.
    struct sClipMemo {
        const Qd::EffectMaterial* material = nullptr;
        Qd::Matrix_float world;
        Qd::Point3_float points[4];
        Qd::s32 horizontal = -1, vertical = -1;
        float written[8] = {};
    };
    std::unique_ptr<sClipMemo> clipMemo;

protected:
    // The node part of a clone: the name.
    void CopyNameTo(cGUIQDMovieNode& copy) const { copy.name = name; }
    // Clones of every child, each Clone(parentModelNode), appended to copy.
    void CloneChildrenTo(cGUIQDMovieNode& copy, cGUIQDMovieNode* parentModelNode) const;
};

// The first child of node, in order, whose subtree the dotted path names
// starting with the child's own name (for a plain name: the first direct
// child so named, names compared exactly). Null for a null node or name, or
// when no child answers.
cGUIQDMovieNode* guiFindChild(cGUIQDMovieNode* node, Qd::PureString path);
cGUIQDMovieNode* guiFindChild(cGUIQDMovieNode* node, const char* name);

// The create function of a movie node class C.
template <class C> cRTIObjectRef guiMovieNodeCreate()
{
    return cRTIObjectRef{new C(), C::GetStaticClassRTI()};
}

class cGUIQDMovie {
public:
    static constexpr Qd::s32 kMaxFileName = 128;

    // The file is the configuration folder followed by the name.
    explicit cGUIQDMovie(Qd::PureString name = Qd::PureString());
    cGUIQDMovie(const cGUIQDMovie&) = delete;
    cGUIQDMovie& operator=(const cGUIQDMovie&) = delete;

    // Reads the file and links the tree; once. A file that cannot be read,
    // has no "Root" movie node or holds more than kMaxNodes nodes leaves the
    // movie empty (logged with the file name): it activates and updates as
    // nothing.
    void Load(Qd::Fp::RenderList* renderList, cGUIResourceSet* resources);
    void LoadNamed(Qd::Fp::RenderList* renderList, Qd::PureString name, cGUIResourceSet* resources);
    // Load from a parsed tree (tools and tests); the file name stays.
    void LoadTree(const Qd::ConfigStruct& tree, Qd::Fp::RenderList* renderList, cGUIResourceSet* resources);
    void Activate();
    void Deactivate();
    void Update(float dt);
    void RefreshActive();
    // A new unloaded movie with its own copy of the tree.
    cGUIQDMovie* Clone() const;
    // Deactivates (when active), deletes the tree and frees the movie.
    void Delete();

    void AddReference() { ++referenceCount; }
    // Count - 1; the movie is deleted at 0.
    void ReleaseReference();

    cGUIQDMovieNode* Root() const { return root; }
    cGUIQDMovieNode* FindNode(Qd::PureString path) const { return root ? root->FindNode(path) : nullptr; }
    const std::string& FileName() const { return fileName; }
    // The reader's refusals while the movie was read (the first ones).
    const std::vector<std::string>& Refusals() const { return refusals; }

    Qd::s32 referenceCount = 0;
    cGUIQDMovieNode* root = nullptr; // owned
    cGUIResourceSet* resources = nullptr;
    Qd::Fp::RenderList* renderList = nullptr;
    std::string fileName;
    Qd::u8 active = 0;
    Qd::u8 linkedRoot = 0;
    cGUIQDMovieRef hostMovie;
    std::vector<std::string> refusals;

private:
    ~cGUIQDMovie();
    void TakeRoot(cGUIConfigReader& reader);
};

// The holder through which screens, layers, components and model animations
// use one node of a movie while keeping the movie alive. Bound to a model
// node, it is the target the model animations move.
class cGUIQDMovieNodeOwner : public cGUIModelAnimationTarget {
public:
    cGUIQDMovieNodeOwner() = default;
    cGUIQDMovieNodeOwner(const cGUIQDMovieNodeOwner&) = delete;
    cGUIQDMovieNodeOwner& operator=(const cGUIQDMovieNodeOwner&) = delete;
    ~cGUIQDMovieNodeOwner() override = default;

    void Bind(cGUIQDMovie* movie, cGUIQDMovieNode* node);
    void BindPath(cGUIQDMovie* movie, Qd::PureString path);
    void Unbind();
    bool IsBound() const { return node != nullptr; }
    cGUIQDMovieNode* FindChild(Qd::PureString path) const;
    bool IsActive() const;
    void Show();
    void Hide();
    void ShowChildren();
    void HideChildren();
    Qd::Fp::Model* GetModel() const;
    // The clip player of a bound animation node; null for other kinds.
    cGUIAnimClipPlayer* GetClipPlayer() const;
    Qd::Fp::Space* GetSceneObject() const;
    Qd::EffectMaterial* GetMaterial(Qd::s32 surface = 0) const;
    void* GetTextObject() const;
    template <class T> T* GetNode() const { return static_cast<T*>(node); }
    float RayHitDistance(const Qd::Point3_float& origin, const Qd::Point3_float& direction) const;
    void ApplyClipArea(const Qd::Point3_float& p1, const Qd::Point3_float& p2, const Qd::Point3_float& p3,
                       const Qd::Point3_float& p4, Qd::s32 surface = 0) const;
    void ApplyClipAreaLocal(const Qd::Point3_float& p1, const Qd::Point3_float& p2, const Qd::Point3_float& p3,
                            const Qd::Point3_float& p4, Qd::s32 surface = 0) const;
    // The four corners of a clip area node.
    void ApplyClipAreaFrom(cGUIQDMovieNode* clipArea, Qd::s32 surface = 0) const;
    void ApplyClipAreaLocalFrom(cGUIQDMovieNode* clipArea, Qd::s32 surface = 0) const;
    // A hard clip on a rectangle object (0.1 % band), and the local variant
    // (5 % band).
    void ApplyClipAreaFromRectangle(Qd::Fp::Transformable_MaxRectangle* rectangle, Qd::s32 surface = 0) const;
    void ApplyClipAreaLocalFromRectangle(Qd::Fp::Transformable_MaxRectangle* rectangle, Qd::s32 surface = 0) const;
    void OffsetRenderPriority(Qd::s32 offset) const;
    void ResetRenderPriority() const { OffsetRenderPriority(0); }
    void SetWorldTransform(const Qd::Matrix_float& matrix) const;
    void MarkTransformsDirty() const;

    // The model animation target: a bound model node's local matrix.
    void SetLocalMatrix(const Qd::Matrix_float& matrix) override;
    void SyncTransforms() override;

    cGUIQDMovieRef movie;
    cGUIQDMovieNode* node = nullptr;
};
