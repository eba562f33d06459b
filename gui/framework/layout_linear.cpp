/*
 * Sizes and places a tree of GUI objects in rows and columns, and makes the layout classes
 * readable from configuration. Activating the area component checks the whole tree, then measures
 * it and then arranges it, in that order: Arrange works from the sizes Measure left in each
 * object's measured field. Measure asks the objects for their natural sizes and turns to
 * ShareByWeight when the space is used up. The property classes at the top record which objects
 * were written inline, so that the destructors free those and leave referenced ones alone.
 */
#include "gui/framework/layout_linear.h"

#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "os/core/debug.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

namespace GUI {

namespace {

tAbstractClassRTI g_layoutObjectRti("cGUILayoutObjectInterface");
tAbstractClassRTI g_layoutContainerRti("cGUILayoutContainer");
tClassRTI g_layoutParamRti("cGUILayoutParam", &cGUILayoutParam::RegisterRTI, &rtiCreate<cGUILayoutParam>,
                           &rtiDestroy<cGUILayoutParam>);
tClassRTI g_layoutLinearRti("cGUILayoutLinear", &cGUILayoutLinear::RegisterRTI, &rtiCreate<cGUILayoutLinear>,
                            &rtiDestroy<cGUILayoutLinear>);

// Only the class tag changes, not the address, so the layout-object part of a class registered
// with this cast must lie at the start of the object.
cRTIObjectRef castToLayoutObject(void* object, cClassRTIBase*)
{
    return cRTIObjectRef{object, &g_layoutObjectRti};
}

// A pointer property whose inline object the holder owns and whose
// reference to a named object it does not (Owned: the holder's flag).
template <class C, class E> class tOwnedObjPtrRTIProperty : public cObjPtrBaseRTIProperty {
public:
    tOwnedObjPtrRTIProperty(const char* name, E* C::*member, bool C::*owned)
        : cObjPtrBaseRTIProperty(name, 0), m_member(member), m_owned(owned)
    {
    }
    // The inline path: an object of another class is refused and freed
    // after the read.
    void SetObject(void* object, cClassRTIBase*, void* value, cClassRTIBase* valueRti) override
    {
        E* e = static_cast<E*>(rti::OfClass<E>(*this, value, valueRti));
        if (!e && value && m_reader)
            m_reader->DestroyAfterRead(cRTIObjectRef{value, valueRti});
        Store(object, e, true);
    }
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        cGUIConfigReader* outer = m_reader;
        m_reader = &reader;
        cObjPtrBaseRTIProperty::Read(object, rti, member, reader);
        m_reader = outer;
    }
    void SetReference(void* object, cClassRTIBase*, void* referenced, cClassRTIBase* referencedRti) override
    {
        Store(object, static_cast<E*>(rti::OfClass<E>(*this, referenced, referencedRti)), false);
    }

private:
    void Store(void* object, E* value, bool owned)
    {
        C* c = static_cast<C*>(object);
        // An owned object that is being replaced is freed here; storing the same pointer again
        // must not free it.
        if (c->*m_owned && c->*m_member != value)
            delete (c->*m_member);
        c->*m_member = value;
        c->*m_owned = owned;
    }
    E* C::*m_member;
    bool C::*m_owned;
    cGUIConfigReader* m_reader = nullptr;
};

// The objects array: what is written inline is recorded as owned. The
// reader stores an inline object right after creating it (nested reads
// happen inside the creation), so the created object is the next one
// appended.
template <class C> class tLayoutObjectsRTIProperty : public tInterfaceDynamicArrayRTIProperty<C, cGUILayoutObjectInterface> {
    using Base = tInterfaceDynamicArrayRTIProperty<C, cGUILayoutObjectInterface>;

public:
    using Base::Base;

protected:
    void* StoredInline(void* created, cClassRTIBase* createdRti) override
    {
        void* stored = Base::StoredInline(created, createdRti);
        // Kept until the matching AppendSlot call, which compares pointers to tell an inline
        // object from a reference.
        m_inline = stored;
        m_refused = stored ? cRTIObjectRef{} : cRTIObjectRef{created, createdRti};
        return stored;
    }
    void AppendSlot(void* object, void* value) override
    {
        if (value && value == m_inline)
            static_cast<C*>(object)->ownedObjects.push_back(static_cast<cGUILayoutObjectInterface*>(value));
        // A refused inline object is freed after the read.
        if (!value && m_refused.object && m_reader)
            m_reader->DestroyAfterRead(m_refused);
        // Cleared after each append, or a later reference to the same object would be recorded as
        // owned twice and deleted twice.
        m_inline = nullptr;
        m_refused = cRTIObjectRef{};
        Base::AppendSlot(object, value);
    }

public:
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        // A layout inside Objects reads its own Objects through this same property, so the outer
        // reader is restored afterwards.
        cGUIConfigReader* outer = m_reader;
        m_reader = &reader;
        Base::Read(object, rti, member, reader);
        m_reader = outer;
    }

private:
    void* m_inline = nullptr;
    cRTIObjectRef m_refused;
    cGUIConfigReader* m_reader = nullptr;
};

[[noreturn]] void brokenLayout(const char* what) { Qd::osFatal((std::string("GUI layout: ") + what).c_str()); }

void checkMode(Qd::s32 mode)
{
    if (mode < 0 || mode > 2)
        brokenLayout("measure mode out of range");
}

} // namespace

cClassRTIBase* cGUILayoutObjectInterface::GetStaticClassRTI() { return &g_layoutObjectRti; }
cClassRTIBase* cGUILayoutObjectInterface::GetClassRTI() const { return &g_layoutObjectRti; }
cClassRTIBase* cGUILayoutContainer::GetStaticClassRTI() { return &g_layoutContainerRti; }
cClassRTIBase* cGUILayoutContainer::GetClassRTI() const { return &g_layoutContainerRti; }
cClassRTIBase* cGUILayoutParam::GetStaticClassRTI() { return &g_layoutParamRti; }
cClassRTIBase* cGUILayoutParam::GetClassRTI() const { return &g_layoutParamRti; }
cClassRTIBase* cGUILayoutLinear::GetStaticClassRTI() { return &g_layoutLinearRti; }
cClassRTIBase* cGUILayoutLinear::GetClassRTI() const { return &g_layoutLinearRti; }

cGUILayoutContainer::~cGUILayoutContainer()
{
    for (cGUILayoutObjectInterface* o : ownedObjects)
        delete o;
}

// Walks the tree with its own stack instead of recursion, so a loop or very deep nesting in the
// data ends in a refusal. It also covers the orientation, alignment and count errors for which
// Measure, Arrange and ShareByWeight call brokenLayout, which is why it has to pass before they
// run. why is set only on refusal.
bool cGUILayoutContainer::IsSound(cGUILayoutObjectInterface* root, std::string& why)
{
    struct Entry {
        cGUILayoutObjectInterface* object;
        Qd::s32 depth;
    };
    std::unordered_set<cGUILayoutObjectInterface*> seen;
    std::vector<Entry> todo{{root, 0}};
    while (!todo.empty()) {
        Entry e = todo.back();
        todo.pop_back();
        if (!e.object) {
            why = "an object that is not a layout object";
            return false;
        }
        auto* c = dynamic_cast<cGUILayoutContainer*>(e.object);
        if (!c)
            continue;
        if (e.depth >= kMaxDepth) {
            why = "layouts nested deeper than 32";
            return false;
        }
        // Catches a loop as well as two parents sharing a layout, whose single measured field
        // could hold only one result.
        if (!seen.insert(e.object).second) {
            why = "a layout reached twice";
            return false;
        }
        if (auto* l = dynamic_cast<cGUILayoutLinear*>(c)) {
            // Justified is allowed along the main axis only: a row (Orientation 0) may have it in
            // HAlign but not in VAlign.
            bool alignOk = l->HAlign >= 0 && l->HAlign <= 3 && l->VAlign >= 0 && l->VAlign <= 3 &&
                           (l->Orientation == 0 ? l->VAlign : l->HAlign) != cGUILayoutLinear::Justified;
            if (l->Orientation != 0 && l->Orientation != 1) {
                why = "Orientation other than 0 or 1";
                return false;
            }
            if (!alignOk) {
                why = "an alignment out of range";
                return false;
            }
        }
        if (c->Objects.size() > static_cast<size_t>(cGUILayoutLinear::kMaxShared)) {
            why = "more than 128 objects in one layout";
            return false;
        }
        for (cGUILayoutObjectInterface* o : c->Objects)
            todo.push_back(Entry{o, e.depth + 1});
    }
    return true;
}

void cGUILayoutParam::RegisterRTI(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cGUILayoutParam, float>("Weight", &cGUILayoutParam::Weight));
}

template <class C> void cGUILayoutContainer::RegisterContainer(tClassRTI& rti)
{
    rti.AddParent(&g_layoutObjectRti);
    cClassRTIBase::AddInterface(&rti, {&g_layoutObjectRti, &castToLayoutObject});
    rti.AddProperty(new tLayoutObjectsRTIProperty<C>("Objects", &C::Objects));
}

void cGUILayoutLinear::RegisterRTI(tClassRTI& rti)
{
    using C = cGUILayoutLinear;
    rti.AddParent(&g_layoutContainerRti);
    RegisterContainer<C>(rti);
    rti.AddProperty(new tOwnedObjPtrRTIProperty<C, cGUILayoutParam>("Params", &C::Params, &C::paramsOwned));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("Orientation", &C::Orientation));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("Padding", &C::Padding));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("VAlign", &C::VAlign));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("HAlign", &C::HAlign));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("FillParent", &C::FillParent));
}

// Splits the space along axis o by weight and offers each object its share as an upper limit. An
// object that needs less is settled at its size, and the rest is split again among the others.
// With 110 available, Padding 10 and two objects of weight 1, both are first offered 50; if the
// second measures 20, the first is offered 80 in the next pass.
void cGUILayoutLinear::ShareByWeight(const cGUIMeasureSpec& spec, Qd::s32 o)
{
    Qd::s32 c = 1 - o;
    Qd::s32 n = static_cast<Qd::s32>(Objects.size());
    if (n > kMaxShared)
        brokenLayout("more than 128 objects shared by weight");
    Qd::s32 S = spec.size[o];
    bool decided[kMaxShared] = {};
    float W = 0;
    for (cGUILayoutObjectInterface* obj : Objects) {
        cGUILayoutParam* p = obj->GetLayoutParam();
        W += p && std::isfinite(p->Weight) && p->Weight > 0 ? p->Weight : 0.0f;
    }
    float A = static_cast<float>(S - Padding * (n - 1));
    bool changed = true;
    // Each further pass needs an object newly settled in the last one, so n + 1 passes are enough.
    for (Qd::s32 pass = 0; changed && pass <= n; ++pass) {
        changed = false;
        // Shares of one pass use the values from its start, so settling an early object does not
        // change what later ones are offered.
        float passA = A, passW = W;
        for (Qd::s32 i = 0; i < n; ++i) {
            if (decided[i])
                continue;
            cGUILayoutObjectInterface* obj = Objects[static_cast<size_t>(i)];
            cGUILayoutParam* p = obj->GetLayoutParam();
            float weight = p && std::isfinite(p->Weight) && p->Weight > 0 ? p->Weight : 0.0f;
            float f = passW > 0 ? passA * weight / passW : 0.0f;
            // Padding larger than the space makes A negative, which the clamp turns into a share
            // of 0. The cast drops fractions: 100 split three ways gives 33 each.
            Qd::s32 share = std::isfinite(f) ? static_cast<Qd::s32>(std::clamp(f, 0.0f, static_cast<float>(S))) : 0;
            cGUIMeasureSpec child = spec;
            child.mode[o] = cGUIMeasureSpec::AtMost;
            child.size[o] = share;
            obj->Measure(child);
            if (obj->measured[o] < share) {
                decided[i] = true;
                changed = true;
                A -= static_cast<float>(obj->measured[o]);
                W -= weight;
            }
        }
    }
    measured[o] = S;
    Qd::s32 cross = 0;
    for (cGUILayoutObjectInterface* obj : Objects)
        cross = std::max(cross, obj->measured[c]);
    measured[c] = cross;
}

namespace {
// Measuring is bounded: nested layouts re-measure their objects in every
// sharing pass, so one top-level measure may spend at most kMaxMeasures
// calls and nest kMaxDepth deep; past either, objects measure as empty.
constexpr Qd::s32 kMaxMeasures = 1 << 16;
thread_local Qd::s32 t_measureDepth = 0;
thread_local Qd::s32 t_measureCalls = 0;
struct MeasureScope {
    MeasureScope()
    {
        if (t_measureDepth++ == 0)
            t_measureCalls = 0;
        ++t_measureCalls;
    }
    ~MeasureScope() { --t_measureDepth; }
    bool Exhausted() const { return t_measureDepth > cGUILayoutContainer::kMaxDepth || t_measureCalls > kMaxMeasures; }
};
} // namespace

// Measures the objects first without a limit along the main axis, adds the padding between them
// and compares the sum with the space. Sizes of 120 and 80 with Padding 10 give 210: with AtMost
// 300 the layout takes 210, or 300 with FillParent, and with AtMost 200 it shares by weight.
// Unless it shares, the cross size is the largest found in this first round.
void cGUILayoutLinear::Measure(const cGUIMeasureSpec& spec)
{
    if (Orientation != 0 && Orientation != 1)
        brokenLayout("orientation out of range");
    MeasureScope scope;
    if (scope.Exhausted()) {
        measured[0] = measured[1] = 0;
        return;
    }
    Qd::s32 o = Orientation, c = 1 - o;
    checkMode(spec.mode[0]);
    checkMode(spec.mode[1]);
    cGUIMeasureSpec child = spec;
    // Only the mode changes, not the size: a nested layout of the same orientation with FillParent
    // still sees it, so content of 120 in a space of 300 is reported as 300.
    child.mode[o] = cGUIMeasureSpec::Unconstrained;
    Qd::s32 sum[2] = {0, 0}, mx[2] = {0, 0};
    for (cGUILayoutObjectInterface* obj : Objects) {
        obj->Measure(child);
        for (Qd::s32 a = 0; a < 2; ++a) {
            sum[a] += obj->measured[a];
            mx[a] = std::max(mx[a], obj->measured[a]);
        }
    }
    Qd::s32 n = static_cast<Qd::s32>(Objects.size());
    if (n > 0)
        sum[o] += Padding * (n - 1);
    Qd::s32 S = spec.size[o];
    switch (spec.mode[o]) {
    case cGUIMeasureSpec::Unconstrained: measured[o] = FillParent ? std::max(sum[o], S) : sum[o]; break;
    case cGUIMeasureSpec::Exactly:
        if (sum[o] >= S) {
            ShareByWeight(spec, o);
            // ShareByWeight has measured the objects again and set both axes; the cross maximum in
            // mx is out of date by now.
            return;
        }
        measured[o] = S;
        break;
    default:
        if (sum[o] > S) {
            ShareByWeight(spec, o);
            return;
        }
        measured[o] = FillParent ? S : sum[o];
        break;
    }
    measured[c] = mx[c];
}

// Places the objects one after another along the main axis, each at its own measured size, not
// stretched. It needs a Measure before it, since offsets and gaps come from the measured fields.
void cGUILayoutLinear::Arrange(const cGUILayoutPosition& position, const cGUILayoutSize& size)
{
    if (Orientation != 0 && Orientation != 1)
        brokenLayout("orientation out of range");
    static thread_local Qd::s32 depth = 0;
    if (depth >= kMaxDepth)
        return;
    struct Nest {
        Nest() { ++depth; }
        ~Nest() { --depth; }
    } nest;
    Qd::s32 o = Orientation, c = 1 - o;
    Qd::s8 mainAlign = o == 0 ? HAlign : VAlign;
    Qd::s8 crossAlign = o == 0 ? VAlign : HAlign;
    Qd::s32 n = static_cast<Qd::s32>(Objects.size());
    Qd::s32 mainSize = o == 0 ? size.width : size.height;
    Qd::s32 crossSize = o == 0 ? size.height : size.width;
    Qd::s32 total = 0;
    for (cGUILayoutObjectInterface* obj : Objects)
        total += obj->measured[o];
    Qd::s32 budget = n > 0 ? Padding * (n - 1) : 0;
    Qd::s32 offset = 0;
    switch (mainAlign) {
    case Start: break;
    // Three objects of 20 with Padding 5 in 100 give (100 - 60 - 10) / 2 = 15 in front. Objects
    // that do not fit give a negative offset and stick out at both ends.
    case Centre: offset = (mainSize - total - budget) / 2; break;
    case End: offset = mainSize - total - budget; break;
    case Justified:
        if (n == 0)
            return;
        // One object has no gap to widen, so it goes to the far end.
        if (n == 1)
            offset = mainSize - Objects[0]->measured[o];
        else
            budget = mainSize - total;
        break;
    default: brokenLayout("main alignment out of range");
    }
    if (crossAlign != Start && crossAlign != Centre && crossAlign != End)
        brokenLayout("cross alignment out of range");
    for (Qd::s32 i = 0; i < n; ++i) {
        cGUILayoutObjectInterface* obj = Objects[static_cast<size_t>(i)];
        Qd::s32 p[2] = {position.x, position.y};
        p[o] += offset;
        if (crossAlign == Centre)
            p[c] += (crossSize - obj->measured[c]) / 2;
        else if (crossAlign == End)
            p[c] += crossSize - obj->measured[c];
        cGUILayoutPosition at{p[0], p[1], position.context};
        obj->Arrange(at, cGUILayoutSize{obj->measured[0], obj->measured[1]});
        Qd::s32 left = n - i - 1;
        // Dividing what remains by the gaps still to come loses no remainder: 41 over two gaps
        // gives 20, then 21. With plain padding the division is exact.
        Qd::s32 gap = left > 1 ? budget / left : budget;
        budget -= gap;
        offset += obj->measured[o] + gap;
    }
}

} // namespace GUI

namespace {
tClassRTI g_areaLayoutRti("cGUIAreaLayoutComponent", &cGUIAreaLayoutComponent::RegisterRTI,
                          &rtiCreate<cGUIAreaLayoutComponent>, &rtiDestroy<cGUIAreaLayoutComponent>);
}

cClassRTIBase* cGUIAreaLayoutComponent::GetStaticClassRTI() { return &g_areaLayoutRti; }
cClassRTIBase* cGUIAreaLayoutComponent::GetClassRTI() const { return &g_areaLayoutRti; }

cGUIAreaLayoutComponent::~cGUIAreaLayoutComponent()
{
    if (layoutOwned)
        delete Layout;
}

void cGUIAreaLayoutComponent::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    rti.AddProperty(new GUI::tOwnedObjPtrRTIProperty<cGUIAreaLayoutComponent, GUI::cGUILayoutContainer>(
        "Layout", &cGUIAreaLayoutComponent::Layout, &cGUIAreaLayoutComponent::layoutOwned));
}

// False for a node that is not a rectangle area; the kind has to be checked before the
// static_cast. The bound of 1e6 keeps the sizes, multiplied by 100 in Activate, within 32 bits.
bool cGUIAreaLayoutComponent::AreaSize(float& width, float& height) const
{
    cGUIQDMovieNode* n = owner.node;
    if (!n || n->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return false;
    auto* area = static_cast<cGUIQDRectangleAreaNode*>(n);
    width = area->Width();
    height = area->Height();
    return std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0 && width < 1e6f && height < 1e6f;
}

// Sets the Active flag even when there is no layout, no usable area or a refused layout; in those
// cases nothing is placed.
void cGUIAreaLayoutComponent::Activate()
{
    flags |= Active;
    float w = 0, h = 0;
    if (!Layout || !AreaSize(w, h))
        return;
    std::string why;
    if (!GUI::cGUILayoutContainer::IsSound(Layout, why)) {
        guiLog("GUI layout refused: " + why);
        return;
    }
    GUI::cGUIMeasureSpec spec;
    // AtMost lets the top layout measure smaller than the area, while Arrange still gets the full
    // area, so its alignment works against the whole of it.
    spec.mode[0] = spec.mode[1] = GUI::cGUIMeasureSpec::AtMost;
    spec.size[0] = static_cast<Qd::s32>(w * 100);
    spec.size[1] = static_cast<Qd::s32>(h * 100);
    Layout->Measure(spec);
    // Layout units are hundredths of the area's, and the start lies half a size below zero: an
    // area of 4 by 2 gives sizes 400 and 200 and a start at -200, -100.
    GUI::cGUILayoutPosition at{-static_cast<Qd::s32>(w * 50), -static_cast<Qd::s32>(h * 50), owner.node};
    Layout->Arrange(at, GUI::cGUILayoutSize{spec.size[0], spec.size[1]});
}
