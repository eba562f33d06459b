#include "gui/framework/hud_meta_layer.h"

#include "gui/framework/rti.h"

#include <cmath>

namespace {

void registerMeta(tClassRTI& rti) { cTEVGUILayer::RegisterGameLayer(rti); }

GUI::tGUILayerClassRTI g_metaRti("cMetaGameInfoLayer", &registerMeta, &rtiCreate<cMetaGameInfoLayer>,
                                 &rtiDestroy<cMetaGameInfoLayer>);

std::u16string number(Qd::s64 v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

} // namespace

cClassRTIBase* cMetaGameInfoLayer::GetStaticClassRTI() { return &g_metaRti; }
cClassRTIBase* cMetaGameInfoLayer::GetClassRTI() const { return &g_metaRti; }

std::u16string cMetaGameInfoLayer::Format(const std::u16string& text, const std::u16string& arg)
{
    const size_t at = text.find(u"%n");
    if (at == std::u16string::npos)
        return text;
    return text.substr(0, at) + arg + text.substr(at + 2);
}

std::u16string cMetaGameInfoLayer::MinutesSeconds(Qd::s32 seconds)
{
    auto two = [](Qd::s32 v) {
        std::u16string s = number(v);
        return s.size() < 2 ? u"0" + s : s;
    };
    return Format(Format(u"%n:%n", two(seconds / 60)), two(seconds % 60));
}

bool cMetaGameInfoLayer::Visible()
{
    return allowed && source && (source->DisplayFlag(0) || source->DisplayFlag(1));
}

void cMetaGameInfoLayer::ShowInfo()
{
    textsSet = false;
    labelsStopped = false;
    UpdateTexts();
    shown = true;
    const Qd::s32 level = source ? (source->DisplaySettings() >> 3) & 3 : 0;
    allowed = level == 2 || level == 3;
    visible = Visible();
}

void cMetaGameInfoLayer::Update(float)
{
    if (!shown)
        return;
    visible = Visible();
    if (visible)
        UpdateTexts();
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
        labels[0] = Format(source->Text("INGAME_PENALTY"), number(source->PenaltyScore()));
        if (limit >= 0)
            labels[1] = Format(source->Text("INGAME_SCORELIMIT"), number(limit));
        else {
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
    const Qd::s32 seconds = rounded > 2147483647.0 ? 2147483647 : rounded < -2147483648.0 ? -1 : Qd::s32(rounded);
    if (seconds == lastSeconds)
        return;
    if (seconds < 0)
        labels[1] = Format(source->Text("INGAME_SCORELIMIT"), number(limit));
    else
        labels[1] = Format(source->Text("INGAME_TIMELIMIT"), MinutesSeconds(seconds));
    lastSeconds = seconds;
}
