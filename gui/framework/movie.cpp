/*
 * Builds a movie, a tree of GUI nodes, from configuration data, and lets callers find, show, clip,
 * move and ray-test its nodes. The class-RTI readers name each node and turn unknown struct
 * members into children; TakeRoot then picks the node called "Root", discards the other objects
 * and links the tree if there is a resource set. After loading, the movie passes activation,
 * updates and cloning on to its root, and deletes the tree when its reference count runs out.
 * Owners pair a movie with one node and forward to static node functions, which choose their work
 * by the node's kind tag. Most of those functions stop the program on a kind they cannot serve, so
 * the kind must match the class that is cast to.
 */
#include "gui/framework/movie.h"

#include "engine/material/effect_material.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/transformable.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "os/core/debug.h"

#include <cmath>
#include <cstring>

using Qd::PureString;
using Qd::s32;
using Qd::u16;

namespace {

tAbstractClassRTI g_movieNodeRti("cGUIQDMovieNode");

// The stored length is used instead of a terminator, and null data becomes an empty string because
// std::string must not be built from a null pointer.
std::string movieText(PureString p) { return p.data ? std::string(p.data, static_cast<size_t>(p.length)) : std::string(); }

cGUIQDMovieNode* asMovieNode(const cRTIObjectRef& ref)
{
    if (!ref.object || !ref.IsA(cGUIQDMovieNode::GetStaticClassRTI()))
        return nullptr;
    // Every node class has the node base first, at the object's address.
    return static_cast<cGUIQDMovieNode*>(ref.object);
}

// Ends the program with the node's name and kind. Being noreturn, it can close the default branch
// of a switch in a function that must return a value.
[[noreturn]] void brokenKind(const char* operation, const cGUIQDMovieNode* node)
{
    std::string m = std::string("GUI movie: ") + operation + " on node \"" + movieText(node->Name()) + "\" of kind " +
                    std::to_string(node->kind);
    Qd::osFatal(m.c_str());
}

// Points are row vectors: the axes are rows 0 to 2 and the translation is row 3. With identity
// axes and row 3 at (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3). The fourth column is not
// read, so there is no perspective division.
Qd::Point3_float affine(const Qd::Matrix_float& m, const Qd::Point3_float& p)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// The material of one surface of a mesh object, null when it has none.
Qd::EffectMaterial* meshMaterial(Qd::Fp::Space* object, s32 surface)
{
    auto* meshNode = dynamic_cast<Qd::Fp::Transformable_Mesh*>(object);
    Qd::Fp::Mesh* mesh = meshNode ? meshNode->mesh() : nullptr;
    // The range is checked before getSurface, so a surface number the mesh does not have gives
    // null.
    if (!mesh || surface < 0 || surface >= mesh->getSurfaceCount())
        return nullptr;
    Qd::Fp::RenderableSurface* s = mesh->getSurface(surface);
    return s ? dynamic_cast<Qd::EffectMaterial*>(s->getMaterial()) : nullptr;
}

float meshRayDistance(Qd::Fp::Space* object, const Qd::Point3_float& origin, const Qd::Point3_float& direction)
{
    auto* meshNode = dynamic_cast<Qd::Fp::Transformable_Mesh*>(object);
    auto* mesh = meshNode ? dynamic_cast<Qd::Fp::MultiStreamStaticMesh*>(meshNode->mesh()) : nullptr;
    // Only a MultiStreamStaticMesh can be picked. Any other object, null included, answers 2.0,
    // the same value RayHitDistance gives for a node without a rectangle.
    if (!mesh)
        return 2.0f;
    Qd::Fp::RenderableSurface* hit = nullptr;
    return mesh->pick(*object, origin, direction, hit);
}

// The material and the inverse world matrix a clip area writes to.
bool clipTarget(cGUIQDMovieNode* node, s32 surface, Qd::EffectMaterial*& material, Qd::Fp::Space*& object)
{
    switch (node->kind) {
    case cGUIQDMovieNode::kSpaceOwnerKind: {
        auto* n = static_cast<cGUIQDSpaceOwnerNode*>(node);
        // Material 0 is used whatever surface was asked for; only a plane node looks at the
        // surface number.
        material = n->GetMaterial(0);
        object = n->object;
        return material && object;
    }
    case cGUIQDMovieNode::kMaterialKind:
        // Refuses quietly: a material node offers no scene object whose world matrix could be
        // used, so a clip leaves it unchanged without stopping the program.
        return false;
    case cGUIQDMovieNode::kPlaneKind: {
        auto* n = static_cast<cGUIQDPlaneNode*>(node);
        object = n->object;
        material = meshMaterial(object, surface);
        return material && object;
    }
    case cGUIQDMovieNode::kTextKind: {
        cGUIQDTextNodeParts parts;
        // A text node that cannot supply its parts stops the program, while one that supplies a
        // null material or object is only skipped.
        if (!node->GetTextNodeParts(parts))
            brokenKind("a clip area", node);
        material = parts.material;
        object = parts.object;
        return material && object;
    }
    default:
        brokenKind("a clip area", node);
    }
}

void writeFloat4(Qd::EffectMaterial& m, s32 index, const float v[4])
{
    // The index is not checked here, so callers must pass one that findParameter returned as zero
    // or more.
    Qd::EffectMaterial::Parameter& p = m.parameters[static_cast<size_t>(index)];
    std::memcpy(p.value, v, sizeof(float) * 4);
    // The flag has to accompany the copy, as it is what marks the material's parameters as
    // changed.
    m.flags |= Qd::EffectMaterial::kFlagParametersChanged;
}

// The band factor: 1 / (to - from), or the steep stand-in for a band of no width.
float bandFactor(float from, float to, bool negative)
{
    // A band from 2 to 4 gives 0.5, and one from 4 to 2 gives -0.5. When both ends meet, the width
    // has no sign left, so the caller says through negative which way the steep factor should
    // lean.
    const float w = to - from;
    if (std::fabs(w) < 1e-16f)
        return negative ? -10000.0f : 10000.0f;
    return 1.0f / w;
}

const Qd::PureString kFadeHorizontal("fadeHorizontal", 14);
const Qd::PureString kFadeVertical("fadeVertical", 12);

// The material still holds what the memo's clip wrote, and the clip now
// reads what it was computed from (compared bit for bit: the same bits give
// the same values written).
bool clipMemoHolds(const cGUIQDMovieNode::sClipMemo* memo, const Qd::EffectMaterial& material,
                   const Qd::Matrix_float& world, const Qd::Point3_float points[4])
{
    // The memo's material pointer is only compared here, not followed, so a memo that outlives its
    // material does no harm at this point; everything below reads the material passed in.
    if (!memo || memo->material != &material || std::memcmp(&memo->world, &world, sizeof(world)) != 0 ||
        std::memcmp(memo->points, points, sizeof(memo->points)) != 0)
        return false;
    const size_t n = material.parameters.size();
    // The remembered indexes are checked against the present parameter count before they are used,
    // since the parameter list may have changed since the memo was made.
    if (memo->horizontal < 0 || memo->vertical < 0 || size_t(memo->horizontal) >= n || size_t(memo->vertical) >= n)
        return false;
    const Qd::EffectMaterial::Parameter& h = material.parameters[size_t(memo->horizontal)];
    const Qd::EffectMaterial::Parameter& v = material.parameters[size_t(memo->vertical)];
    // Names are compared as well as values, so an index that now belongs to another parameter
    // fails. Comparing the values also catches writes that bypass the memo, such as those of
    // ApplyClipAreaLocal.
    return h.name.equals(kFadeHorizontal) && v.name.equals(kFadeVertical) &&
           std::memcmp(h.value, memo->written, sizeof(float) * 4) == 0 &&
           std::memcmp(v.value, memo->written + 4, sizeof(float) * 4) == 0;
}

// What the clip just wrote, kept; a material without the fade parameters
// keeps no memo (it is looked up again each time).
void rememberClip(std::unique_ptr<cGUIQDMovieNode::sClipMemo>& memo, const Qd::EffectMaterial& material,
                  const Qd::Matrix_float& world, const Qd::Point3_float points[4])
{
    // Must run after SetFadeParameters, because the values read back from the material below are
    // taken as what the clip wrote.
    const s32 h = material.findParameter(kFadeHorizontal), v = material.findParameter(kFadeVertical);
    if (h < 0 || v < 0) {
        memo.reset();
        return;
    }
    if (!memo)
        memo = std::make_unique<cGUIQDMovieNode::sClipMemo>();
    memo->material = &material;
    memo->world = world;
    std::memcpy(memo->points, points, sizeof(memo->points));
    memo->horizontal = h;
    memo->vertical = v;
    // The eight floats are laid out as four horizontal and then four vertical, the order
    // clipMemoHolds compares them in.
    std::memcpy(memo->written, material.parameters[size_t(h)].value, sizeof(float) * 4);
    std::memcpy(memo->written + 4, material.parameters[size_t(v)].value, sizeof(float) * 4);
}

} // namespace

// ---- Class-RTI kinds.

void tGUIMovieNodeClassRTI::ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                                       cGUIConfigReader& reader)
{
    auto* node = static_cast<cGUIQDMovieNode*>(object);
    // The name is set before the properties are read, so a refusal raised while reading children
    // can already report which node it concerns.
    if (member.name.data && member.name.length > 0)
        node->name.assign(member.name.data, member.name.length);
    else
        node->name.clear();
    ReadProperties(object, rti, member.value, qualified, reader);
}

void tGUIMovieNodeClassRTI::ReadUnknownMember(void* object, cClassRTIBase*, const Qd::ConfigMember& member,
                                              cGUIConfigReader& reader)
{
    // A member that matches no declared property may still be a child node; ReadExtraMember
    // decides.
    static_cast<cGUIQDMovieNode*>(object)->ReadExtraMember(member, reader);
}

void tGUIMovieDataNodeClassRTI::ReadProperties(void* object, cClassRTIBase*, const Qd::ConfigValue& value, bool,
                                               cGUIConfigReader&)
{
    // Keeps the value as a whole instead of matching its members to properties, so nested structs
    // under a data node do not become child nodes.
    static_cast<cGUIQDDataNode*>(object)->value = value;
}

void tGUIMovieDataNodeClassRTI::ReadObject(void* object, cClassRTIBase*, const Qd::ConfigMember& member, bool,
                                           cGUIConfigReader&)
{
    auto* node = static_cast<cGUIQDDataNode*>(object);
    if (member.name.data && member.name.length > 0)
        node->name.assign(member.name.data, member.name.length);
    else
        node->name.clear();
    // Stores the value directly, with the same result as ReadProperties above.
    node->value = member.value;
}

// ---- References.

void cGUIQDMovieRef::Assign(cGUIQDMovie* movie)
{
    // The new reference is taken before the old one is dropped. Assigning the movie already held,
    // at a count of 1, goes to 2 and back to 1; the other order would reach 0 and delete it.
    if (movie)
        movie->AddReference();
    cGUIQDMovie* old = m_movie;
    m_movie = movie;
    if (old)
        old->ReleaseReference();
}

void cGUIQDMovieRef::Release()
{
    cGUIQDMovie* old = m_movie;
    // The pointer is cleared before the release, since the release may delete the movie and
    // anything run by that must not find the old pointer here.
    m_movie = nullptr;
    if (old)
        old->ReleaseReference();
}

// ---- Node.

cClassRTIBase* cGUIQDMovieNode::GetStaticClassRTI() { return &g_movieNodeRti; }
cClassRTIBase* cGUIQDMovieNode::GetClassRTI() const { return &g_movieNodeRti; }

// A node owns its children, so deleting the root frees the whole tree. A child taken out with
// RemoveChild is no longer covered by this.
cGUIQDMovieNode::~cGUIQDMovieNode()
{
    for (cGUIQDMovieNode* c : children)
        delete c;
}

void cGUIQDMovieNode::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    // Only structs can describe a child node; unknown plain values are ignored without a refusal.
    if (!member.value.isStruct())
        return;
    cRTIObjectRef created = reader.CreateNamedObject(member);
    if (!created.object)
        return;
    cGUIQDMovieNode* child = asMovieNode(created);
    if (!child) {
        reader.Refuse("member " + movieText(member.name.view()) + " of movie node " + movieText(Name()) +
                          " is not a movie node",
                      member.name.view());
        // The object is of a foreign class, so it goes back to the reader through its typed
        // reference instead of being deleted as a node.
        reader.DestroyAfterRead(created);
        return;
    }
    // On failure AddChild has already deleted the child, so the message is built only from this
    // node and the member.
    if (!AddChild(child))
        reader.Refuse("movie node " + movieText(Name()) + " has more than " + std::to_string(kMaxChildren) + " children",
                      member.name.view());
}

// Takes ownership either way: the child is stored, or deleted when the node is full. After a false
// result the caller's pointer is dangling.
bool cGUIQDMovieNode::AddChild(cGUIQDMovieNode* child)
{
    if (children.size() >= static_cast<size_t>(kMaxChildren)) {
        delete child;
        return false;
    }
    // Capacity doubles from one (1, 2, 4, 8), so a node with a single child reserves room for just
    // one.
    if (children.size() == children.capacity())
        children.reserve(children.empty() ? 1 : children.size() * 2);
    children.push_back(child);
    return true;
}

// Unhooks the child without deleting it, so the caller becomes responsible for it. The order of
// the others is kept, and an unknown child changes nothing.
void cGUIQDMovieNode::RemoveChild(cGUIQDMovieNode* child)
{
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] == child) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

s32 cGUIQDMovieNode::CountNodes() const
{
    // Iterative: a deep tree never recurses past the stack.
    s32 n = 0;
    // The count includes this node, so a leaf gives 1 and the limit checked in TakeRoot covers the
    // root too.
    std::vector<const cGUIQDMovieNode*> stack{this};
    while (!stack.empty()) {
        const cGUIQDMovieNode* top = stack.back();
        stack.pop_back();
        ++n;
        for (const cGUIQDMovieNode* c : top->children)
            stack.push_back(c);
    }
    return n;
}

void cGUIQDMovieNode::UpdateChildren(float dt)
{
    // Runs directly over the vector, so an Update must not add or remove children of this node.
    for (cGUIQDMovieNode* c : children)
        if (c->flags & kWantsUpdate)
            c->Update(dt);
}

void cGUIQDMovieNode::SetChildrenVisible(bool visible)
{
    // Children hidden by configuration are skipped in both directions, so showing the parent does
    // not reveal them.
    for (cGUIQDMovieNode* c : children)
        if (!(c->flags & kConfigHidden))
            c->SetVisible(visible);
}

void cGUIQDMovieNode::CloneChildrenTo(cGUIQDMovieNode& copy, cGUIQDMovieNode* parentModelNode) const
{
    // Clones are added in the same order, which keeps FindNode's choice among children of equal
    // name the same in the copy.
    for (const cGUIQDMovieNode* c : children)
        copy.AddChild(c->Clone(parentModelNode));
}

// The path starts with this node's own name. On a node "Root", the path "Root.Menu.Title" matches
// four characters and a dot, and the children are then asked for "Menu.Title".
cGUIQDMovieNode* cGUIQDMovieNode::FindNode(PureString path)
{
    if (path.length > kMaxPath || path.length < 0)
        return nullptr;
    cGUIQDMovieNode* node = this;
    // Each step either answers or continues in one child: the first child
    // whose subtree holds the rest answers, so a failed child is searched
    // whole before the next.
    const PureString own = node->Name();
    const s32 nameLength = own.data ? own.length : 0;
    // A path without data matches only a node without a name.
    if (!path.data)
        return nameLength == 0 ? node : nullptr;
    if (path.length < nameLength || (nameLength > 0 && std::memcmp(path.data, own.data, static_cast<size_t>(nameLength)) != 0))
        return nullptr;
    if (path.length == nameLength)
        return node;
    // Anything longer than the name needs a dot and at least one more character, so "Root." finds
    // nothing on the node "Root".
    if (path.length < nameLength + 2)
        return nullptr;
    // Guards against a name that is merely a prefix: "Rooted" passes the comparison with "Root"
    // but has "e" where the dot must be.
    if (path.data[nameLength] != '.')
        return nullptr;
    PureString rest(path.data + nameLength + 1, path.length - nameLength - 1);
    for (cGUIQDMovieNode* c : node->children)
        if (cGUIQDMovieNode* found = c->FindNode(rest))
            return found;
    return nullptr;
}

// Unlike FindNode, the path begins with a child's name and leaves out the node's own. Children are
// tried in order, and the first whose subtree resolves the whole path wins.
cGUIQDMovieNode* guiFindChild(cGUIQDMovieNode* node, PureString path)
{
    if (!node)
        return nullptr;
    for (cGUIQDMovieNode* c : node->children)
        if (c)
            if (cGUIQDMovieNode* found = c->FindNode(path))
                return found;
    return nullptr;
}

cGUIQDMovieNode* guiFindChild(cGUIQDMovieNode* node, const char* name)
{
    return name ? guiFindChild(node, Qd::qdStringFromText(name)) : nullptr;
}

Qd::Fp::Space* cGUIQDMovieNode::FindModelNode(PureString sceneName)
{
    // Model nodes search their own model first; other nodes start at their
    // parent model node.
    cGUIQDMovieNode* m = kind == kModelKind ? this : GetParentModelNode();
    // Climbs from the nearest model outwards, so an inner model hides a scene node of the same
    // name further out. The guard ends the climb even if the parent links form a loop.
    for (s32 guard = 0; m && guard < kMaxNodes; ++guard) {
        if (Qd::Fp::Model* model = m->GetModel())
            if (Qd::Fp::Space* s = model->findNode(sceneName))
                return s;
        m = m->GetParentModelNode();
    }
    return nullptr;
}

void cGUIQDMovieNode::SetFadeParameters(Qd::EffectMaterial* material, float x1, float y1, float x2, float y2, float x3,
                                        float y3, float x4, float y4)
{
    if (!material)
        return;
    const s32 h = material->findParameter(Qd::qdStringFromText("fadeHorizontal"));
    const s32 v = material->findParameter(Qd::qdStringFromText("fadeVertical"));
    // Both parameters are looked up before either is written, so a material with only one of them
    // stays untouched.
    if (h < 0 || v < 0)
        return;
    // With x1 to x4 at 0, 2, 8 and 10, a is 1 / (2 - 0) = 0.5 and b is 1 / (8 - 10) = -0.5, which
    // stores {1, 0.5, -0.5, -4}. If x2 equals x1 and x3 equals x4, the order of x1 and x4 picks
    // the signs instead: 0, 0, 10, 10 gives factors of 10000 and -10000.
    const float a = bandFactor(x1, x2, x4 < x1);
    const float b = bandFactor(x4, x3, x1 < x4);
    const float horizontal[4] = {x1 * a + 1.0f, a, b, x4 * b + 1.0f};
    writeFloat4(*material, h, horizontal);
    const float c = bandFactor(y1, y2, y4 < y1);
    const float d = bandFactor(y4, y3, y1 < y4);
    const float vertical[4] = {y1 * c + 1.0f, c, d, y4 * d + 1.0f};
    writeFloat4(*material, v, vertical);
}

namespace {

// A group passes a clip area or a world transform on to its children; the
// movie file decides what they are, so a child of a kind that takes none is
// passed over (logged) rather than stopping the program.
bool takesClipArea(const cGUIQDMovieNode* n)
{
    // Must stay in step with the switch in clipTarget: a kind listed here without a case there
    // would stop the program. Groups are listed because ApplyClipArea handles them before it
    // reaches clipTarget.
    return n->kind == cGUIQDMovieNode::kSpaceOwnerKind || n->kind == cGUIQDMovieNode::kMaterialKind ||
           n->kind == cGUIQDMovieNode::kPlaneKind || n->kind == cGUIQDMovieNode::kTextKind ||
           n->kind == cGUIQDMovieNode::kGroupKind;
}

bool takesWorldTransform(const cGUIQDMovieNode* n)
{
    // Must likewise match the cases of SetWorldTransform, whose default branch stops the program.
    return n->kind == cGUIQDMovieNode::kModelKind || n->kind == cGUIQDMovieNode::kSpaceOwnerKind ||
           n->kind == cGUIQDMovieNode::kPlaneKind || n->kind == cGUIQDMovieNode::kGroupKind ||
           n->kind == cGUIQDMovieNode::kRectangleAreaKind;
}

void passedOver(const char* what, const cGUIQDMovieNode* group, const cGUIQDMovieNode* child)
{
    guiLog(std::string("GUI movie: group \"") + movieText(group->Name()) + "\" passes " + what + " over its child \"" +
           movieText(child->Name()) + "\" of kind " + std::to_string(child->kind));
}

} // namespace

void cGUIQDMovieNode::ApplyClipArea(cGUIQDMovieNode* node, const Qd::Point3_float& p1, const Qd::Point3_float& p2,
                                    const Qd::Point3_float& p3, const Qd::Point3_float& p4, s32 surface)
{
    if (node->kind == kGroupKind) {
        for (cGUIQDMovieNode* c : node->children) {
            // Children of a group receive surface 0, whatever surface the group was given. A
            // nested group spreads the clip further down.
            if (takesClipArea(c))
                ApplyClipArea(c, p1, p2, p3, p4, 0);
            else
                passedOver("a clip area", node, c);
        }
        return;
    }
    Qd::EffectMaterial* material = nullptr;
    Qd::Fp::Space* object = nullptr;
    if (!clipTarget(node, surface, material, object))
        return;
    const Qd::Matrix_float& world = object->getWorldMatrix();
    const Qd::Point3_float points[4] = {p1, p2, p3, p4};
    // A match skips both the inversion and the parameter write, so the material is not marked as
    // changed again. Each node has one memo, so clipping two surfaces with different materials in
    // turn recomputes each time.
    if (clipMemoHolds(node->clipMemo.get(), *material, world, points))
        return;
    Qd::Matrix_float inverse;
    // The fade values are computed in the object's own space, so the world points are brought
    // there first. For an unrotated, unscaled object at x = 100, a corner at world x = 110 becomes
    // 10.
    world.invert(inverse);
    const Qd::Point3_float a = affine(inverse, p1), b = affine(inverse, p2), c = affine(inverse, p3), d = affine(inverse, p4);
    SetFadeParameters(material, a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
    rememberClip(node->clipMemo, *material, world, points);
}

void cGUIQDMovieNode::ApplyClipAreaLocal(cGUIQDMovieNode* node, const Qd::Point3_float& p1, const Qd::Point3_float& p2,
                                         const Qd::Point3_float& p3, const Qd::Point3_float& p4, s32 surface)
{
    if (node->kind == kGroupKind) {
        for (cGUIQDMovieNode* c : node->children) {
            if (takesClipArea(c))
                ApplyClipAreaLocal(c, p1, p2, p3, p4, 0);
            else
                passedOver("a clip area", node, c);
        }
        return;
    }
    Qd::EffectMaterial* material = nullptr;
    Qd::Fp::Space* object = nullptr;
    if (!clipTarget(node, surface, material, object))
        return;
    // The points are already in the object's space, so no matrix is involved. The memo is left
    // alone; if the values differ, the next ApplyClipArea sees that the material no longer holds
    // what it wrote.
    SetFadeParameters(material, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
}

void cGUIQDMovieNode::OffsetRenderPriority(cGUIQDMovieNode* node, s32 offset)
{
    // The offset is added to the remembered priority, not the current one, so calls do not add up:
    // with 10 remembered, an offset of 5 applied twice gives 15 both times, and an offset of 0
    // restores 10.
    switch (node->kind) {
    case kSpaceOwnerKind: {
        auto* n = static_cast<cGUIQDSpaceOwnerNode*>(node);
        if (Qd::EffectMaterial* m = n->GetMaterial(0))
            m->sortPriority = n->priority.remembered + offset;
        break;
    }
    case kMaterialKind: {
        auto* n = static_cast<cGUIQDMaterialNode*>(node);
        if (n->material)
            n->material->sortPriority = n->priority.remembered + offset;
        // Returns without visiting children, unlike the other kinds, which go on to the loop
        // below.
        return;
    }
    case kPlaneKind: {
        auto* n = static_cast<cGUIQDPlaneNode*>(node);
        if (Qd::EffectMaterial* m = n->Material())
            m->sortPriority = n->priority.remembered + offset;
        break;
    }
    case kTextKind: {
        cGUIQDTextNodeParts parts;
        if (node->GetTextNodeParts(parts) && parts.material)
            parts.material->sortPriority = parts.renderPriority + offset;
        break;
    }
    default:
        break;
    }
    for (cGUIQDMovieNode* c : node->children)
        OffsetRenderPriority(c, offset);
}

void cGUIQDMovieNode::SetWorldTransform(cGUIQDMovieNode* node, const Qd::Matrix_float& matrix)
{
    switch (node->kind) {
    case kModelKind: {
        auto* n = static_cast<cGUIQDModelNode*>(node);
        Qd::Fp::Transformable* root = n->RootObject();
        // A free root already holding the matrix (a layout written again
        // each frame at rest): nothing moves, so nothing is marked to move.
        if (root && !root->parent() && n->transformsSynchronised &&
            std::memcmp(&root->ownLocalMatrix, &matrix, sizeof(matrix)) == 0)
            return;
        if (root)
            root->setWorldMatrix(matrix);
        // Cleared even when there is no root object, so the node still counts as out of step.
        n->transformsSynchronised = 0;
        return;
    }
    case kSpaceOwnerKind:
        if (auto* t = dynamic_cast<Qd::Fp::Transformable*>(static_cast<cGUIQDSpaceOwnerNode*>(node)->object))
            t->setWorldMatrix(matrix);
        return;
    case kPlaneKind:
        if (auto* t = dynamic_cast<Qd::Fp::Transformable*>(static_cast<cGUIQDPlaneNode*>(node)->object))
            t->setWorldMatrix(matrix);
        return;
    case kGroupKind:
        for (cGUIQDMovieNode* c : node->children) {
            // Each child gets the same matrix, so a group adds no offset of its own between its
            // children.
            if (takesWorldTransform(c))
                SetWorldTransform(c, matrix);
            else
                passedOver("a world transform", node, c);
        }
        return;
    case kRectangleAreaKind:
        if (auto* r = static_cast<cGUIQDRectangleAreaNode*>(node)->rectangle)
            r->setWorldMatrix(matrix);
        return;
    default:
        brokenKind("a world transform", node);
    }
}

void cGUIQDMovieNode::MarkTransformsDirty(cGUIQDMovieNode* node)
{
    // Only model nodes carry the flag, and groups pass the request down. Other kinds are ignored
    // here instead of stopping the program.
    if (node->kind == kModelKind) {
        static_cast<cGUIQDModelNode*>(node)->transformsSynchronised = 0;
    } else if (node->kind == kGroupKind) {
        for (cGUIQDMovieNode* c : node->children)
            MarkTransformsDirty(c);
    }
}

float cGUIQDMovieNode::RayHitDistance(cGUIQDMovieNode* node, const Qd::Point3_float& origin,
                                      const Qd::Point3_float& direction)
{
    // Groups are not searched: asking one, or any other kind without a case, stops the program. A
    // listed kind whose mesh or rectangle is absent answers 2.0.
    switch (node->kind) {
    case kSpaceOwnerKind:
        return meshRayDistance(static_cast<cGUIQDSpaceOwnerNode*>(node)->object, origin, direction);
    case kPlaneKind:
        return meshRayDistance(static_cast<cGUIQDPlaneNode*>(node)->object, origin, direction);
    case kTextKind: {
        cGUIQDTextNodeParts parts;
        if (!node->GetTextNodeParts(parts))
            brokenKind("a ray hit", node);
        return parts.rectangle ? parts.rectangle->rayDistance(origin, direction) : 2.0f;
    }
    case kRectangleAreaKind: {
        auto* r = static_cast<cGUIQDRectangleAreaNode*>(node)->rectangle;
        return r ? r->rayDistance(origin, direction) : 2.0f;
    }
    case kClipAreaKind: {
        // The clip area's rectangle has no mesh: its rectangle answers.
        auto* r = static_cast<cGUIQDClipAreaNode*>(node)->rectangle;
        return r ? r->rayDistance(origin, direction) : 2.0f;
    }
    default:
        brokenKind("a ray hit", node);
    }
}

// ---- Movie.

cGUIQDMovie::cGUIQDMovie(PureString name)
{
    // The folder and the name are joined with no separator between them, so the folder text must
    // bring its own: "gui/" and "menu" give "gui/menu".
    if (GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder())
        fileName = movieText(holder->GetConfigFolder());
    fileName += movieText(name);
}

cGUIQDMovie::~cGUIQDMovie() = default;

void cGUIQDMovie::ReleaseReference()
{
    // Delete ends by destroying this object, so nothing may touch the movie after its last
    // release.
    if (--referenceCount <= 0)
        Delete();
}

void cGUIQDMovie::TakeRoot(cGUIConfigReader& reader)
{
    // Taken before the early returns, so a movie that ends up empty still has the refusals from
    // its reading.
    refusals = reader.Refusals();
    cRTIObjectRef found = reader.FindNamedObject(Qd::qdStringFromText("Root"));
    cGUIQDMovieNode* node = asMovieNode(found);
    // The reader made every object; the root's tree owns the nodes under it,
    // and whatever else the file created is freed here.
    for (s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef o = reader.ObjectAt(i);
        // The Root object is spared whatever its class. If none was found, the address is null and
        // each created object is destroyed.
        if (o.object != found.object)
            o.Destroy();
    }
    if (!node) {
        // Something called "Root" exists but is not a movie node. The loop above spared it, so it
        // has to be destroyed here.
        if (found.object)
            found.Destroy();
        guiLog("GUI movie " + fileName + ": no movie node \"Root\"; the movie is empty");
        return;
    }
    const s32 count = node->CountNodes();
    // The size is checked before linking, so an oversized tree is deleted without having been
    // linked to the resources.
    if (count > cGUIQDMovieNode::kMaxNodes) {
        guiLog("GUI movie " + fileName + ": " + std::to_string(count) + " nodes, more than " +
               std::to_string(cGUIQDMovieNode::kMaxNodes) + "; the movie is empty");
        delete node;
        return;
    }
    root = node;
    // This flag is what permits the cast to a linked group in Activate, so it comes from the class
    // check and not from the node's name.
    linkedRoot = found.IsA(cGUIQDLinkedGroupNode::GetStaticClassRTI()) ? 1 : 0;
    if (resources)
        root->Link(nullptr, *resources);
}

void cGUIQDMovie::Load(Qd::Fp::RenderList* list, cGUIResourceSet* res)
{
    // Stored before reading begins, because TakeRoot links the new tree with the resource set
    // found here.
    renderList = list;
    resources = res;
    linkedRoot = 0;
    if (root)
        return; // loaded once
    if (fileName.size() > static_cast<size_t>(kMaxFileName)) {
        guiLog("GUI movie file name longer than " + std::to_string(kMaxFileName) + " characters: " + fileName.substr(0, 40) +
               "...; the movie is empty");
        return;
    }
    // The reader lives only for this call, so TakeRoot must take over or free the created objects
    // before returning.
    cGUIConfigReader reader;
    if (cGUIConfigLoader* loader = guiGlobalConfigLoader())
        reader.SetLoader(loader);
    reader.ReadFile(PureString(fileName.data(), static_cast<s32>(fileName.size())));
    TakeRoot(reader);
}

void cGUIQDMovie::LoadNamed(Qd::Fp::RenderList* list, PureString name, cGUIResourceSet* res)
{
    // The name from the constructor is dropped and the path rebuilt from the folder; otherwise the
    // new name would be appended to the old one.
    fileName.clear();
    if (GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder())
        fileName = movieText(holder->GetConfigFolder());
    fileName += movieText(name);
    Load(list, res);
}

void cGUIQDMovie::LoadTree(const Qd::ConfigStruct& tree, Qd::Fp::RenderList* list, cGUIResourceSet* res)
{
    renderList = list;
    resources = res;
    linkedRoot = 0;
    if (root)
        return;
    cGUIConfigReader reader;
    // The data is already in memory, so neither a config loader nor the file name limit plays a
    // part.
    reader.ReadTree(tree);
    TakeRoot(reader);
}

void cGUIQDMovie::Activate()
{
    // Set before the checks, so even an empty movie counts as active until Deactivate or
    // RefreshActive changes it.
    active = 1;
    if (!root || !resources)
        return;
    // The host movie is handed over before the root is activated, so that it is in place while
    // activation runs.
    if (linkedRoot)
        static_cast<cGUIQDLinkedGroupNode*>(root)->hostMovie = hostMovie;
    root->Activate(*resources, renderList);
}

void cGUIQDMovie::Deactivate()
{
    active = 0;
    if (!root || !resources)
        return;
    // A linked root that is already inactive is not deactivated again. Other roots get the call
    // whatever their state.
    if (linkedRoot && !root->IsActive())
        return;
    root->Deactivate(*resources, renderList);
}

void cGUIQDMovie::Update(float dt)
{
    if (!root || linkedRoot)
        return;
    // Nodes are updated first and synchronised afterwards, so the transforms include this step's
    // changes.
    root->Update(dt);
    root->SyncTransforms();
}

void cGUIQDMovie::RefreshActive() { active = (root && root->IsActive()) ? 1 : 0; }

cGUIQDMovie* cGUIQDMovie::Clone() const
{
    auto* copy = new cGUIQDMovie();
    copy->fileName.clear();
    copy->resources = resources;
    copy->renderList = renderList;
    // The tree is cloned with no parent model node, while the resource set and render list are the
    // same pointers as in the original. The copy is not activated here.
    copy->root = root ? root->Clone(nullptr) : nullptr;
    return copy;
}

void cGUIQDMovie::Delete()
{
    // Deactivation needs the root, so it comes before the tree is deleted. The object then deletes
    // itself, which means a movie must be created with new.
    if (active)
        Deactivate();
    delete root;
    root = nullptr;
    hostMovie.Release();
    delete this;
}

// ---- Owner.

void cGUIQDMovieNodeOwner::Bind(cGUIQDMovie* m, cGUIQDMovieNode* n)
{
    movie = m;
    node = n;
}

// A path that does not resolve still leaves the movie bound, with a null node that the other
// methods treat as unbound.
void cGUIQDMovieNodeOwner::BindPath(cGUIQDMovie* m, PureString path)
{
    movie = m;
    node = m ? m->FindNode(path) : nullptr;
}

void cGUIQDMovieNodeOwner::Unbind()
{
    // The node belongs to the movie's tree, which the release below may delete, so the pointer is
    // cleared first.
    node = nullptr;
    movie.Release();
}

cGUIQDMovieNode* cGUIQDMovieNodeOwner::FindChild(PureString path) const { return guiFindChild(node, path); }

bool cGUIQDMovieNodeOwner::IsActive() const { return movie && movie->active && node && node->IsActive(); }
// An unbound owner (a path that did not resolve) does nothing and answers null.
void cGUIQDMovieNodeOwner::Show()
{
    if (node)
        node->SetVisible(true);
}

void cGUIQDMovieNodeOwner::Hide()
{
    if (node)
        node->SetVisible(false);
}

void cGUIQDMovieNodeOwner::ShowChildren()
{
    // Reaches direct children only and ignores kConfigHidden, so it also shows children that
    // SetChildrenVisible would leave hidden.
    if (node)
        for (cGUIQDMovieNode* c : node->children)
            c->SetVisible(true);
}

void cGUIQDMovieNodeOwner::HideChildren()
{
    if (node)
        for (cGUIQDMovieNode* c : node->children)
            c->SetVisible(false);
}

Qd::Fp::Model* cGUIQDMovieNodeOwner::GetModel() const { return node ? node->GetModel() : nullptr; }

cGUIAnimClipPlayer* cGUIQDMovieNodeOwner::GetClipPlayer() const
{
    if (!node || node->kind != cGUIQDMovieNode::kAnimKind)
        return nullptr;
    // The player is a part of the node, so the pointer is valid only as long as the node exists.
    return &static_cast<cGUIQDAnimNode*>(node)->player;
}

Qd::Fp::Space* cGUIQDMovieNodeOwner::GetSceneObject() const
{
    if (!node)
        return nullptr;
    switch (node->kind) {
    case cGUIQDMovieNode::kSpaceOwnerKind:
        return static_cast<cGUIQDSpaceOwnerNode*>(node)->object;
    case cGUIQDMovieNode::kPlaneKind:
        return static_cast<cGUIQDPlaneNode*>(node)->object;
    case cGUIQDMovieNode::kRectangleAreaKind:
        return static_cast<cGUIQDRectangleAreaNode*>(node)->rectangle;
    default:
        // An unbound owner answers null, but a bound node of another kind, such as a text or model
        // node, stops the program.
        brokenKind("a scene object", node);
    }
}

Qd::EffectMaterial* cGUIQDMovieNodeOwner::GetMaterial(s32 surface) const
{
    if (!node)
        return nullptr;
    // The surface number matters only for space owner and plane nodes; material and text nodes
    // have a single material to give.
    switch (node->kind) {
    case cGUIQDMovieNode::kSpaceOwnerKind:
        return static_cast<cGUIQDSpaceOwnerNode*>(node)->GetMaterial(surface);
    case cGUIQDMovieNode::kMaterialKind:
        return static_cast<cGUIQDMaterialNode*>(node)->material;
    case cGUIQDMovieNode::kPlaneKind:
        return meshMaterial(static_cast<cGUIQDPlaneNode*>(node)->object, surface);
    case cGUIQDMovieNode::kTextKind: {
        cGUIQDTextNodeParts parts;
        if (!node->GetTextNodeParts(parts))
            brokenKind("a material", node);
        return parts.material;
    }
    default:
        brokenKind("a material", node);
    }
}

void* cGUIQDMovieNodeOwner::GetTextObject() const
{
    cGUIQDTextNodeParts parts;
    // A node that supplies no text parts gives null here, where GetMaterial would stop the
    // program.
    return node && node->GetTextNodeParts(parts) ? parts.textObject : nullptr;
}

float cGUIQDMovieNodeOwner::RayHitDistance(const Qd::Point3_float& origin, const Qd::Point3_float& direction) const
{
    return node ? cGUIQDMovieNode::RayHitDistance(node, origin, direction) : 2.0f;
}

void cGUIQDMovieNodeOwner::ApplyClipArea(const Qd::Point3_float& p1, const Qd::Point3_float& p2, const Qd::Point3_float& p3,
                                         const Qd::Point3_float& p4, s32 surface) const
{
    if (node)
        cGUIQDMovieNode::ApplyClipArea(node, p1, p2, p3, p4, surface);
}

void cGUIQDMovieNodeOwner::ApplyClipAreaLocal(const Qd::Point3_float& p1, const Qd::Point3_float& p2,
                                              const Qd::Point3_float& p3, const Qd::Point3_float& p4, s32 surface) const
{
    if (node)
        cGUIQDMovieNode::ApplyClipAreaLocal(node, p1, p2, p3, p4, surface);
}

void cGUIQDMovieNodeOwner::ApplyClipAreaFrom(cGUIQDMovieNode* clipArea, s32 surface) const
{
    if (!clipArea)
        return;
    // The source's kind is checked even when this owner is unbound, so a wrong source stops the
    // program in either case.
    if (clipArea->kind != cGUIQDMovieNode::kClipAreaKind)
        brokenKind("a clip area source", clipArea);
    auto* c = static_cast<cGUIQDClipAreaNode*>(clipArea);
    // Uses the world corners the clip area holds at this moment. If the area moves later, the clip
    // has to be applied again.
    ApplyClipArea(c->world[0], c->world[1], c->world[2], c->world[3], surface);
}

void cGUIQDMovieNodeOwner::ApplyClipAreaLocalFrom(cGUIQDMovieNode* clipArea, s32 surface) const
{
    if (!clipArea)
        return;
    if (clipArea->kind != cGUIQDMovieNode::kClipAreaKind)
        brokenKind("a clip area source", clipArea);
    auto* c = static_cast<cGUIQDClipAreaNode*>(clipArea);
    ApplyClipAreaLocal(c->local[0], c->local[1], c->local[2], c->local[3], surface);
}

void cGUIQDMovieNodeOwner::ApplyClipAreaFromRectangle(Qd::Fp::Transformable_MaxRectangle* r, s32 surface) const
{
    if (!r)
        return;
    const Qd::Matrix_float& m = r->getWorldMatrix();
    const Qd::Point3_float x = m.getRow(0), y = m.getRow(1), t = m.getTranslation();
    const float w = r->width, h = r->length;
    // Offsets run from the centre along the rectangle's own axes. With unit axes, centre (100,
    // 50), width 200 and length 100, the inner corners are (0, 0) and (200, 100), and the outer
    // ones (-0.2, -0.1) and (200.2, 100.1). The outer pair must differ from the inner, as it gives
    // the fade band its width.
    auto at = [&](float kx, float ky) { return t.add(x.scale(kx * w)).add(y.scale(ky * h)); };
    ApplyClipArea(at(-0.501f, -0.501f), at(-0.5f, -0.5f), at(0.5f, 0.5f), at(0.501f, 0.501f), surface);
}

void cGUIQDMovieNodeOwner::ApplyClipAreaLocalFromRectangle(Qd::Fp::Transformable_MaxRectangle* r, s32 surface) const
{
    if (!r)
        return;
    const float w = r->width, h = r->length;
    // Corners are relative to the rectangle's centre and its world matrix is not used. At width
    // 200 the band runs from -110 to -100, a factor of 0.1, far softer than the 0.2 wide band of
    // the world version.
    ApplyClipAreaLocal({-0.55f * w, -0.55f * h, 0}, {-0.5f * w, -0.5f * h, 0}, {0.5f * w, 0.5f * h, 0},
                       {0.55f * w, 0.55f * h, 0}, surface);
}

void cGUIQDMovieNodeOwner::OffsetRenderPriority(s32 offset) const
{
    if (node)
        cGUIQDMovieNode::OffsetRenderPriority(node, offset);
}

void cGUIQDMovieNodeOwner::SetWorldTransform(const Qd::Matrix_float& m) const
{
    if (node)
        cGUIQDMovieNode::SetWorldTransform(node, m);
}

void cGUIQDMovieNodeOwner::MarkTransformsDirty() const
{
    if (node)
        cGUIQDMovieNode::MarkTransformsDirty(node);
}

void cGUIQDMovieNodeOwner::SetLocalMatrix(const Qd::Matrix_float& matrix)
{
    // Other kinds are ignored without a message, whereas SetWorldTransform stops the program on a
    // kind it does not handle.
    if (node && node->kind == cGUIQDMovieNode::kModelKind)
        static_cast<cGUIQDModelNode*>(node)->SetLocalMatrix(matrix);
}

void cGUIQDMovieNodeOwner::SyncTransforms()
{
    if (node)
        node->SyncTransforms();
}
