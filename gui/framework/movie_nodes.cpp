/*
 * Implements the scene-side nodes of a movie tree and the class descriptors through which the
 * reader creates them and fills their properties. Link and Clone hand each node its parent model
 * node, Activate looks up engine objects through that parent, and Deactivate undoes this and drops
 * the pointers. Parents activate before their children, because a child finds its object in the
 * model instance the parent has just acquired. Each frame Update advances animations and marks the
 * parent model unsynchronised; SyncTransforms then carries that mark down the tree, re-placing
 * what hangs on dummies, and resets it once the children have seen it. Changes to materials are
 * paired with a remembered priority or texture, so that Deactivate can put it back.
 */
#include "gui/framework/movie_nodes.h"

#include "engine/material/effect_material.h"
#include "engine/render/texture.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/transformable.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/texture.h"
#include "os/core/debug.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

using Qd::PureString;
using Qd::s32;
using Qd::u16;

namespace {

// The complement of kActive is computed as an int, so it is cast back to 16 bits: ~0x2 becomes
// 0xFFFD. Combined with &=, it clears the active bit and leaves kShown and the other flags alone.
constexpr u16 kNotActive = static_cast<u16>(~cGUIQDMovieNode::kActive);

// A node's parent model node, when it is a model: the file decides the
// parent's kind, so it is asked before the node is taken as a model.
const cGUIQDModelNode* parentModel(const cGUIQDMovieNode* node)
{
    return node && node->kind == cGUIQDMovieNode::kModelKind ? static_cast<const cGUIQDModelNode*>(node) : nullptr;
}

// Copies the text, so the nodes can keep it after the source string is gone. A PureString with
// null data gives an empty string.
std::string nodeText(PureString p) { return p.data ? std::string(p.data, static_cast<size_t>(p.length)) : std::string(); }

// A priority from the configuration can be any integer; it is brought into the material's allowed
// range instead of being refused.
s32 clampPriority(s32 p)
{
    return std::clamp(p, Qd::EffectMaterial::kMinSortPriority, Qd::EffectMaterial::kMaxSortPriority);
}

// A transformable is switched through show and hide, other scene objects through setVisible. A
// null object fails both tests and nothing happens, so callers pass lookup results without
// checking them.
void setEngineVisibility(Qd::Fp::Space* object, bool shown)
{
    if (auto* t = dynamic_cast<Qd::Fp::Transformable*>(object)) {
        if (shown)
            t->show();
        else
            t->hide();
    } else if (object) {
        object->setVisible(shown);
    }
}

// Null without a model, and also when the model's root is not a transformable; such a root cannot
// be placed by the nodes.
Qd::Fp::Transformable* modelRoot(Qd::Fp::Model* model)
{
    return model ? dynamic_cast<Qd::Fp::Transformable*>(model->root) : nullptr;
}

// The named object from the parent model node up, or the parent model's
// root object when the name is empty.
Qd::Fp::Space* namedOrRoot(cGUIQDMovieNode* parentModelNode, const Qd::InternedString& name)
{
    if (!parentModelNode)
        return nullptr;
    // An empty name asks only the parent itself for its model, with no climb to models further up.
    // A filled name goes through FindModelNode, which does climb.
    if (name.isNull() || name.length() == 0) {
        Qd::Fp::Model* m = parentModelNode->GetModel();
        return m ? m->root : nullptr;
    }
    return parentModelNode->FindModelNode(name.getPureString());
}

Qd::EffectMaterial* surfaceMaterial(Qd::Fp::Space* object, s32 surface)
{
    auto* meshNode = dynamic_cast<Qd::Fp::Transformable_Mesh*>(object);
    Qd::Fp::Mesh* mesh = meshNode ? meshNode->mesh() : nullptr;
    // The index may come from the configuration (a plane's MaterialIndex) and may be negative, so
    // both ends are checked. With 2 surfaces, 0 and 1 pass while -1 and 2 give null, as does an
    // object that is no mesh node.
    if (!mesh || surface < 0 || surface >= mesh->getSurfaceCount())
        return nullptr;
    Qd::Fp::RenderableSurface* s = mesh->getSurface(surface);
    return s ? dynamic_cast<Qd::EffectMaterial*>(s->getMaterial()) : nullptr;
}

// The first texture parameter of a material, null when it has none.
Qd::EffectMaterial::Parameter* textureParameter(Qd::EffectMaterial* m)
{
    if (!m)
        return nullptr;
    for (Qd::EffectMaterial::Parameter& p : m->parameters)
        if (p.type == 8)
            return &p;
    return nullptr;
}

// Deactivation over a copy of the children: a linked group of another movie
// hanging below removes itself from the list on its way out.
void deactivateChildren(const std::vector<cGUIQDMovieNode*>& children, cGUIResourceSet& res, Qd::Fp::RenderList* list)
{
    const std::vector<cGUIQDMovieNode*> snapshot = children;
    for (cGUIQDMovieNode* c : snapshot)
        c->Deactivate(res, list);
}

// The filter for nodes of the model family: they store a parent only when it is a model node and
// null otherwise, whereas the other node classes store whatever parent they are given.
cGUIQDMovieNode* modelParent(cGUIQDMovieNode* parent)
{
    return parent && parent->kind == cGUIQDMovieNode::kModelKind ? parent : nullptr;
}

// ---- Class descriptors.

void registerInterfaceNode(tClassRTI& rti);
// Declared ahead because of a circle: the descriptors below take the addresses of these functions,
// and the function bodies in turn name the descriptors.
void registerLinkedGroup(tClassRTI& rti);
void registerGroup(tClassRTI& rti);
void registerData(tClassRTI& rti);
template <class C> void registerWithBase(tClassRTI& rti);

// Deletes through the concrete class C, the one guiMovieNodeCreate made, then clears both pointers
// so that the reference cannot be used or deleted again.
template <class C> void destroyNode(cRTIObjectRef& ref)
{
    delete static_cast<C*>(ref.object);
    ref.object = nullptr;
    ref.rti = nullptr;
}

tGUIMovieNodeClassRTI g_modelNodeRti("cGUIQDModelNode", &registerWithBase<cGUIQDModelNode>,
                                     &guiMovieNodeCreate<cGUIQDModelNode>, &destroyNode<cGUIQDModelNode>);
tGUIMovieNodeClassRTI g_interfaceNodeRti("cGUIModelInterfaceNode", &registerInterfaceNode,
                                         &guiMovieNodeCreate<cGUIModelInterfaceNode>, &destroyNode<cGUIModelInterfaceNode>);
tGUIMovieNodeClassRTI g_linkedGroupRti("cGUIQDLinkedGroupNode", &registerLinkedGroup,
                                       &guiMovieNodeCreate<cGUIQDLinkedGroupNode>, &destroyNode<cGUIQDLinkedGroupNode>);
tGUIMovieNodeClassRTI g_animNodeRti("cGUIQDAnimNode", &registerWithBase<cGUIQDAnimNode>,
                                    &guiMovieNodeCreate<cGUIQDAnimNode>, &destroyNode<cGUIQDAnimNode>);
tGUIMovieNodeClassRTI g_spaceOwnerRti("cGUIQDSpaceOwnerNode", &registerWithBase<cGUIQDSpaceOwnerNode>,
                                      &guiMovieNodeCreate<cGUIQDSpaceOwnerNode>, &destroyNode<cGUIQDSpaceOwnerNode>);
tGUIMovieNodeClassRTI g_materialNodeRti("cGUIQDMaterialNode", &registerWithBase<cGUIQDMaterialNode>,
                                        &guiMovieNodeCreate<cGUIQDMaterialNode>, &destroyNode<cGUIQDMaterialNode>);
tGUIMovieNodeClassRTI g_planeNodeRti("cGUIQDPlaneNode", &registerWithBase<cGUIQDPlaneNode>,
                                     &guiMovieNodeCreate<cGUIQDPlaneNode>, &destroyNode<cGUIQDPlaneNode>);
tGUIMovieNodeClassRTI g_dummyLinkRti("cGUIDummyLinkNode", &registerWithBase<cGUIDummyLinkNode>,
                                     &guiMovieNodeCreate<cGUIDummyLinkNode>, &destroyNode<cGUIDummyLinkNode>);
tGUIMovieNodeClassRTI g_groupNodeRti("cGUIQDGroupNode", &registerGroup, &guiMovieNodeCreate<cGUIQDGroupNode>,
                                     &destroyNode<cGUIQDGroupNode>);
tGUIMovieNodeClassRTI g_rectangleAreaRti("cGUIQDRectangleAreaNode", &registerWithBase<cGUIQDRectangleAreaNode>,
                                         &guiMovieNodeCreate<cGUIQDRectangleAreaNode>, &destroyNode<cGUIQDRectangleAreaNode>);
tGUIMovieNodeClassRTI g_clipAreaRti("cGUIQDClipAreaNode", &registerWithBase<cGUIQDClipAreaNode>,
                                    &guiMovieNodeCreate<cGUIQDClipAreaNode>, &destroyNode<cGUIQDClipAreaNode>);
tGUIMovieDataNodeClassRTI g_dataNodeRti("cGUIQDDataNode", &registerData, &guiMovieNodeCreate<cGUIQDDataNode>,
                                        &destroyNode<cGUIQDDataNode>);

// Serves the classes whose only parent is the movie node itself; C supplies its own properties
// through its static RegisterRTI.
template <class C> void registerWithBase(tClassRTI& rti)
{
    rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI());
    C::RegisterRTI(rti);
}

// Names the model node and the movie node as parents and adds no property of its own.
void registerInterfaceNode(tClassRTI& rti)
{
    rti.AddParent(&g_modelNodeRti);
    rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI());
}

// Besides naming its parents, it registers the model node's File, PosDummy and Abstract directly
// on this descriptor, then adds ParentNode.
void registerLinkedGroup(tClassRTI& rti)
{
    rti.AddParent(&g_modelNodeRti);
    rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI());
    cGUIQDModelNode::RegisterRTI(rti);
    cGUIQDLinkedGroupNode::RegisterRTI(rti);
}

// A group adds no property, so the struct members it is given go on to ReadExtraMember and become
// its children.
void registerGroup(tClassRTI& rti) { rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI()); }
// No properties are needed here either: the data node's descriptor kind keeps the whole value as
// written instead of handing out its members.
void registerData(tClassRTI& rti) { rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI()); }

} // namespace

// ---- Render priorities.

void cGUIMovieRenderPriority::Activate(Qd::EffectMaterial* material, s32 adoptBelow)
{
    if (!material)
        return;
    // Configured values below adoptBelow mean "leave the material as it is", and its present
    // priority is only remembered. Planes and space owners pass 1, so a configured 0 adopts the
    // material's value; material nodes pass 0, so there 0 is a real priority and is written, and
    // only negative values adopt.
    if (configured < adoptBelow) {
        remembered = material->sortPriority;
    } else {
        remembered = clampPriority(configured);
        material->sortPriority = remembered;
    }
}

void cGUIMovieRenderPriority::Restore(Qd::EffectMaterial* material) const
{
    // Writes back the value remembered at activation. When a priority was configured, that is the
    // configured one after clamping, not what the material held before; so this undoes later
    // shifts of the priority, not the activation's own write.
    if (material)
        material->sortPriority = remembered;
}

// ---- Model node.

cClassRTIBase* cGUIQDModelNode::GetStaticClassRTI() { return &g_modelNodeRti; }
cClassRTIBase* cGUIQDModelNode::GetClassRTI() const { return &g_modelNodeRti; }

// Manual properties go through a setter, which copies or interns the text; simple ones are written
// straight into the member.
void cGUIQDModelNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDModelNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("File", &C::SetFile));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("PosDummy", &C::SetPosDummy));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("Abstract", &C::Abstract));
}

// This body runs before the base destructor deletes the children. The resource set taken at the
// last Link or Activate must still exist when an active node is deleted.
cGUIQDModelNode::~cGUIQDModelNode()
{
    // A node deleted while active gives its instance back to the pool.
    if (resources && instance.instance)
        resources->ReleaseModelInstance(instance);
}

void cGUIQDModelNode::SetFile(PureString file) { fileName = nodeText(file); }

void cGUIQDModelNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& res)
{
    parentModelNode = modelParent(parent);
    resources = &res;
    // The name is resolved only while no index is known, so linking again neither repeats the
    // lookup nor changes the index.
    if (!fileName.empty() && modelFile < 0) {
        const s32 index = res.FindOrAddModel(PureString(fileName.data(), static_cast<s32>(fileName.size())));
        // The index is stored in 16 bits. One past 32767 is turned into -1, meaning no file,
        // because a plain cast would wrap it: 40000 would become -25536.
        modelFile = index >= 0 && index <= 0x7FFF ? static_cast<Qd::s16>(index) : static_cast<Qd::s16>(-1);
    }
    // Derived classes answer with another descriptor, so the message is limited to plain model
    // nodes; an interface node has no need of a File.
    if (modelFile < 0 && GetClassRTI() == &g_modelNodeRti)
        guiLog("GUI movie: model node \"" + nodeText(Name()) + "\" has no model File; it shows nothing");
    // A model node passes itself on as the parent, so everything below looks for its objects in
    // this model first.
    for (cGUIQDMovieNode* c : children)
        c->Link(this, res);
}

cGUIQDMovieNode* cGUIQDModelNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDModelNode();
    CopyNameTo(*copy);
    copy->parentModelNode = modelParent(parent);
    // The resolved index is copied together with the name, so the clone can be activated without
    // another lookup. The model instance is not copied; the clone acquires its own when it is
    // activated.
    copy->modelFile = modelFile;
    copy->fileName = fileName;
    copy->posDummy = posDummy;
    copy->resources = resources;
    CloneChildrenTo(*copy, copy);
    return copy;
}

void cGUIQDModelNode::Prepare()
{
    for (cGUIQDMovieNode* c : children)
        c->Prepare();
}

void cGUIQDModelNode::Activate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    resources = &res;
    // An instance that is still held is kept, so a second activation without a Deactivate between
    // does not take another one from the pool. A negative file index leaves the node without a
    // model, but its children are still activated.
    if (!instance.instance && modelFile >= 0)
        instance = res.AcquireModelInstance(modelFile);
    flags |= kActive;
    dummy = nullptr;
    // The dummy is searched in the parent's model, which works only because the parent acquired
    // its instance before activating this node.
    if (parentModelNode && !posDummy.isNull() && posDummy.length() > 0)
        dummy = parentModelNode->FindModelNode(posDummy.getPureString());
    Qd::Fp::Transformable* root = RootObject();
    // Visibility set while the node was inactive existed only as a flag; here it reaches the
    // engine object.
    if (root)
        setEngineVisibility(root, IsShown());
    // The root is placed before the children are activated, since some of them read world matrices
    // at once: a clip area computes its corners during its own Activate.
    if (dummy && root)
        root->setWorldMatrix(dummy->getWorldMatrix());
    // A local matrix from an earlier activation is forgotten; the model stands exactly on its
    // dummy until SetLocalMatrix is called again.
    localMatrixSet = 0;
    transformsSynchronised = 1;
    for (cGUIQDMovieNode* c : children)
        c->Activate(res, renderList);
    // An abstract model still has its instance, so children find dummies and materials in it, but
    // it is not put on the render list. Deactivate makes the same test, which keeps adding and
    // removing paired.
    if (!Abstract && renderList && GetModel())
        renderList->addModel(*GetModel());
}

void cGUIQDModelNode::Update(float dt) { UpdateChildren(dt); }

void cGUIQDModelNode::SyncTransforms()
{
    // The parent's mark is still 0 here when it moved, because it is reset only after its children
    // have run. This is how one changed model reaches all model nodes below it.
    if (const cGUIQDModelNode* p = parentModel(parentModelNode))
        if (!p->transformsSynchronised)
            transformsSynchronised = 0;
    if (dummy && !transformsSynchronised) {
        if (Qd::Fp::Transformable* root = RootObject()) {
            if (localMatrixSet) {
                Qd::Matrix_float m;
                // The local matrix is combined with the dummy's current world matrix, so an
                // animated model keeps its offset while the dummy moves. Without a dummy this
                // whole step is skipped and the local matrix moves nothing.
                m.multiply(localMatrix, dummy->getWorldMatrix());
                root->setWorldMatrix(m);
            } else {
                root->setWorldMatrix(dummy->getWorldMatrix());
            }
        }
    }
    for (cGUIQDMovieNode* c : children)
        c->SyncTransforms();
    // Must stay after the loop: children compare against this flag, and setting it earlier would
    // make them skip a move that has just happened.
    transformsSynchronised = 1;
}

void cGUIQDModelNode::Deactivate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    // Comes before the release, because GetModel reads the instance and would answer null
    // afterwards, leaving the model on the render list.
    if (!Abstract && renderList && GetModel())
        renderList->removeModel(*GetModel());
    if (instance.instance)
        res.ReleaseModelInstance(instance);
    // From here GetModel answers null. Children deactivated below therefore work through the
    // pointers they took at activation and cannot look their objects up again.
    instance = {};
    dummy = nullptr;
    deactivateChildren(children, res, renderList);
    flags &= kNotActive;
}

void cGUIQDModelNode::SetVisible(bool visible)
{
    // The flag changes even while the node is inactive and is applied by the next Activate. The
    // children get the same value, which overwrites whatever they were set to one by one.
    flags = visible ? (flags | kShown) : (flags & static_cast<u16>(~kShown));
    if (IsActive())
        if (Qd::Fp::Transformable* root = RootObject())
            setEngineVisibility(root, visible);
    SetChildrenVisible(visible);
}

void cGUIQDModelNode::SetParentModelNode(cGUIQDMovieNode* n)
{
    // Null and nodes of other kinds are ignored, so this call can replace a parent model node but
    // cannot remove one.
    if (n && n->kind == kModelKind)
        parentModelNode = n;
}

Qd::Fp::Model* cGUIQDModelNode::GetModelByFile(s32 file)
{
    // The search starts here and climbs, so the nearest model node with this file wins. A match
    // ends the search even when this node holds no instance at the moment, and the answer is then
    // null.
    if (file == modelFile)
        return GetModel();
    return parentModelNode ? parentModelNode->GetModelByFile(file) : nullptr;
}

Qd::Fp::Model* cGUIQDModelNode::GetModel() { return instance.instance ? instance.instance->model : nullptr; }

Qd::Fp::Transformable* cGUIQDModelNode::RootObject() { return modelRoot(GetModel()); }

void cGUIQDModelNode::RebindDummy(PureString dummyName)
{
    // The new name is stored as well as looked up, so it also holds for later activations.
    posDummy.assign(dummyName);
    dummy = parentModelNode ? parentModelNode->FindModelNode(dummyName) : nullptr;
    // The mark forces the synchronisation that follows to move the root and everything below it
    // now instead of in the next frame. When the name is not found, the root stays where it was.
    transformsSynchronised = 0;
    SyncTransforms();
}

void cGUIQDModelNode::SetLocalMatrix(const Qd::Matrix_float& matrix)
{
    // Only stores the matrix and marks the node; the root moves at the next SyncTransforms.
    // Several calls in between cost one placement, and the last matrix counts.
    localMatrix = matrix;
    localMatrixSet = 1;
    transformsSynchronised = 0;
}

// ---- Model interface node.

cClassRTIBase* cGUIModelInterfaceNode::GetStaticClassRTI() { return &g_interfaceNodeRti; }
cClassRTIBase* cGUIModelInterfaceNode::GetClassRTI() const { return &g_interfaceNodeRti; }

// The movie file decides where interface nodes stand, so the two answers
// below are given rather than stopping the program: a clone is an interface
// node without its external model (its user supplies one again), and a model
// file is looked up further up the chain.
cGUIQDMovieNode* cGUIModelInterfaceNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIModelInterfaceNode();
    CopyNameTo(*copy);
    copy->parentModelNode = modelParent(parent);
    copy->posDummy = posDummy;
    copy->resources = resources;
    CloneChildrenTo(*copy, copy);
    return copy;
}

Qd::Fp::Model* cGUIModelInterfaceNode::GetModelByFile(s32 file)
{
    return parentModelNode ? parentModelNode->GetModelByFile(file) : nullptr;
}

void cGUIModelInterfaceNode::Activate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    // Unlike a plain model node, this takes no instance from the pool, sets no visibility on a
    // root and adds nothing to the render list: the model belongs to whoever supplied it.
    resources = &res;
    flags |= kActive;
    dummy = nullptr;
    if (parentModelNode && !posDummy.isNull() && posDummy.length() > 0)
        dummy = parentModelNode->FindModelNode(posDummy.getPureString());
    localMatrixSet = 0;
    transformsSynchronised = 1;
    for (cGUIQDMovieNode* c : children)
        c->Activate(res, renderList);
}

void cGUIModelInterfaceNode::Update(float dt) { UpdateChildren(dt); }

void cGUIModelInterfaceNode::SyncTransforms()
{
    // The mark is cleared without asking the parent, so children treat the model as moved on every
    // call: clip areas recompute their corners and dummy links place their models again.
    transformsSynchronised = 0;
    for (cGUIQDMovieNode* c : children)
        c->SyncTransforms();
    transformsSynchronised = 1;
}

void cGUIModelInterfaceNode::Deactivate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    deactivateChildren(children, res, renderList);
    flags &= kNotActive;
}

// Only the children change; the node's own kShown flag and the external model stay as they are.
void cGUIModelInterfaceNode::SetVisible(bool visible) { SetChildrenVisible(visible); }

// ---- Linked group.

cClassRTIBase* cGUIQDLinkedGroupNode::GetStaticClassRTI() { return &g_linkedGroupRti; }
cClassRTIBase* cGUIQDLinkedGroupNode::GetClassRTI() const { return &g_linkedGroupRti; }

void cGUIQDLinkedGroupNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDLinkedGroupNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("ParentNode", &C::SetParentNode));
}

// The parent is ignored, since the real one is a node of the host movie and is found only at
// activation. The children are linked to this group, which forwards their model questions to that
// host.
void cGUIQDLinkedGroupNode::Link(cGUIQDMovieNode*, cGUIResourceSet& res)
{
    resources = &res;
    for (cGUIQDMovieNode* c : children)
        c->Link(this, res);
}

cGUIQDMovieNode* cGUIQDLinkedGroupNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDLinkedGroupNode();
    CopyNameTo(*copy);
    copy->parentModelNode = modelParent(parent);
    // Copying the slot takes another reference, so the host movie stays alive for the clone as
    // well.
    copy->hostMovie = hostMovie;
    copy->parentNodePath = parentNodePath;
    copy->resources = resources;
    CloneChildrenTo(*copy, copy);
    return copy;
}

void cGUIQDLinkedGroupNode::Activate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    resources = &res;
    flags |= kActive;
    attachedTo = nullptr;
    cGUIQDMovieNode* host = hostMovie ? hostMovie->FindNode(PureString(parentNodePath.data(), static_cast<s32>(parentNodePath.size())))
                                      : nullptr;
    if (host && host->AddChild(this)) {
        // While attached, the group stands in the host's child list as well as in its own movie's
        // tree, and a child list owns its entries. Deactivate needs this pointer to take the group
        // out again, or both trees would delete it.
        attachedTo = host;
        // Only a model node counts as parent here. Under a host of another kind the group is
        // attached, but its GetModel answers null.
        parentModelNode = modelParent(host);
    } else {
        guiLog("GUI movie: linked group \"" + nodeText(Name()) + "\" finds no host node \"" + parentNodePath +
               "\"; it stays detached");
        parentModelNode = nullptr;
    }
    localMatrixSet = 0;
    transformsSynchronised = 1;
    for (cGUIQDMovieNode* c : children)
        c->Activate(res, renderList);
}

void cGUIQDLinkedGroupNode::Update(float dt) { UpdateChildren(dt); }

void cGUIQDLinkedGroupNode::SyncTransforms()
{
    const cGUIQDModelNode* p = parentModel(parentModelNode);
    // The mark stays set only if neither this group nor the host's model node has changed. The
    // group has no object to place, so it merely passes the result on to its children.
    transformsSynchronised = transformsSynchronised && (!p || p->transformsSynchronised);
    for (cGUIQDMovieNode* c : children)
        c->SyncTransforms();
    transformsSynchronised = 1;
}

void cGUIQDLinkedGroupNode::Deactivate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    // Removal only takes the entry out of the host's list and deletes nothing. It comes first, so
    // the host no longer reaches the group while its children are shut down.
    if (attachedTo)
        attachedTo->RemoveChild(this);
    attachedTo = nullptr;
    deactivateChildren(children, res, renderList);
    flags &= kNotActive;
}

void cGUIQDLinkedGroupNode::SetVisible(bool visible) { SetChildrenVisible(visible); }

Qd::Fp::Model* cGUIQDLinkedGroupNode::GetModelByFile(s32 file)
{
    // The group has no model of its own to compare with, so both model questions go straight to
    // the host's chain.
    return parentModelNode ? parentModelNode->GetModelByFile(file) : nullptr;
}

Qd::Fp::Model* cGUIQDLinkedGroupNode::GetModel() { return parentModelNode ? parentModelNode->GetModel() : nullptr; }

// ---- Animation node.

cClassRTIBase* cGUIQDAnimNode::GetStaticClassRTI() { return &g_animNodeRti; }
cClassRTIBase* cGUIQDAnimNode::GetClassRTI() const { return &g_animNodeRti; }

void cGUIQDAnimNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDAnimNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("File", &C::SetFile));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Target", &C::SetTarget));
    rti.AddProperty(new tSimpleRTIProperty<C, float>("TimeCorrection", &C::TimeCorrection));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("AutoLoop", &C::AutoLoop));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s8>("ClipIndex", &C::ClipIndex));
}

void cGUIQDAnimNode::SetFile(PureString file) { fileName = nodeText(file); }
void cGUIQDAnimNode::SetTarget(PureString file) { targetName = nodeText(file); }

void cGUIQDAnimNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& res)
{
    // The parent is kept whatever its kind, which is why Update checks the kind before it casts.
    parentModelNode = parent;
    if (!fileName.empty() && animationFile < 0)
        animationFile = res.FindOrAddAnimation(PureString(fileName.data(), static_cast<s32>(fileName.size())));
    // Target names a model file, not a node. It is turned into an index that Activate compares
    // with the files of the model nodes further up.
    if (!targetName.empty() && target < 0)
        target = res.FindOrAddModel(PureString(targetName.data(), static_cast<s32>(targetName.size())));
    if (animationFile < 0)
        guiLog("GUI movie: animation node \"" + nodeText(Name()) + "\" has no animation File; it plays nothing");
}

cGUIQDMovieNode* cGUIQDAnimNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDAnimNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->animationFile = animationFile;
    copy->fileName = fileName;
    copy->AutoLoop = AutoLoop;
    copy->ClipIndex = ClipIndex;
    copy->target = target;
    copy->targetName = targetName;
    return copy;
}

void cGUIQDAnimNode::Activate(cGUIResourceSet& res, Qd::Fp::RenderList*)
{
    flags |= kActive;
    Qd::Fp::Model* model = nullptr;
    // Without a target the animation drives the parent's own model; with one, the nearest model up
    // the chain that was made from that file.
    if (parentModelNode)
        model = target < 0 ? parentModelNode->GetModel() : parentModelNode->GetModelByFile(target);
    Qd::Fp::Animation* animation = res.AnimationAt(animationFile);
    if (!animation) {
        // Without an animation the node still counts as active, but the cleared playing flag makes
        // Update return at once.
        player.playing = 0;
        return;
    }
    player.Bind(*animation, model);
    // Three starts are possible. Without AutoLoop the player is rewound and stands still until
    // other code plays it. With AutoLoop, a negative ClipIndex loops the whole animation from 0 to
    // its duration, and 0 or more loops that one clip.
    if (!AutoLoop) {
        player.Rewind();
        player.Stop();
    } else if (ClipIndex < 0) {
        player.clip = -1;
        player.startTime = 0.0f;
        player.endTime = player.Duration();
        player.Rewind();
        player.SetLoop(true);
        player.Play();
    } else {
        player.SetClip(ClipIndex);
        player.SetLoop(true);
        player.Play();
    }
}

void cGUIQDAnimNode::Update(float dt)
{
    if (!player.IsPlaying())
        return;
    // TimeCorrection scales the playing speed: with 0.5, a frame of 0.04 s advances the animation
    // by 0.02 s.
    player.Update(TimeCorrection * dt);
    // The animation may have moved the dummies of this model. The cleared mark makes the next
    // SyncTransforms place again whatever hangs on them; without it those models would stay
    // behind.
    if (parentModelNode && parentModelNode->kind == kModelKind)
        static_cast<cGUIQDModelNode*>(parentModelNode)->transformsSynchronised = 0;
}

void cGUIQDAnimNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags &= kNotActive;
    player.Stop();
    // Only the loop that Activate switched on is switched off; a loop set by other code on a node
    // without AutoLoop is left alone.
    if (AutoLoop)
        player.SetLoop(false);
}

// ---- Space owner.

cClassRTIBase* cGUIQDSpaceOwnerNode::GetStaticClassRTI() { return &g_spaceOwnerRti; }
cClassRTIBase* cGUIQDSpaceOwnerNode::GetClassRTI() const { return &g_spaceOwnerRti; }

void cGUIQDSpaceOwnerNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDSpaceOwnerNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("SpaceName", &C::SetSpaceName));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s16>("RenderPriority", &C::RenderPriority));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("Hidden", &C::Hidden));
}

void cGUIQDSpaceOwnerNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet&) { parentModelNode = parent; }

cGUIQDMovieNode* cGUIQDSpaceOwnerNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDSpaceOwnerNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->spaceName = spaceName;
    copy->RenderPriority = RenderPriority;
    return copy;
}

void cGUIQDSpaceOwnerNode::Prepare()
{
    // Has to run before Activate, which reads kShown to set the engine object's visibility.
    // kConfigHidden additionally records that the configuration, not a later SetVisible, hid the
    // node.
    if (Hidden) {
        flags &= static_cast<u16>(~kShown);
        flags |= kConfigHidden;
    }
}

void cGUIQDSpaceOwnerNode::Activate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags |= kActive;
    object = namedOrRoot(parentModelNode, spaceName);
    // The object is looked up first because GetMaterial reads it. A name that is not found leaves
    // it null, and the calls below then do nothing.
    priority.configured = RenderPriority;
    priority.Activate(GetMaterial(0), 1);
    setEngineVisibility(object, IsShown());
}

void cGUIQDSpaceOwnerNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    // Has to happen while the object is still set, since the material is reached through it and
    // not stored.
    if (object)
        priority.Restore(GetMaterial(0));
    object = nullptr;
    flags &= kNotActive;
    // A node hidden by configuration starts hidden again next time, even when code showed it
    // during this activation.
    if (Hidden)
        flags &= static_cast<u16>(~kShown);
}

void cGUIQDSpaceOwnerNode::SetVisible(bool visible)
{
    flags = visible ? (flags | kShown) : (flags & static_cast<u16>(~kShown));
    if (IsActive())
        setEngineVisibility(object, visible);
}

// An emitter has one material and the surface index is ignored for it; for a mesh the index
// selects the surface. Null when there is no object, no such surface or another material class.
Qd::EffectMaterial* cGUIQDSpaceOwnerNode::GetMaterial(s32 surface) const
{
    // The emitter's class is final: its exact type tells it, without the
    // failing cast's walk of every other object's class tree each frame.
    if (object && typeid(*object) == typeid(Qd::Fp::EffectElement_ParticleEmitter))
        return dynamic_cast<Qd::EffectMaterial*>(
            static_cast<Qd::Fp::EffectElement_ParticleEmitter*>(object)->emitter().getMaterial());
    return surfaceMaterial(object, surface);
}

// ---- Material node.

cClassRTIBase* cGUIQDMaterialNode::GetStaticClassRTI() { return &g_materialNodeRti; }
cClassRTIBase* cGUIQDMaterialNode::GetClassRTI() const { return &g_materialNodeRti; }

void cGUIQDMaterialNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDMaterialNode;
    rti.AddProperty(new tSimpleRTIProperty<C, s32>("Color", &C::Color));
    rti.AddProperty(new tSimpleRTIProperty<C, s32>("RenderPriority", &C::RenderPriority));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Material", &C::SetMaterialName));
}

void cGUIQDMaterialNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet&) { parentModelNode = parent; }

cGUIQDMovieNode* cGUIQDMaterialNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDMaterialNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->Color = Color;
    copy->materialName = materialName;
    copy->RenderPriority = RenderPriority;
    return copy;
}

void cGUIQDMaterialNode::Activate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags |= kActive;
    Qd::Fp::Model* model = parentModelNode ? parentModelNode->GetModel() : nullptr;
    // Only the parent's GetModel is asked, with no climb to models further up. A missing name,
    // model or material all end in the same message, and the node stays active without a material.
    material = model && !materialName.isNull() ? dynamic_cast<Qd::EffectMaterial*>(model->findMaterial(materialName.getPureString()))
                                               : nullptr;
    if (!material) {
        guiLog("GUI movie: material node \"" + nodeText(Name()) + "\" finds no material \"" +
               nodeText(materialName.getPureString()) + "\"");
        return;
    }
    priority.configured = RenderPriority;
    priority.Activate(material, 0);
    // -1 stands for "no colour given" and leaves the material's own colour in place.
    if (Color != -1) {
        const s32 index = material->findParameter(Qd::qdStringFromText("color"));
        if (index < 0) {
            // A colour for a material without one is a configuration error:
            // refused rather than stopping the program.
            guiLog("GUI movie: material \"" + nodeText(materialName.getPureString()) + "\" has no \"color\" parameter");
            return;
        }
        // The colour is packed as 0xRRGGBB and each byte is scaled to 0..1: 0xFF8000 gives 1.0,
        // about 0.502 and 0.0. Bits above the low 24 are ignored.
        const float rgb[3] = {static_cast<float>((Color >> 16) & 0xFF) / 255.0f, static_cast<float>((Color >> 8) & 0xFF) / 255.0f,
                              static_cast<float>(Color & 0xFF) / 255.0f};
        Qd::EffectMaterial::Parameter& p = material->parameters[static_cast<size_t>(index)];
        // Writes three floats, 12 bytes; anything the parameter holds beyond them is not touched.
        std::memcpy(p.value, rgb, sizeof rgb);
        material->flags |= Qd::EffectMaterial::kFlagParametersChanged;
    }
}

void cGUIQDMaterialNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    priority.Restore(material);
    flags &= kNotActive;
    material = nullptr;
}

void cGUIQDMaterialNode::SetVisible(bool visible)
{
    // A material is not a scene object that could be hidden, so only the flag is kept.
    flags = visible ? (flags | kShown) : (flags & static_cast<u16>(~kShown));
}

// ---- Plane node.

cClassRTIBase* cGUIQDPlaneNode::GetStaticClassRTI() { return &g_planeNodeRti; }
cClassRTIBase* cGUIQDPlaneNode::GetClassRTI() const { return &g_planeNodeRti; }

void cGUIQDPlaneNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDPlaneNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Plane", &C::SetPlaneName));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("DefaultTextureName", &C::SetDefaultTextureName));
    rti.AddProperty(new tSimpleRTIProperty<C, s32>("RenderPriority", &C::RenderPriority));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("Hidden", &C::Hidden));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s8>("MaterialIndex", &C::MaterialIndex));
}

// Update is wanted because a given texture may still be loading, and Update is where its arrival
// is noticed.
cGUIQDPlaneNode::cGUIQDPlaneNode() : cGUIQDMovieNode(kPlaneKind, kShown | kWantsUpdate) {}

cGUIQDPlaneNode::~cGUIQDPlaneNode()
{
    // Still set only when the node is deleted without a Deactivate. The default texture belongs to
    // the node, while the given texture belongs to the caller and is not freed here.
    if (ownTexture)
        ownTexture->release();
    delete defaultTexture;
}

void cGUIQDPlaneNode::SetDefaultTextureName(PureString n) { defaultTextureName = nodeText(n); }

void cGUIQDPlaneNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& res)
{
    parentModelNode = parent;
    if (defaultTextureName.empty() || defaultTexture)
        return;
    // Loaded at once while the movie is read, always under the resource
    // set's folder, even when the name holds a folder of its own.
    defaultTexture = new cGUIQDTexture();
    std::string full = nodeText(res.ResourceFolder()) + defaultTextureName;
    defaultTexture->Load(PureString(full.data(), static_cast<s32>(full.size())), true);
}

cGUIQDMovieNode* cGUIQDPlaneNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDPlaneNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->planeName = planeName;
    copy->MaterialIndex = MaterialIndex;
    if (defaultTexture) {
        // The clone gets its own texture holder but shares the engine texture, so one more
        // reference is taken for it; nothing is loaded again.
        copy->defaultTexture = new cGUIQDTexture();
        copy->defaultTexture->cacheSlot = defaultTexture->cacheSlot;
        if (defaultTexture->engineTexture) {
            copy->defaultTexture->engineTexture = defaultTexture->engineTexture;
            defaultTexture->engineTexture->addReference();
        }
    }
    return copy;
}

void cGUIQDPlaneNode::Prepare()
{
    if (defaultTexture)
        defaultTexture->Acquire();
    if (Hidden)
        flags &= static_cast<u16>(~kShown);
}

Qd::EffectMaterial* cGUIQDPlaneNode::Material() const { return surfaceMaterial(object, MaterialIndex); }

void cGUIQDPlaneNode::Apply(Qd::Texture* texture, s32 newMode)
{
    // The mode is recorded before the early return, so it also follows when the material has no
    // texture parameter or already shows this texture.
    mode = newMode;
    Qd::EffectMaterial* m = Material();
    Qd::EffectMaterial::Parameter* p = textureParameter(m);
    if (!p || p->texture == texture)
        return;
    // The material's parameter holds a counted reference: the new texture gains one and the
    // replaced one loses one. Null is allowed on either side and means no texture.
    if (texture)
        texture->addReference();
    if (p->texture)
        p->texture->release();
    p->texture = texture;
    p->resolved = true;
    m->flags |= Qd::EffectMaterial::kFlagParametersChanged;
}

void cGUIQDPlaneNode::Activate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags |= kActive;
    object = namedOrRoot(parentModelNode, planeName);
    Qd::EffectMaterial* m = Material();
    // Drops the reference left by an earlier activation that was not followed by Deactivate.
    if (ownTexture)
        ownTexture->release();
    ownTexture = nullptr;
    // Remembers the texture the material came with, under a reference of its own. Without that
    // reference, Apply could release the last one when it puts in another texture, and nothing
    // would be left to put back. It has to happen before SetTexture below.
    if (Qd::EffectMaterial::Parameter* p = textureParameter(m)) {
        ownTexture = p->texture;
        if (ownTexture)
            ownTexture->addReference();
    }
    mode = kOwnTexture;
    setEngineVisibility(object, IsShown());
    priority.configured = RenderPriority;
    priority.Activate(m, 1);
    // A texture given while the node was inactive was only stored; this call applies it now. With
    // none given, the default texture is chosen, or the own one when there is no default.
    SetTexture(givenTexture);
}

void cGUIQDPlaneNode::Update(float)
{
    // Waits for a given texture that was not ready when it was set. Once applied, the mode is
    // kGivenTexture and the test fails, so the switch happens once.
    if (givenTexture && mode != kGivenTexture && object && givenTexture->IsReady())
        Apply(givenTexture->engineTexture, kGivenTexture);
}

void cGUIQDPlaneNode::SetTexture(cGUIQDTexture* texture)
{
    // Stored even without an object, for the next Activate. The pointer is not counted, so the
    // caller must keep the texture alive until it is replaced, reset or dropped at deactivation.
    givenTexture = texture;
    if (!object)
        return;
    if (texture && texture->IsReady()) {
        // Applied without a look at the mode: a second given texture has the same mode as the
        // first, and comparing modes would keep the old picture.
        Apply(texture->engineTexture, kGivenTexture);
    } else if (texture) {
        // A texture still loading shows the default meanwhile, or the own texture when there is no
        // default. If ready texture A is replaced by loading texture B, the mode goes from given
        // to default, and that change lets Update bring in B later.
        if (defaultTexture && mode != kDefaultTexture)
            Apply(defaultTexture->engineTexture, kDefaultTexture);
        else if (!defaultTexture && mode != kOwnTexture)
            Apply(ownTexture, kOwnTexture);
    } else if (defaultTexture) {
        if (mode != kDefaultTexture)
            Apply(defaultTexture->engineTexture, kDefaultTexture);
    } else if (mode != kOwnTexture) {
        Apply(ownTexture, kOwnTexture);
    }
}

void cGUIQDPlaneNode::ResetTexture(bool force)
{
    givenTexture = nullptr;
    if (!object)
        return;
    const s32 wanted = defaultTexture ? kDefaultTexture : kOwnTexture;
    // With force the write is tried even when the mode already matches, for a material whose
    // texture was changed by other code. Apply still skips it when the material holds that very
    // texture.
    if (force || mode != wanted)
        Apply(defaultTexture ? defaultTexture->engineTexture : ownTexture, wanted);
}

void cGUIQDPlaneNode::ResetToOwnTexture(bool force)
{
    givenTexture = nullptr;
    // Passes over the default texture even when there is one, which ResetTexture would prefer.
    if (object && (force || mode != kOwnTexture))
        Apply(ownTexture, kOwnTexture);
}

void cGUIQDPlaneNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    if (object) {
        // The order matters: priority and texture are put back while the object still leads to the
        // material, and Apply takes the material's reference on the own texture before the node
        // gives up its own reference below.
        priority.Restore(Material());
        givenTexture = nullptr;
        Apply(ownTexture, kOwnTexture);
    }
    mode = kOwnTexture;
    object = nullptr;
    if (ownTexture)
        ownTexture->release();
    ownTexture = nullptr;
    flags &= kNotActive;
    // As with space owners, the configured hidden state returns for the next activation.
    if (Hidden)
        flags &= static_cast<u16>(~kShown);
}

void cGUIQDPlaneNode::SetVisible(bool visible)
{
    flags = visible ? (flags | kShown) : (flags & static_cast<u16>(~kShown));
    if (IsActive())
        setEngineVisibility(object, visible);
}

// ---- Dummy link.

cClassRTIBase* cGUIDummyLinkNode::GetStaticClassRTI() { return &g_dummyLinkRti; }
cClassRTIBase* cGUIDummyLinkNode::GetClassRTI() const { return &g_dummyLinkRti; }

void cGUIDummyLinkNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIDummyLinkNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("DummyName", &C::SetDummyName));
}

void cGUIDummyLinkNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet&) { parentModelNode = parent; }

cGUIQDMovieNode* cGUIDummyLinkNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIDummyLinkNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->dummyName = dummyName;
    return copy;
}

void cGUIDummyLinkNode::Activate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags |= kActive;
    dummy = namedOrRoot(parentModelNode, dummyName);
}

void cGUIDummyLinkNode::LinkModel(cGUIQDModelNode* model)
{
    // The model is not owned. It must be unlinked with a null model, or this node deactivated,
    // before the linked model goes away.
    linkedModel = model;
    if (!model) {
        linkedRoot = nullptr;
        return;
    }
    // The root is taken once, so the model should be active already; an inactive one has no
    // instance and gives no root. After a new activation it has to be linked again.
    linkedRoot = model->RootObject();
    if (linkedRoot && dummy)
        linkedRoot->setWorldMatrix(dummy->getWorldMatrix());
    // Marking and synchronising after the root was placed makes the model's children compute from
    // the new position at once.
    model->transformsSynchronised = 0;
    model->SyncTransforms();
}

void cGUIDummyLinkNode::SyncTransforms()
{
    const cGUIQDModelNode* p = parentModel(parentModelNode);
    // The dummy can only have moved with its model, so a synchronised parent leaves nothing to do.
    // When the parent is not a model node there is no mark to trust, and the linked model is
    // placed on every call.
    if (p && p->transformsSynchronised)
        return;
    if (linkedRoot && dummy)
        linkedRoot->setWorldMatrix(dummy->getWorldMatrix());
    if (linkedModel) {
        linkedModel->transformsSynchronised = 0;
        linkedModel->SyncTransforms();
    }
}

void cGUIDummyLinkNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags &= kNotActive;
    dummy = nullptr;
    linkedRoot = nullptr;
    linkedModel = nullptr;
}

// ---- Group.

cClassRTIBase* cGUIQDGroupNode::GetStaticClassRTI() { return &g_groupNodeRti; }
cClassRTIBase* cGUIQDGroupNode::GetClassRTI() const { return &g_groupNodeRti; }

void cGUIQDGroupNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& res)
{
    parentModelNode = parent;
    // The children receive the group's parent, not the group: a group only bundles nodes and takes
    // no part in finding models. Clone passes the parent on in the same way.
    for (cGUIQDMovieNode* c : children)
        c->Link(parent, res);
}

cGUIQDMovieNode* cGUIQDGroupNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDGroupNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    CloneChildrenTo(*copy, parent);
    return copy;
}

void cGUIQDGroupNode::Prepare()
{
    for (cGUIQDMovieNode* c : children)
        c->Prepare();
}

void cGUIQDGroupNode::Activate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    flags |= kActive;
    for (cGUIQDMovieNode* c : children)
        c->Activate(res, renderList);
}

void cGUIQDGroupNode::SyncTransforms()
{
    for (cGUIQDMovieNode* c : children)
        c->SyncTransforms();
}

void cGUIQDGroupNode::Deactivate(cGUIResourceSet& res, Qd::Fp::RenderList* renderList)
{
    // Works on a copied list, because a linked group attached below this node removes itself from
    // the children while they are being deactivated.
    deactivateChildren(children, res, renderList);
    flags &= kNotActive;
}

// ---- Rectangle area.

cClassRTIBase* cGUIQDRectangleAreaNode::GetStaticClassRTI() { return &g_rectangleAreaRti; }
cClassRTIBase* cGUIQDRectangleAreaNode::GetClassRTI() const { return &g_rectangleAreaRti; }

void cGUIQDRectangleAreaNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDRectangleAreaNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Rectangle", &C::SetRectangleName));
}

void cGUIQDRectangleAreaNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet&) { parentModelNode = parent; }

cGUIQDMovieNode* cGUIQDRectangleAreaNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDRectangleAreaNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->rectangleName = rectangleName;
    return copy;
}

void cGUIQDRectangleAreaNode::Activate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags |= kActive;
    // An object of another class ends as null, just like a missing one; width and height are then
    // 0.
    rectangle = dynamic_cast<Qd::Fp::Transformable_MaxRectangle*>(namedOrRoot(parentModelNode, rectangleName));
}

void cGUIQDRectangleAreaNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags &= kNotActive;
    rectangle = nullptr;
}

float cGUIQDRectangleAreaNode::Width() const { return rectangle ? rectangle->width : 0.0f; }
// The rectangle object calls its second side length; in its local plane this is the extent along
// y.
float cGUIQDRectangleAreaNode::Height() const { return rectangle ? rectangle->length : 0.0f; }

Qd::Point3_float cGUIQDRectangleAreaNode::HitPoint(const Qd::Point3_float& origin, const Qd::Point3_float& direction,
                                                   float t) const
{
    // The ray is origin + t * direction, with t as RayHitDistance returns it. For origin (0, 0,
    // 10), direction (0, 0, -20) and t 0.5 the hit is (0, 0, 0).
    const Qd::Point3_float world = origin.add(direction.scale(t));
    if (!rectangle)
        return world;
    Qd::Matrix_float inverse;
    rectangle->getWorldMatrix().invert(inverse);
    // The result is relative to the rectangle's own axes, which suits comparison with Width and
    // Height. Without a rectangle the world point is returned instead.
    return inverse.transformPoint(world);
}

// ---- Clip area.

cClassRTIBase* cGUIQDClipAreaNode::GetStaticClassRTI() { return &g_clipAreaRti; }
cClassRTIBase* cGUIQDClipAreaNode::GetClassRTI() const { return &g_clipAreaRti; }

void cGUIQDClipAreaNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDClipAreaNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Rectangle", &C::SetRectangleName));
    rti.AddProperty(new tManualRTIProperty<C, float>("TopLeftFromX", &C::SetTopLeftFromX));
    rti.AddProperty(new tManualRTIProperty<C, float>("TopLeftFromY", &C::SetTopLeftFromY));
    rti.AddProperty(new tManualRTIProperty<C, float>("TopLeftToX", &C::SetTopLeftToX));
    rti.AddProperty(new tManualRTIProperty<C, float>("TopLeftToY", &C::SetTopLeftToY));
    rti.AddProperty(new tManualRTIProperty<C, float>("BottomRightFromX", &C::SetBottomRightFromX));
    rti.AddProperty(new tManualRTIProperty<C, float>("BottomRightFromY", &C::SetBottomRightFromY));
    rti.AddProperty(new tManualRTIProperty<C, float>("BottomRightToX", &C::SetBottomRightToX));
    rti.AddProperty(new tManualRTIProperty<C, float>("BottomRightToY", &C::SetBottomRightToY));
}

void cGUIQDClipAreaNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet&) { parentModelNode = parent; }

cGUIQDMovieNode* cGUIQDClipAreaNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* copy = new cGUIQDClipAreaNode();
    CopyNameTo(*copy);
    copy->parentModelNode = parent;
    copy->rectangleName = rectangleName;
    std::memcpy(copy->band, band, sizeof band);
    return copy;
}

void cGUIQDClipAreaNode::Activate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags |= kActive;
    // The rectangle must be in the parent model node's own model; a missing
    // one is refused (logged) and the area stays without corners.
    Qd::Fp::Model* model = parentModelNode ? parentModelNode->GetModel() : nullptr;
    Qd::Fp::Space* found = model && !rectangleName.isNull() ? model->findNode(rectangleName.getPureString()) : nullptr;
    rectangle = dynamic_cast<Qd::Fp::Transformable_MaxRectangle*>(found);
    if (!rectangle) {
        guiLog("GUI movie: clip area \"" + nodeText(Name()) + "\" finds no rectangle \"" +
               nodeText(rectangleName.getPureString()) + "\" in its model");
        return;
    }
    // The parent has placed its root on its dummy before activating its children, so the corners
    // start from the right position.
    ComputeCorners();
}

void cGUIQDClipAreaNode::ComputeCorners()
{
    if (!rectangle)
        return;
    const float w = rectangle->width, h = rectangle->length;
    const Qd::Matrix_float& m = rectangle->getWorldMatrix();
    const Qd::Point3_float x = m.getRow(0), y = m.getRow(1), t = m.getTranslation();
    for (int i = 0; i < 4; ++i) {
        const float fx = band[2 * i], fy = band[2 * i + 1];
        // Each pair in band is a fraction of the rectangle counted from the top left, while the
        // local origin is the centre and y points up. For width 200 and height 100, the pair
        // (0.25, 0.1) gives (-50, 40).
        local[i] = {(fx - 0.5f) * w, (0.5f - fy) * h, 0.0f};
        // The local offsets are carried along the matrix's x and y rows from its translation. The
        // corners lie in the rectangle's plane with z 0, so the third row adds nothing.
        world[i] = t.add(x.scale(local[i].x)).add(y.scale(local[i].y));
    }
}

void cGUIQDClipAreaNode::SyncTransforms()
{
    const cGUIQDModelNode* p = parentModel(parentModelNode);
    // Runs while the parent's mark is still cleared, that is, from within the parent's own
    // SyncTransforms. When the model has not moved, the corners from the last computation stay
    // valid.
    if (p && !p->transformsSynchronised)
        ComputeCorners();
}

void cGUIQDClipAreaNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList*)
{
    flags &= kNotActive;
    // The corners are not cleared; they keep their last values until the next computation.
    rectangle = nullptr;
}

// ---- Data node.

cClassRTIBase* cGUIQDDataNode::GetStaticClassRTI() { return &g_dataNodeRti; }
cClassRTIBase* cGUIQDDataNode::GetClassRTI() const { return &g_dataNodeRti; }

// The parent is ignored: a data node has no place in the scene, and its clone is just the name and
// a copy of the value.
cGUIQDMovieNode* cGUIQDDataNode::Clone(cGUIQDMovieNode*) const
{
    auto* copy = new cGUIQDDataNode();
    CopyNameTo(*copy);
    copy->value = value;
    return copy;
}

const Qd::ConfigValue* cGUIQDDataNode::Member(PureString memberName) const
{
    // A value that is no struct has no members and answers null, the same as a name that is not in
    // it. The result points to the stored member, so it must not be used after the node is gone.
    const Qd::ConfigStruct* s = value.structValue();
    return s ? s->find(memberName) : nullptr;
}

PureString cGUIQDDataNode::MemberText(PureString memberName) const
{
    const Qd::ConfigValue* v = Member(memberName);
    // A member that is missing and one that is not text both give an empty string; a caller who
    // must tell them apart asks Member.
    return v && v->isText() ? v->text() : PureString();
}
