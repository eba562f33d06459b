/*
 * Draws two text labels over the running game, one for the penalty and one for the score or time
 * limit, from values read through a Source. Load creates the movie, Start binds the label nodes
 * and subscribes to two HUD events, and those events then drive ShowInfo and HideInfo. Each Update
 * checks the visibility again, lets UpdateTexts refresh the wanted strings in labels, and has
 * WriteLabels lay out those that differ from shownLabels. Load has to run before Start, because
 * the nodes are bound against the movie it creates.
 */
#include "gui/framework/hud_meta_layer.h"

#include "gui/framework/param_holder.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <cmath>

namespace {

void registerMeta(tClassRTI& rti) { cTEVGUILayer::RegisterGameLayer(rti); }

GUI::tGUILayerClassRTI g_metaRti("cMetaGameInfoLayer", &registerMeta, &rtiCreate<cMetaGameInfoLayer>,
                                 &rtiDestroy<cMetaGameInfoLayer>);

std::u16string number(Qd::s64 v)
{
    // The result holds only ASCII digits and perhaps a minus sign, so widening it char by char
    // gives valid UTF-16.
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

} // namespace

cClassRTIBase* cMetaGameInfoLayer::GetStaticClassRTI() { return &g_metaRti; }
cClassRTIBase* cMetaGameInfoLayer::GetClassRTI() const { return &g_metaRti; }

namespace {

// The parameter holder's HUD events: 0 hidden by a pause screen, 1 shown.
constexpr int kHudHidden = 0;
constexpr int kHudShown = 1;
// The smallest size a label shrinks to so that it fits its rectangle.
constexpr float kMinLabelSize = 12.0f;

// Null when there is no holder or it is of another type, so callers test the result.
cTEVGUIParamHolder* paramHolder() { return dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder()); }

} // namespace

cMetaGameInfoLayer::~cMetaGameInfoLayer() { Shutdown(); }

void cMetaGameInfoLayer::Shutdown()
{
    // The handlers were registered with a raw this, so they must be gone before the object is. The
    // flag lets the destructor run Shutdown a second time without harm.
    if (subscribed) {
        if (cTEVGUIParamHolder* h = paramHolder()) {
            h->events[kHudShown].RemoveHandler(this);
            h->events[kHudHidden].RemoveHandler(this);
        }
        subscribed = false;
    }
    shown = false;
    if (movie && movie->active)
        movie->Deactivate();
}

void cMetaGameInfoLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources)
{
    // The render list has to be set before Load; without one no movie is made. A second Load keeps
    // the first movie.
    if (movie || !renderList)
        return;
    movie = cGUIQDMovieRef(new cGUIQDMovie(Qd::PureString("meta_game_gui.cfg", 17)));
    movie->Load(renderList, &resources);
}

void cMetaGameInfoLayer::Start()
{
    cGUIQDMovie* m = movie.Get();
    if (m && m->Root())
        m->Root()->Prepare();
    // The number is the path's length in characters and has to change along with the literal.
    labelNodes[0].BindPath(m, Qd::PureString("Root.MultiplayPenalty", 21));
    labelNodes[1].BindPath(m, Qd::PureString("Root.MultiplayGoal", 18));
    shownLabels[0].clear();
    shownLabels[1].clear();
    // The flag keeps a second Start from pushing the handlers twice. Without a holder it stays
    // false, so a later Start tries again.
    if (cTEVGUIParamHolder* h = paramHolder(); h && !subscribed) {
        h->events[kHudShown].PushHandler(this, [](void* self) { static_cast<cMetaGameInfoLayer*>(self)->ShowInfo(); });
        h->events[kHudHidden].PushHandler(this, [](void* self) { static_cast<cMetaGameInfoLayer*>(self)->HideInfo(); });
        subscribed = true;
    }
}

void cMetaGameInfoLayer::HideInfo()
{
    if (movie && movie->active)
        movie->Deactivate();
    shown = false;
}

void cMetaGameInfoLayer::ShowLabels(bool on)
{
    // Label 0 stays hidden while its text is empty, even when the labels are switched on.
    for (int i = 0; i < 2; ++i)
        if (labelNodes[i].IsBound())
            on && !(i == 0 && labels[0].empty()) ? labelNodes[i].Show() : labelNodes[i].Hide();
}

void cMetaGameInfoLayer::WriteLabels()
{
    for (int i = 0; i < 2; ++i) {
        if (labels[i] == shownLabels[i] || !labelNodes[i].IsBound())
            continue;
        auto* t = static_cast<cRenderableTextObject*>(labelNodes[i].GetTextObject());
        if (!t)
            continue;
        // Recorded only once a text object exists, so a label skipped above is tried again on the
        // next call.
        shownLabels[i] = labels[i];
        const auto* node = labelNodes[i].GetNode<cGUIQDTextNode>();
        const Qd::PureUcs2 text(reinterpret_cast<const Qd::u16*>(labels[i].data()), static_cast<Qd::s32>(labels[i].size()));
        // The starting size is never below the minimum: a node with font size 10 starts at 12.
        t->SetTextFitted(text, node->VAlign, node->HAlign, node->FontSize > kMinLabelSize ? node->FontSize : kMinLabelSize,
                         kMinLabelSize);
    }
}

std::u16string cMetaGameInfoLayer::Format(const std::u16string& text, const std::u16string& arg)
{
    const size_t at = text.find(u"%n");
    if (at == std::u16string::npos)
        return text;
    // The 2 skips the placeholder itself. Only the first one is replaced, so "%n:%n" with "02"
    // gives "02:%n", ready for a second call.
    return text.substr(0, at) + arg + text.substr(at + 2);
}

std::u16string cMetaGameInfoLayer::MinutesSeconds(Qd::s32 seconds)
{
    auto two = [](Qd::s32 v) {
        std::u16string s = number(v);
        return s.size() < 2 ? u"0" + s : s;
    };
    // 125 seconds give "02:05". Minutes are not wrapped into hours, so 6000 seconds give "100:00".
    return Format(Format(u"%n:%n", two(seconds / 60)), two(seconds % 60));
}

bool cMetaGameInfoLayer::Visible()
{
    return allowed && source && (source->DisplayFlag(0) || source->DisplayFlag(1));
}

void cMetaGameInfoLayer::ShowInfo()
{
    // A movie activated again has new text objects: the labels are laid out
    // anew.
    if (movie && !movie->active) {
        movie->Activate();
        shownLabels[0].clear();
        shownLabels[1].clear();
    }
    // Makes UpdateTexts build both labels from scratch. While the metagame runs, the penalty text
    // is written only on that path, so a changed penalty appears at the next ShowInfo.
    textsSet = false;
    labelsStopped = false;
    UpdateTexts();
    WriteLabels();
    shown = true;
    // Bits 3 and 4 of the settings word form a level from 0 to 3: 0x10 gives 2 and allows the
    // labels, 0x08 gives 1 and does not. It is read only here, whereas Visible reads the display
    // flags on every Update.
    const Qd::s32 level = source ? (source->DisplaySettings() >> 3) & 3 : 0;
    allowed = level == 2 || level == 3;
    visible = Visible();
    ShowLabels(visible);
}

void cMetaGameInfoLayer::Update(float dt)
{
    if (!shown)
        return;
    const bool was = visible;
    visible = Visible();
    if (visible != was)
        ShowLabels(visible);
    if (!visible)
        return;
    UpdateTexts();
    WriteLabels();
    if (movie && movie->active && !movie->linkedRoot)
        movie->Update(dt);
}

void cMetaGameInfoLayer::UpdateTexts()
{
    if (!source || !source->MetaGameRunning()) {
        if (!labelsStopped) {
            labels[0].clear();
            labels[1].clear();
            labelsStopped = true;
        }
        return;
    }
    const Qd::s64 limit = source->ScoreLimit();
    if (!textsSet) {
        textsSet = true;
        labels[0] = source->KeepsPenalty() ? Format(source->Text("INGAME_PENALTY"), number(source->PenaltyScore()))
                                           : std::u16string();
        if (limit >= 0)
            labels[1] = Format(source->Text("INGAME_SCORELIMIT"), number(limit));
        else {
            // The time is left blank for now. The largest value in lastSeconds makes the next call
            // see a change for any smaller time and fill it in.
            labels[1] = Format(source->Text("INGAME_TIMELIMIT"), std::u16string());
            lastSeconds = std::numeric_limits<Qd::s32>::max();
        }
        return;
    }
    if (limit >= 0)
        return;
    const float remaining = source->RemainingSeconds();
    // A time that is not a number, or beyond the counter, shows as the end.
    const double rounded = std::isfinite(remaining) ? std::floor(double(remaining) + 0.5) : -1.0;
    // Rounds to the nearest second, so 59.5 gives 60 and 59.4 gives 59. The range is checked
    // before the cast because converting an out-of-range double to an integer is undefined.
    const Qd::s32 seconds = rounded > 2147483647.0 ? 2147483647 : rounded < -2147483648.0 ? -1 : Qd::s32(rounded);
    // Calls within the same second leave the string alone, so WriteLabels has nothing to lay out.
    if (seconds == lastSeconds)
        return;
    if (seconds < 0)
        labels[1] = Format(source->Text("INGAME_SCORELIMIT"), number(limit));
    else
        labels[1] = Format(source->Text("INGAME_TIMELIMIT"), MinutesSeconds(seconds));
    lastSeconds = seconds;
}
