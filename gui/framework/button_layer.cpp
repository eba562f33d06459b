#include "gui/framework/button_layer.h"

#include "engine/core/exception.h"
#include "engine/io/config.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/config_reader.h"
#include "gui/framework/rti.h"
#include "gui/framework/rti_property.h"

#include <cmath>
#include <cstring>

namespace {

void registerButtonLayer(tClassRTI& rti)
{
    using L = cButtonLayer;
    cTEVGUILayer::RegisterGameLayer(rti);
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("SupportOrientationChange", &L::SupportOrientationChange));
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("UseDynamicArea", &L::UseDynamicArea));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::s8>("Padding", &L::Padding));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("LandscapeMovie", &L::LandscapeMovie));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("PortraitMovie", &L::PortraitMovie));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("Movie", &L::Movie));
}

GUI::tGUILayerClassRTI g_buttonLayerRti("cButtonLayer", &registerButtonLayer, &rtiCreate<cButtonLayer>,
                                        &rtiDestroy<cButtonLayer>);

Qd::PureString viewOf(const char* s) { return Qd::PureString(s, static_cast<Qd::s32>(std::strlen(s))); }

const Qd::ConfigValue& resolved(const Qd::ConfigValue* v, cGUIConfigReader& reader)
{
    return reader.ResolveNamedValue(*v);
}

} // namespace

bool cButtonLayer::Entry::SameAs(const Entry& o) const
{
    return kind == o.kind && takesTouches == o.takesTouches && noIcon == o.noIcon && captionLength == o.captionLength &&
           std::memcmp(caption, o.caption, sizeof(Qd::u16) * (captionLength > kMaxCaption ? kMaxCaption : captionLength)) == 0;
}

cButtonLayer::cButtonLayer() = default;
cButtonLayer::~cButtonLayer() = default;

cClassRTIBase* cButtonLayer::GetStaticClassRTI() { return &g_buttonLayerRti; }
cClassRTIBase* cButtonLayer::GetClassRTI() const { return &g_buttonLayerRti; }

void cButtonLayer::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    if (!Qd::qdStringEqualsText(member.name.view(), "Buttons"))
        return;
    for (Kind& k : kinds)
        k = Kind();
    const Qd::ConfigValue& list = resolved(&member.value, reader);
    if (!list.isArray())
        return;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const Qd::ConfigValue& e = resolved(&list.elements()[i], reader);
        const Qd::ConfigStruct* s = e.structValue();
        const Qd::ConfigValue* button = s ? s->find(viewOf("Button")) : nullptr;
        const Qd::ConfigValue* texture = s ? s->find(viewOf("Texture")) : nullptr;
        const Qd::ConfigValue* size = s ? s->find(viewOf("Size")) : nullptr;
        if (!button || !texture || !size) {
            reader.Refuse("a \"Buttons\" entry needs \"Button\", \"Texture\" and \"Size\"", member.name.view());
            continue;
        }
        Qd::s32 kind = -1;
        double value = 0.0;
        try {
            kind = resolved(button, reader).text().toInt();
            value = resolved(size, reader).text().toDouble();
        } catch (const Qd::NumberParseException&) {
            kind = -1;
        }
        if (kind < 0 || kind >= kKinds || !std::isfinite(value)) {
            reader.Refuse("a \"Buttons\" entry names a kind outside 0 to 7 or a size that is not a number",
                          member.name.view());
            continue;
        }
        const Qd::PureString tex = resolved(texture, reader).text();
        kinds[kind].texture.assign(tex.data ? tex.data : "", static_cast<size_t>(tex.data ? tex.length : 0));
        kinds[kind].size = static_cast<float>(value);
    }
}

void cButtonLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources)
{
    auto load = [&](cGUIQDMovieRef& ref, const Qd::String& name) {
        if (name.length <= 0)
            return;
        ref = new cGUIQDMovie(name.view());
        ref->Load(nullptr, &resources);
    };
    load(landscape, LandscapeMovie);
    load(portrait, PortraitMovie);
    if (Movie.length > 0)
        load(current, Movie);
    else
        current = landscape.Get();
    currentMovie = current ? 0 : -1;
}

void cButtonLayer::BindNodes()
{
    anim.BindPath(current.Get(), viewOf("Root.Anim"));
    background.BindPath(current.Get(), viewOf("Root.ButtonBackground"));
    area.BindPath(current.Get(), viewOf("Root.ButtonSet.Area"));
}

void cButtonLayer::Start()
{
    state = kHidden;
    set = nullptr;
    groupActive = false;
    BindNodes();
}

void cButtonLayer::Shutdown()
{
    anim.Unbind();
    background.Unbind();
    area.Unbind();
    if (MovieActive())
        current->Deactivate();
    current.Release();
    landscape.Release();
    portrait.Release();
    set = nullptr;
    for (Kind& k : kinds)
        k = Kind();
}

bool cButtonLayer::AnimPlaying() const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->IsPlaying();
}

void cButtonLayer::PlayClip(const char* name)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    const Qd::s32 clip = qdFindAnimationClip(*p->animation, viewOf(name));
    if (clip >= 0)
        p->PlayClipReverse(clip);
}

void cButtonLayer::Show()
{
    if (state != kHidden)
        return;
    if (SupportOrientationChange) {
        const Qd::s32 wanted = ((displayTurns + userTurns) & 3) % 2 == 0 ? 0 : 1;
        if (wanted != currentMovie) {
            if (MovieActive())
                current->Deactivate();
            current = wanted == 0 ? landscape.Get() : portrait.Get();
            currentMovie = wanted;
            BindNodes();
        }
    }
    state = current ? kShowRequested : kShowWithoutMovie;
}

void cButtonLayer::Hide()
{
    if (state == kHidden || state == kAnimatingOut)
        return;
    if (state == kShowWithoutMovie) {
        state = kHideFinishing;
        return;
    }
    if (MovieActive()) {
        groupActive = false;
        PlayClip("out");
        state = kAnimatingOut;
    } else
        state = kHideFinishing;
}

void cButtonLayer::SetButtonSet(const ButtonSet* s)
{
    set = s;
    if (state != kAnimatingIn && state != kShown)
        return;
    const Qd::s32 count = s ? (s->count > kMaxButtons ? kMaxButtons : s->count) : 0;
    bool same = s && count == shownCount;
    for (Qd::s32 i = 0; same && i < count; ++i)
        same = s->entries[i].SameAs(shownEntries[i]);
    if (same)
        return;
    groupActive = false;
    state = kRebuildRequested;
}

void cButtonLayer::ClearButtonSet()
{
    set = nullptr;
    if (state == kShown || state == kAnimatingIn) {
        groupActive = false;
        state = kRebuildRequested;
    }
}

void cButtonLayer::ButtonEvent(Qd::s32 kind, Qd::s32 id)
{
    if (!set || id < 0 || id >= set->count || id >= kMaxButtons || !set->target || !set->callback)
        return;
    set->callback(set->target, kind, set->entries[id].kind);
}

void cButtonLayer::Rebuild()
{
    ++rebuilds;
    shownCount = 0;
    for (Shown& b : buttons)
        b = Shown();
    background.Hide();
    if (!set)
        return;
    const Qd::s32 count = set->count > kMaxButtons ? kMaxButtons : set->count < 0 ? 0 : set->count;
    for (Qd::s32 i = 0; i < count; ++i) {
        const Entry& e = set->entries[i];
        shownEntries[i] = e;
        Shown& b = buttons[i];
        const Kind& k = kinds[e.kind < kKinds ? e.kind : 0];
        b.active = true;
        b.entry = e;
        b.texture = e.noIcon ? std::string() : k.texture;
        b.size = k.size;
        b.touchHandler = e.takesTouches;
    }
    shownCount = count;
    if (background.IsBound())
        background.Show();
}

void cButtonLayer::Update(float dt)
{
    if (MovieActive() && !current->linkedRoot)
        current->Update(dt);
    switch (state) {
    case kShowRequested:
        if (orientationPending)
            break;
        state = kAnimatingIn;
        if (current)
            current->Activate();
        Rebuild();
        PlayClip("in");
        groupActive = true;
        break;
    case kAnimatingIn:
        if (!AnimPlaying())
            state = kShown;
        break;
    case kRebuildRequested:
        Rebuild();
        groupActive = true;
        state = kShown;
        break;
    case kAnimatingOut:
        if (AnimPlaying())
            break;
        if (MovieActive())
            current->Deactivate();
        [[fallthrough]];
    case kHideFinishing:
        state = kHidden;
        if (orientationHide)
            orientationHide = false;
        else
            set = nullptr;
        break;
    default:
        break;
    }
}

void cButtonLayer::OrientationChangeBegin()
{
    if (state != kHidden && SupportOrientationChange) {
        orientationHide = true;
        Hide();
    }
}

void cButtonLayer::ForceOrientationReady()
{
    if (!SupportOrientationChange)
        return;
    groupActive = false;
    if (MovieActive())
        current->Deactivate();
    current.Release();
    currentMovie = -1;
    state = kHidden;
}

void cButtonLayer::ApplyOrientation(Qd::s32 display, Qd::s32 user)
{
    displayTurns = display;
    userTurns = user;
    if (SupportOrientationChange && set)
        Show();
}
