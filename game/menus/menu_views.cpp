/*
 * Lets a menu option drive a button, a chooser or a slider through one set of view calls. The
 * three lookup functions test the component's real type: one that is already a view is returned as
 * it is, any other supported kind gets an adapter stored in the caller's holder, so the answer
 * lives no longer than that holder. The adapters mostly pass calls straight on to the component.
 * Two pairs of calls depend on order: FindDummy stores the name that AnchorTo then uses, and a
 * step set by SetStepCallback stays on the chooser until it is replaced or Detach takes it off.
 */
#include "game/menus/menu_views.h"

#include "gui/components/chooser.h"
#include "gui/components/menu_button.h"
#include "gui/components/slider.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"

#include <cstdint>

using Qd::PureString;

// Holder is written only when an adapter is made, so a component that is its own view, or one of
// no known kind, leaves the old content in place. Callers should use the returned pointer and not
// holder.get().
cMenuOptionView* menuOptionView(GUI::cGUIComponent* component, std::unique_ptr<cMenuOptionView>& holder)
{
    if (!component)
        return nullptr;
    if (auto* own = dynamic_cast<cMenuOptionView*>(component))
        return own;
    if (auto* b = dynamic_cast<cMenuButtonBaseComponent*>(component))
        holder = std::make_unique<cMenuButtonView>(b);
    else if (auto* c = dynamic_cast<cGUIChooserBase*>(component))
        holder = std::make_unique<cMenuChooserAdapter>(c);
    else if (auto* s = dynamic_cast<cGUISliderBase*>(component))
        holder = std::make_unique<cMenuSliderAdapter>(s);
    else
        return nullptr;
    return holder.get();
}

// A null component needs no test here: both casts give null and the function answers null with
// holder untouched.
cMenuChooserView* menuChooserView(GUI::cGUIComponent* component, std::unique_ptr<cMenuOptionView>& holder)
{
    if (auto* own = dynamic_cast<cMenuChooserView*>(component))
        return own;
    auto* c = dynamic_cast<cGUIChooserBase*>(component);
    if (!c)
        return nullptr;
    auto adapter = std::make_unique<cMenuChooserAdapter>(c);
    // The narrower pointer is taken before the move, because holder keeps only the cMenuOptionView
    // base afterwards. The object itself does not move, so the pointer stays good until holder is
    // reset or given another adapter.
    cMenuChooserView* view = adapter.get();
    holder = std::move(adapter);
    return view;
}

cMenuSliderView* menuSliderView(GUI::cGUIComponent* component, std::unique_ptr<cMenuOptionView>& holder)
{
    if (auto* own = dynamic_cast<cMenuSliderView*>(component))
        return own;
    auto* s = dynamic_cast<cGUISliderBase*>(component);
    if (!s)
        return nullptr;
    auto adapter = std::make_unique<cMenuSliderAdapter>(s);
    cMenuSliderView* view = adapter.get();
    holder = std::move(adapter);
    return view;
}

// ---- The shared part

Qd::Fp::Space* cMenuComponentView::FindDummy(PureString name)
{
    // The name is copied before the lookup, so it is replaced even when no dummy is found. A null
    // pointer or a length of zero or less stores an empty name.
    m_dummyName.assign(name.data ? name.data : "", name.data && name.length > 0 ? static_cast<size_t>(name.length) : 0);
    cGUIQDMovieNode* node = m_component ? m_component->Node() : nullptr;
    cGUIQDMovieNode* parent = node ? node->GetParentModelNode() : nullptr;
    // The parent's own model first, then the models further up.
    return parent ? parent->FindModelNode(name) : nullptr;
}

void cMenuComponentView::AnchorTo(Qd::Fp::Space* dummy)
{
    auto* model = m_component ? dynamic_cast<cGUIQDModelNode*>(m_component->Node()) : nullptr;
    if (!model)
        return;
    // Uses the name of the latest FindDummy, so the dummy passed in must come from that call;
    // another lookup in between would pair this dummy with the wrong name. The synchronised mark
    // is cleared ahead of SyncTransforms so that the new anchor is taken up now.
    model->posDummy.assign(PureString(m_dummyName.data(), static_cast<Qd::s32>(m_dummyName.size())));
    model->dummy = dummy;
    model->transformsSynchronised = 0;
    model->SyncTransforms();
}

// ---- Menu button

cMenuButtonView::cMenuButtonView(cMenuButtonBaseComponent* button) : cMenuComponentView(button), m_button(button) {}
void cMenuButtonView::SetCaption(PureString textId) { m_button->SetCaption(textId); }
void cMenuButtonView::SetTooltip(PureString textId) { m_button->SetTooltip(textId); }
void cMenuButtonView::SetAppearDelay(float seconds) { m_button->SetAppearDelay(seconds); }
void cMenuButtonView::SetUserData(Qd::u16 value)
{
    // The button keeps its user data as an opaque word.
    m_button->SetUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}
void cMenuButtonView::SetEnabled(bool enabled) { enabled ? m_button->Enable() : m_button->Disable(); }
// Three answers: 1 for upper case, 0 for text kept as written, -1 when the caption has no text
// node and so nothing can be said.
Qd::s32 cMenuButtonView::UpperCase() const
{
    cGUIQDTextNode* t = guiNodeTextNode(m_button->GetCaptionNode());
    return t ? (t->ToUpperCase ? 1 : 0) : -1;
}

// ---- Chooser

cMenuChooserAdapter::cMenuChooserAdapter(cGUIChooserBase* chooser) : cMenuComponentView(chooser), m_chooser(chooser) {}
// The chooser may be gone when the option that held this is freed: its
// step is given back by Detach while both live.
cMenuChooserAdapter::~cMenuChooserAdapter() = default;

void cMenuChooserAdapter::SetCaption(PureString textId) { m_chooser->SetCaption(textId); }
void cMenuChooserAdapter::SetTooltip(PureString textId) { m_chooser->SetTooltip(textId); }
void cMenuChooserAdapter::SetAppearDelay(float seconds) { m_chooser->SetAppearDelay(seconds); }
void cMenuChooserAdapter::SetUserData(Qd::u16 value) { m_chooser->SetUserData(value); }
void cMenuChooserAdapter::SetEnabled(bool enabled) { enabled ? m_chooser->Enable() : m_chooser->Disable(); }

void cMenuChooserAdapter::ClearChoices()
{
    m_chooser->options.clear();
    // The index has to go with the list, or it would point into options that no longer exist.
    m_chooser->current = -1;
}

void cMenuChooserAdapter::AddChoice(PureString textId, const Qd::Ucs2& shown, Qd::s32 value)
{
    // A text id wins over the shown text: with both given, shown is ignored. With an empty id the
    // shown characters become the option.
    if (textId.length > 0)
        m_chooser->AddOption(textId, value);
    else
        m_chooser->NewOption(Qd::PureUcs2(shown.data, shown.length), value);
}

Qd::s32 cMenuChooserAdapter::SelectedValue() const { return m_chooser->CurrentValue(); }

bool cMenuChooserAdapter::SelectValue(Qd::s32 value)
{
    const Qd::s32 i = m_chooser->FindValue(value);
    if (i < 0)
        return false; // the selection stays
    // SetSelection takes the old index and the new one, so current is read before it changes.
    // FindValue turned the value into an index: if value 50 sits third in the list, i is 2.
    m_chooser->SetSelection(m_chooser->current, i);
    return true;
}

void cMenuChooserAdapter::SetStepCallback(void* target, cGUIMenuFunction* function)
{
    m_stepTarget = target;
    m_stepFunction = function;
    // The chooser calls back only when both parts are given. It then holds a bare pointer to this
    // adapter, so Detach must run before the adapter is freed.
    if (target && function) {
        m_chooser->settings.callbackContext = this;
        m_chooser->settings.callback = &cMenuChooserAdapter::Step;
    } else if (m_chooser->settings.callback == &cMenuChooserAdapter::Step) {
        // A step an option gave it before, maybe from an adapter since gone;
        // a step of the chooser's own screen stays.
        m_chooser->settings.callbackContext = nullptr;
        m_chooser->settings.callback = nullptr;
    }
}

void cMenuChooserAdapter::Detach()
{
    // Unlike the clearing above, this also compares the context, so an adapter leaves alone a step
    // that a newer adapter has set on the same chooser.
    if (m_chooser->settings.callback == &cMenuChooserAdapter::Step && m_chooser->settings.callbackContext == this) {
        m_chooser->settings.callbackContext = nullptr;
        m_chooser->settings.callback = nullptr;
    }
}

// The context is the adapter that SetStepCallback stored. Without a function the step is plain
// addition: current 2 and delta 1 give 3, with no limit applied here.
Qd::s32 cMenuChooserAdapter::Step(void* context, Qd::s32 current, Qd::s32 delta, cGUIChooserBase*)
{
    auto* self = static_cast<cMenuChooserAdapter*>(context);
    return self->m_stepFunction ? self->m_stepFunction->CallStep(self->m_stepTarget, current, delta) : current + delta;
}

// ---- Slider

cMenuSliderAdapter::cMenuSliderAdapter(cGUISliderBase* slider) : cMenuComponentView(slider), m_slider(slider) {}
void cMenuSliderAdapter::SetCaption(PureString textId) { m_slider->SetCaption(textId); }
void cMenuSliderAdapter::SetTooltip(PureString textId) { m_slider->SetTooltip(textId); }
void cMenuSliderAdapter::SetAppearDelay(float seconds) { m_slider->SetAppearDelay(seconds); }
void cMenuSliderAdapter::SetUserData(Qd::u16 value) { m_slider->SetUserData(value); }
void cMenuSliderAdapter::SetEnabled(bool enabled) { enabled ? m_slider->Enable() : m_slider->Disable(); }
void cMenuSliderAdapter::SetTrackMargin(float margin) { m_slider->settings.margin = margin; }
float cMenuSliderAdapter::Value() const { return m_slider->value; }

void cMenuSliderAdapter::SetValue(float value)
{
    // The value is written to the field that Value reads, then passed to ShowValue for display. It
    // is stored as given, with no range check here.
    m_slider->value = value;
    m_slider->ShowValue(value);
}
