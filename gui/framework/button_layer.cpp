/*
 * Runs a row of shortcut buttons as a state machine that advances in Update. Show, Hide,
 * SetButtonSet and ClearButtonSet mostly record a wish in the state; Update then activates the
 * movie, fills the slots through Rebuild, waits for clips and takes the row down. Load makes the
 * components once and picks a movie, and Start binds the nodes and the event target. The owner's
 * set is held by pointer, while copies of the entries shown tell whether a new set really differs.
 * A press comes back from the group by slot index and goes out to the owner as the entry's kind.
 */
#include "gui/framework/button_layer.h"

#include "engine/core/exception.h"
#include "engine/io/config.h"
#include "engine/scene/transformable.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/component.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_events.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/layout_linear.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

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
Qd::PureString viewOf(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

// The pointer is dereferenced unchecked, so callers test the result of find before coming here.
const Qd::ConfigValue& resolved(const Qd::ConfigValue* v, cGUIConfigReader& reader)
{
    return reader.ResolveNamedValue(*v);
}

// Entries are filled by the owner, so the length is capped before it is used to read the 64-byte
// caption: a length of 70 counts as 64.
Qd::u32 usedLength(const cButtonLayer::Entry& e)
{
    return e.captionLength > cButtonLayer::kMaxCaption ? cButtonLayer::kMaxCaption : e.captionLength;
}

} // namespace

// Compares only the used caption bytes, so leftovers behind a shorter caption do not make two
// entries differ.
bool cButtonLayer::Entry::SameAs(const Entry& o) const
{
    return kind == o.kind && takesTouches == o.takesTouches && noIcon == o.noIcon &&
           usedLength(*this) == usedLength(o) && std::memcmp(caption, o.caption, usedLength(*this)) == 0;
}

Qd::PureString cButtonLayer::Entry::Caption() const
{
    return Qd::PureString(caption, static_cast<Qd::s32>(usedLength(*this)));
}

cButtonLayer::cButtonLayer() = default;
cButtonLayer::~cButtonLayer() = default;

cClassRTIBase* cButtonLayer::GetStaticClassRTI() { return &g_buttonLayerRti; }
cClassRTIBase* cButtonLayer::GetClassRTI() const { return &g_buttonLayerRti; }

// Handles "Buttons", a list that the simple properties registered above cannot hold. The kinds are
// emptied first, so a new list replaces the old one instead of adding to it, and a value that is
// not an array leaves them all empty. If two entries name the same kind, the later one wins.
void cButtonLayer::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    if (!Qd::qdStringEqualsText(member.name.view(), "Buttons"))
        return;
    for (Kind& k : kinds) {
        k.textureName.clear();
        k.size = 0.0f;
    }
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
            // A bad size ends up here too, after the kind was parsed; resetting the kind makes the
            // range check below refuse the whole entry.
            kind = -1;
        }
        if (kind < 0 || kind >= kKinds || !std::isfinite(value)) {
            reader.Refuse("a \"Buttons\" entry names a kind outside 0 to 7 or a size that is not a number",
                          member.name.view());
            continue;
        }
        const Qd::PureString tex = resolved(texture, reader).text();
        // A null view becomes an empty name, and a kind with an empty name is never loaded or
        // acquired.
        kinds[kind].textureName.assign(tex.data ? tex.data : "", static_cast<size_t>(tex.data ? tex.length : 0));
        kinds[kind].size = static_cast<float>(value);
    }
}

// Builds the button components and the area that lays them out. A group that already has children
// is left alone, so a repeated Load reuses the same slots.
void cButtonLayer::MakeComponents()
{
    if (!group.children.empty())
        return;
    cClassRTIBase* rti = cClassRTIBase::FindClass(viewOf(kButtonClass));
    for (Qd::s32 i = 0; i < kMaxButtons; ++i) {
        Slot& s = slots[i];
        cRTIObjectRef ref = rti ? rti->Create() : cRTIObjectRef{};
        if (ref.IsNull())
            continue;
        auto* c = ref.IsA(cBasicGUIComponent::GetStaticClassRTI()) ? static_cast<cBasicGUIComponent*>(ref.object) : nullptr;
        auto* b = c ? dynamic_cast<GUI::cGUIShortcutButtonInterface*>(c) : nullptr;
        if (!b) {
            // An object that is not both a basic component and a shortcut button is destroyed, and
            // its slot stays null. The loops over the slots therefore check for null.
            ref.Destroy();
            continue;
        }
        s.component = c;
        s.button = b;
        // Touch and layout are optional sides of a button: either cast may give null, and Rebuild
        // tests each before using it.
        s.touch = static_cast<GUI::cGUITouchInputHandler*>(ref.CastTo(GUI::cGUITouchInputHandler::GetStaticClassRTI()).object);
        s.layout = static_cast<GUI::cGUILayoutObjectInterface*>(
            ref.CastTo(GUI::cGUILayoutObjectInterface::GetStaticClassRTI()).object);
        // The id equals the slot index, which ButtonEvent relies on to find the entry in the set.
        c->id = i;
        // The row activates its buttons itself, as many as the set has.
        c->flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::ActivateWithGroup);
        group.Add(c);
    }
    if (!rti)
        guiLog("button layer: no \"cGUIShortcutButton\" class in this program; the row has no buttons");
    auto* param = new GUI::cGUILayoutParam();
    param->Weight = 1.0f;
    layout = new GUI::cGUILayoutLinear();
    layout->Params = param;
    layout->Orientation = 0; // a row
    layout->Padding = Padding;
    // Sized to the row, so that the background fits around it.
    layout->FillParent = false;
    // The area is made even when the button class is missing. It takes over the layout, and
    // Rebuild activates it itself once the buttons are listed.
    areaComponent = new cGUIAreaLayoutComponent();
    areaComponent->Layout = layout;
    areaComponent->layoutOwned = true;
    areaComponent->id = kAreaId;
    areaComponent->flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::ActivateWithGroup);
    group.Add(areaComponent);
}

// Loads the movies and textures, then gives each component its node path before the group loads. A
// movie of its own takes precedence; without one the row starts on the landscape movie.
void cButtonLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources)
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    GUI::cGUISceneContext* scene = holder ? holder->GetGUIScene() : nullptr;
    Qd::Fp::RenderList* list = scene ? scene->renderList : nullptr;
    auto load = [&](cGUIQDMovieRef& ref, const Qd::String& name) {
        if (name.length <= 0)
            return;
        ref = new cGUIQDMovie(name.view());
        ref->Load(list, &resources);
    };
    load(landscape, LandscapeMovie);
    load(portrait, PortraitMovie);
    if (Movie.length > 0)
        load(current, Movie);
    else
        current = landscape.Get();
    // A separate movie also counts as 0, so Show keeps it as long as landscape is wanted.
    currentMovie = current ? 0 : -1;
    for (Kind& k : kinds)
        if (!k.textureName.empty())
            k.texture.Load(viewOf(k.textureName), true);
    MakeComponents();
    for (Qd::s32 i = 0; i < kMaxButtons; ++i) {
        if (!slots[i].component)
            continue;
        char path[40];
        // Nodes count from 1 and slots from 0: slot 0 sits on Root.ButtonSet.Button1 and slot 3 on
        // Root.ButtonSet.Button4.
        std::snprintf(path, sizeof path, "Root.ButtonSet.Button%d", static_cast<int>(i + 1));
        slots[i].component->SetNodePath(current.Get(), viewOf(path));
    }
    if (areaComponent)
        areaComponent->SetNodePath(current.Get(), viewOf("Root.ButtonSet.Area"));
    group.Load();
}

void cButtonLayer::FinishLoad(GUI::cGUIUploadContext* upload)
{
    if (!upload)
        return;
    for (Kind& k : kinds)
        k.texture.AddToUploadList(*upload);
}

// Has to run again whenever the current movie changes, since the nodes belong to one movie; Start
// and Show call it.
void cButtonLayer::BindNodes()
{
    anim.BindPath(current.Get(), viewOf("Root.Anim"));
    background.BindPath(current.Get(), viewOf("Root.ButtonBackground"));
    area.BindPath(current.Get(), viewOf("Root.ButtonSet.Area"));
    BindBackgroundObject();
}

// The plane's object exists only while the movie is active: taken again
// whenever the background is sized.
void cButtonLayer::BindBackgroundObject()
{
    Qd::Fp::Space* object = background.IsBound() ? background.GetSceneObject() : nullptr;
    // The same object keeps its stored matrix. SizeBackground has already scaled that object, so
    // reading the matrix again could take the scaled one for the original.
    if (object == backgroundObject && object)
        return;
    backgroundObject = object;
    // Only a Transformable is kept, which is what makes the static cast in SizeBackground valid.
    if (auto* t = dynamic_cast<Qd::Fp::Transformable*>(backgroundObject))
        backgroundLocal = t->ownLocalMatrix;
    else
        backgroundObject = nullptr;
    BindBorder();
}

// Finds the border pieces among the direct children by name: for an object called "bg" the top
// left piece is "bg_tl". The old pointers are cleared first, so a missing background leaves no
// pieces behind.
void cButtonLayer::BindBorder()
{
    for (Qd::Fp::Transformable*& piece : border)
        piece = nullptr;
    if (!backgroundObject || backgroundObject->name.isNull())
        return;
    // Interned names are not terminated: take the name by its length.
    const Qd::PureString name = backgroundObject->name.getPureString();
    const std::string base(name.data, static_cast<std::size_t>(name.length));
    for (Qd::Fp::Space* c = backgroundObject->firstChild(); c; c = c->nextSibling()) {
        auto* t = dynamic_cast<Qd::Fp::Transformable*>(c);
        if (!t)
            continue;
        for (Qd::s32 i = 0; i < kBorderPieces; ++i)
            if (Qd::qdSharedStringEquals(c->name, (base + kBorderSuffix[i]).c_str()))
                border[i] = t;
    }
    // A partial border would leave holes: all eight or none.
    for (Qd::Fp::Transformable* piece : border)
        if (!piece) {
            for (Qd::Fp::Transformable*& p : border)
                p = nullptr;
            return;
        }
}

void cButtonLayer::RebindComponents()
{
    for (GUI::cGUIComponent* c : group.children)
        if (auto* b = dynamic_cast<cBasicGUIComponent*>(c))
            b->AttachMovie(current.Get());
}

void cButtonLayer::Start()
{
    state = kHidden;
    for (Kind& k : kinds)
        if (!k.textureName.empty())
            k.texture.Acquire();
    const GUI::cGUIOrientation o = GUI::guiInstance().Orientation();
    displayTurns = o.display;
    userTurns = o.user;
    // With orientation support both movies are prepared, because Show may switch to either one;
    // otherwise the current one is enough.
    for (cGUIQDMovie* m : {SupportOrientationChange ? landscape.Get() : current.Get(),
                           SupportOrientationChange ? portrait.Get() : nullptr})
        if (m && m->Root())
            m->Root()->Prepare();
    group.Start();
    set = nullptr;
    group.SetEventTarget(this, &OnGroupEvent);
    BindNodes();
}

// The group calls back through a plain function pointer; target is the layer that Start passed in.
void cButtonLayer::OnGroupEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    static_cast<cButtonLayer*>(target)->ButtonEvent(kind, id);
}

// Deactivates the movie and unbinds the nodes before the movie references are released, so no
// binding outlives its movie here.
void cButtonLayer::Shutdown()
{
    if (MovieActive())
        current->Deactivate();
    anim.Unbind();
    background.Unbind();
    area.Unbind();
    backgroundObject = nullptr;
    for (Qd::Fp::Transformable*& piece : border)
        piece = nullptr;
    current.Release();
    landscape.Release();
    portrait.Release();
    currentMovie = -1;
    set = nullptr;
    for (Kind& k : kinds)
        k.texture.Release();
}

bool cButtonLayer::AnimPlaying() const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->IsPlaying();
}

// Gives -1 when there is no player or animation, which Update takes as nothing to play.
Qd::s32 cButtonLayer::Clip(const char* name) const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->animation ? qdFindAnimationClip(*p->animation, viewOf(name)) : -1;
}

// Works only from kHidden: a call while the row is still going out has no effect. The movie is
// chosen here, but it is activated only in Update.
void cButtonLayer::Show()
{
    if (state != kHidden)
        return;
    const GUI::cGUIOrientation o = GUI::guiInstance().Orientation();
    displayTurns = o.display;
    userTurns = o.user;
    if (SupportOrientationChange) {
        // Quarter turns add up modulo 4, even meaning landscape and odd portrait: display 1 plus
        // user 2 gives 3, portrait, while 3 plus 1 wraps to 0, landscape.
        const Qd::s32 wanted = ((displayTurns + userTurns) & 3) % 2 == 0 ? 0 : 1;
        if (wanted != currentMovie || !current) {
            if (MovieActive())
                current->Deactivate();
            current = wanted == 0 ? landscape.Get() : portrait.Get();
            currentMovie = wanted;
            BindNodes();
            RebindComponents();
        }
    }
    // Update does nothing for kShowWithoutMovie, so the layer stays in that state, active but
    // without a row, until Hide.
    state = current ? kShowRequested : kShowWithoutMovie;
}

// Never reaches kHidden by itself; a later Update does that. A show still waiting in
// kShowRequested has no active movie yet, so it skips the "out" clip and goes straight to
// kHideFinishing.
void cButtonLayer::Hide()
{
    if (state == kHidden || state == kAnimatingOut)
        return;
    if (state == kShowWithoutMovie) {
        state = kHideFinishing;
        return;
    }
    if (MovieActive()) {
        group.Deactivate();
        // An "in" still playing turns into "out" from the mirrored point.
        if (cGUIAnimClipPlayer* p = anim.GetClipPlayer())
            p->SwitchClip(Clip("out"), Clip("in"));
        state = kAnimatingOut;
    } else {
        state = kHideFinishing;
    }
}

// Keeps the pointer, so the set must live as long as the layer uses it. In states other than
// kAnimatingIn and kShown storing it is enough, because the next Rebuild reads it.
void cButtonLayer::SetButtonSet(const ButtonSet* s, const cGUIQDMovieNodeOwner* areaOwner)
{
    set = s;
    if (UseDynamicArea && areaComponent) {
        if (areaOwner && areaOwner->node)
            areaComponent->SetNode(areaOwner->movie.Get(), areaOwner->node);
        else
            areaComponent->SetNodePath(current.Get(), viewOf("Root.ButtonSet.Area"));
    }
    if (state != kAnimatingIn && state != kShown)
        return;
    // The count is brought into 0 to 4: 6 becomes 4 and -1 becomes 0.
    const Qd::s32 count = s ? (s->count > kMaxButtons ? kMaxButtons : s->count < 0 ? 0 : s->count) : 0;
    bool same = s && count == shownCount;
    // Compared with the copies taken by Rebuild, not with the previous set, so an owner may edit
    // its set in place and pass it again.
    for (Qd::s32 i = 0; same && i < count; ++i)
        same = s->entries[i].SameAs(shownEntries[i]);
    if (same)
        return;
    group.Deactivate();
    state = kRebuildRequested;
}

// A row on show is rebuilt without a set: it ends in kShown with no buttons and a hidden
// background, not in kHidden.
void cButtonLayer::ClearButtonSet()
{
    set = nullptr;
    if (state == kShown || state == kAnimatingIn) {
        group.Deactivate();
        state = kRebuildRequested;
    }
}

// Turns a slot index into the entry's kind: id 2 with an entry of kind 5 reports 5. The limits on
// id also drop events from the area, whose id is 128, and events arriving after the set was
// cleared.
void cButtonLayer::ButtonEvent(Qd::s32 kind, Qd::s32 id)
{
    if (!set || id < 0 || id >= set->count || id >= kMaxButtons || !set->target || !set->callback)
        return;
    set->callback(set->target, kind, set->entries[id].kind);
}

// Only a fully shown row takes touches; while it animates or waits for a rebuild, the handler list
// may still belong to the old buttons.
bool cButtonLayer::HandleTouch(const GUI::sGUITouchEvent& event)
{
    if (state != kShown)
        return false;
    const GUI::sGUITouchEvent e = GUI::guiSceneTouchEvent(event);
    return GUI::guiDispatchTouchEvent(touchHandlers, e);
}

void cButtonLayer::HandleDrag(const GUI::sGUIDragEvent& event)
{
    if (state != kShown)
        return;
    const GUI::sGUIDragEvent e = GUI::guiSceneDragEvent(event);
    GUI::guiDispatchDragEvent(touchHandlers, e);
}

// Fills the slots from the set. Callers stop the group before and activate it after. Everything
// from the last row is cleared first, so a null set leaves an empty row.
void cButtonLayer::Rebuild()
{
    ++rebuilds;
    touchHandlers.clear();
    shownCount = 0;
    background.Hide();
    for (float* r : {backgroundOuter, backgroundInner})
        for (Qd::s32 i = 0; i < 4; ++i)
            r[i] = 0.0f;
    if (!set)
        return;
    if (layout) {
        layout->Objects.clear();
        layout->Padding = Padding;
    }
    const Qd::s32 count = set->count > kMaxButtons ? kMaxButtons : set->count < 0 ? 0 : set->count;
    for (Qd::s32 i = 0; i < count; ++i) {
        const Entry& e = set->entries[i];
        // Copied even for a slot without a button, so that shownCount matches the set's count in
        // the next comparison.
        shownEntries[i] = e;
        shownCount = i + 1;
        Slot& s = slots[i];
        if (!s.button)
            continue;
        // A kind above 7 falls back to kind 0, which keeps the index inside the array.
        Kind& k = kinds[e.kind < kKinds ? e.kind : 0];
        s.button->Set(e.noIcon ? nullptr : &k.texture, e.Caption(), k.size, e.takesTouches != 0);
        if (layout && s.layout)
            layout->Objects.push_back(s.layout);
        // The buttons do not activate with the group, so the ones in use are activated here and
        // surplus slots stay off.
        if (!s.component->IsActive())
            s.component->Activate();
        if (e.takesTouches && s.touch)
            s.touch->AddToList(touchHandlers);
    }
    // Comes after the loop, when the layout lists its buttons; SizeBackground then reads the
    // layout's measured size.
    if (areaComponent)
        areaComponent->Activate();
    SizeBackground();
}

void cButtonLayer::SizeBackground()
{
    if (!background.IsBound())
        return;
    background.Show();
    const float w = layout ? static_cast<float>(layout->measured[0]) : 0.0f;
    const float h = layout ? static_cast<float>(layout->measured[1]) : 0.0f;
    // Half extents at 0.01 scene units per measured unit. A row measured 400 by 100 gives m = 2
    // and o = 0.5: the inner rectangle is 4 by 1, and the outer one, with its fixed rims of 0.3
    // and 0.1, is 4.6 by 1.2.
    const float m = 0.005f * w, o = 0.005f * h;
    const float outer[4] = {-m - 0.3f, -o - 0.1f, m + 0.3f, o + 0.1f};
    const float inner[4] = {-m, -o, m, o};
    std::memcpy(backgroundOuter, outer, sizeof outer);
    std::memcpy(backgroundInner, inner, sizeof inner);
    // The background's meshes are unit squares centred on their nodes.
    BindBackgroundObject();
    auto* t = static_cast<Qd::Fp::Transformable*>(backgroundObject);
    if (!t)
        return;
    // Starts from the stored matrix and replaces only the two scale entries, so repeated sizing
    // does not add up and the position stays.
    Qd::Matrix_float local = backgroundLocal;
    // One piece stands for all eight, since BindBorder keeps either the full border or none.
    if (!border[0]) {
        // One quad over the outer rectangle.
        local.m[0][0] = outer[2] - outer[0];
        local.m[1][1] = outer[3] - outer[1];
        t->setLocalMatrix(local);
        return;
    }
    // The centre over the inner rectangle (never quite empty, so that the
    // border pieces, placed in its frame, keep a frame to be placed in).
    constexpr float kLeast = 1e-4f;
    const float sx = std::max(inner[2] - inner[0], kLeast);
    const float sy = std::max(inner[3] - inner[1], kLeast);
    local.m[0][0] = sx;
    local.m[1][1] = sy;
    t->setLocalMatrix(local);
    // Each piece spans a column and a row of the outer/inner grid.
    const float xs[4] = {outer[0], inner[0], inner[2], outer[2]};
    const float ys[4] = {outer[3], inner[3], inner[1], outer[1]}; // top down
    // Column and row of each piece in BorderPiece order; the missing cell {1, 1} is the centre.
    static constexpr Qd::s32 cell[kBorderPieces][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1},
                                                       {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (Qd::s32 i = 0; i < kBorderPieces; ++i) {
        const Qd::s32 col = cell[i][0], row = cell[i][1];
        Qd::Matrix_float m = border[i]->ownLocalMatrix;
        // The pieces are children of the centre and inherit its scale, so sizes and positions are
        // divided by it. With the 4 by 1 centre above, the top left piece gets width 0.3 / 4 =
        // 0.075 and x = -2.15 / 4 = -0.5375, which the parent scales back to 0.3 and -2.15.
        m.m[0][0] = (xs[col + 1] - xs[col]) / sx;
        m.m[1][1] = (ys[row] - ys[row + 1]) / sy;
        m.m[3][0] = 0.5f * (xs[col] + xs[col + 1]) / sx;
        m.m[3][1] = 0.5f * (ys[row] + ys[row + 1]) / sy;
        border[i]->setLocalMatrix(m);
    }
}

void cButtonLayer::Update(float dt)
{
    if (MovieActive() && !current->linkedRoot)
        current->Update(dt);
    group.Update(dt);
    switch (state) {
    case kShowRequested: {
        // Holds the show back while an orientation change is pending; the request stays and is
        // tried again on the next Update.
        if (GUI::guiInstance().OrientationPending())
            break;
        state = kAnimatingIn;
        // The movie must be active before Rebuild, because the background's scene object exists
        // only then.
        current->Activate();
        group.Stop();
        Rebuild();
        if (cGUIAnimClipPlayer* p = anim.GetClipPlayer()) {
            const Qd::s32 in = Clip("in");
            if (in >= 0) {
                p->SetClip(in);
                p->Play();
            }
        }
        if (cGUIQDMovieNode* root = current->Root())
            root->SyncTransforms();
        group.Activate();
        break;
    }
    case kAnimatingIn:
        // Also true when there is no animation node, player or "in" clip, so such a movie is shown
        // on the next Update.
        if (!anim.IsBound() || !AnimPlaying())
            state = kShown;
        break;
    case kRebuildRequested:
        // Waits for the group that SetButtonSet or ClearButtonSet deactivated, so the entries are
        // not swapped under components still at work. A set given meanwhile is the one that gets
        // built.
        if (group.IsActiveOrBusy())
            break;
        group.Stop();
        Rebuild();
        group.Activate();
        state = kShown;
        break;
    case kAnimatingOut:
        if (AnimPlaying())
            break;
        // Reached once the "out" clip has ended, or at once without a player. The group stops
        // before its movie is deactivated, then the fall through finishes hiding in the same
        // Update.
        group.Stop();
        if (MovieActive())
            current->Deactivate();
        [[fallthrough]];
    case kHideFinishing:
        state = kHidden;
        // Hidden for an orientation change, the set stays for ApplyOrientation.
        if (!orientationHide)
            set = nullptr;
        break;
    default:
        break;
    }
}

// The flag keeps the layer active and its set alive once Hide has run its course, so
// ApplyOrientation can bring the row back.
void cButtonLayer::OrientationChangeBegin()
{
    if (state != kHidden && SupportOrientationChange) {
        orientationHide = true;
        Hide();
    }
}

// Skips the "out" clip and hides at once. With the current movie dropped, the next Show has to
// choose one and bind the nodes again; the set is left for ApplyOrientation.
void cButtonLayer::ForceOrientationReady()
{
    if (!SupportOrientationChange)
        return;
    if (MovieActive()) {
        group.Stop();
        current->Deactivate();
    }
    current.Release();
    currentMovie = -1;
    state = kHidden;
}

void cButtonLayer::ApplyOrientation(Qd::s32 display, Qd::s32 user)
{
    displayTurns = display;
    userTurns = user;
    orientationHide = false;
    // Show reads the orientation from the GUI itself and needs kHidden, which is the state
    // IsReadyForOrientation waits for.
    if (SupportOrientationChange && set)
        Show();
}
