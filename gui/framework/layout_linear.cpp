#include "gui/framework/layout_linear.h"

#include "gui/framework/movie_nodes.h"
#include "gui/framework/rti_property.h"
#include "os/core/debug.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace GUI {

namespace {

tAbstractClassRTI g_layoutObjectRti("cGUILayoutObjectInterface");
tAbstractClassRTI g_layoutContainerRti("cGUILayoutContainer");
tClassRTI g_layoutParamRti("cGUILayoutParam", &cGUILayoutParam::RegisterRTI, &rtiCreate<cGUILayoutParam>,
                           &rtiDestroy<cGUILayoutParam>);
tClassRTI g_layoutLinearRti("cGUILayoutLinear", &cGUILayoutLinear::RegisterRTI, &rtiCreate<cGUILayoutLinear>,
                            &rtiDestroy<cGUILayoutLinear>);

cRTIObjectRef castToLayoutObject(void* object, cClassRTIBase*)
{
    return cRTIObjectRef{object, &g_layoutObjectRti};
}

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

void cGUILayoutParam::RegisterRTI(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cGUILayoutParam, float>("Weight", &cGUILayoutParam::Weight));
}

template <class C> void cGUILayoutContainer::RegisterContainer(tClassRTI& rti)
{
    rti.AddParent(&g_layoutObjectRti);
    cClassRTIBase::AddInterface(&rti, {&g_layoutObjectRti, &castToLayoutObject});
    rti.AddProperty(new tInterfaceDynamicArrayRTIProperty<C, cGUILayoutObjectInterface>("Objects", &C::Objects));
}

void cGUILayoutLinear::RegisterRTI(tClassRTI& rti)
{
    using C = cGUILayoutLinear;
    rti.AddParent(&g_layoutContainerRti);
    RegisterContainer<C>(rti);
    rti.AddProperty(new tObjPtrRTIProperty<C, cGUILayoutParam>("Params", &C::Params));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("Orientation", &C::Orientation));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("Padding", &C::Padding));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("VAlign", &C::VAlign));
    rti.AddProperty(new tSimpleRTIProperty<C, signed char>("HAlign", &C::HAlign));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("FillParent", &C::FillParent));
}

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
        W += p ? p->Weight : 1.0f;
    }
    float A = static_cast<float>(S - Padding * (n - 1));
    bool changed = true;
    for (Qd::s32 pass = 0; changed && pass <= n; ++pass) {
        changed = false;
        float passA = A, passW = W;
        for (Qd::s32 i = 0; i < n; ++i) {
            if (decided[i])
                continue;
            cGUILayoutObjectInterface* obj = Objects[static_cast<size_t>(i)];
            cGUILayoutParam* p = obj->GetLayoutParam();
            float weight = p ? p->Weight : 1.0f;
            Qd::s32 share = passW > 0 ? static_cast<Qd::s32>(passA * weight / passW) : 0;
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

void cGUILayoutLinear::Measure(const cGUIMeasureSpec& spec)
{
    if (Orientation != 0 && Orientation != 1)
        brokenLayout("orientation out of range");
    Qd::s32 o = Orientation, c = 1 - o;
    checkMode(spec.mode[0]);
    checkMode(spec.mode[1]);
    cGUIMeasureSpec child = spec;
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

void cGUILayoutLinear::Arrange(const cGUILayoutPosition& position, const cGUILayoutSize& size)
{
    if (Orientation != 0 && Orientation != 1)
        brokenLayout("orientation out of range");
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
    case Centre: offset = (mainSize - total - budget) / 2; break;
    case End: offset = mainSize - total - budget; break;
    case Justified:
        if (n == 0)
            return;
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

cGUIAreaLayoutComponent::~cGUIAreaLayoutComponent() { delete Layout; }

void cGUIAreaLayoutComponent::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    rti.AddProperty(new tObjPtrRTIProperty<cGUIAreaLayoutComponent, GUI::cGUILayoutContainer>(
        "Layout", &cGUIAreaLayoutComponent::Layout));
}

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

void cGUIAreaLayoutComponent::Activate()
{
    flags |= Active;
    float w = 0, h = 0;
    if (!Layout || !AreaSize(w, h))
        return;
    GUI::cGUIMeasureSpec spec;
    spec.mode[0] = spec.mode[1] = GUI::cGUIMeasureSpec::AtMost;
    spec.size[0] = static_cast<Qd::s32>(w * 100);
    spec.size[1] = static_cast<Qd::s32>(h * 100);
    Layout->Measure(spec);
    GUI::cGUILayoutPosition at{-static_cast<Qd::s32>(w * 50), -static_cast<Qd::s32>(h * 50), owner.node};
    Layout->Arrange(at, GUI::cGUILayoutSize{spec.size[0], spec.size[1]});
}
