// The menu's text drawer. Alignment texts are upper-cased (a to z) and read
// as a number (the whole text, "C" locale) or a code: horizontal "L" left,
// "R" right, "C" centre; vertical "U"/"T" top, "D"/"B" bottom, "C" centre.
#include "table/service/menu.h"

#include "logic/table/gl_table.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_resources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Marks a place no alignment text has set. A horizontal place left so is raised to minX; a
// vertical one ends at -65536 in toPlace, far above the frame.
constexpr float Unset = -3.4028235e38f;
constexpr Qd::s32 Width = 128;
constexpr Qd::s32 Height = 32;
// Texts longer than this are cut: the layout grows with the text.
constexpr Qd::s32 MaxUnits = 512;
// Places far outside the frame are held here before the integer
// conversion, so a hostile number cannot overflow it.
constexpr float PlaceLimit = 65536.0f;

std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// The parse must use up the whole text, so "4" gives 4 while "12PX", "INF" and "NAN" are refused.
// v may be written even on false, so read it only after true.
bool number(const std::string& s, float& v) {
    if (s.empty())
        return false;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

Qd::u16 upperUnit(Qd::u16 u) {
    // The "C" locale changes only a to z.
    if (u >= 'a' && u <= 'z')
        return static_cast<Qd::u16>(u - 'a' + 'A');
    return u;
}

// The cast drops the fraction, so callers add 0.5 first: 10.6 becomes 11.1 and then 11.
Qd::s32 toPlace(float v) {
    v = std::clamp(v, -PlaceLimit, PlaceLimit);
    return static_cast<Qd::s32>(v);
}
} // namespace

// An open menu draws through owner; a closed one has none, so the engine itself is tried as the
// table.
DotMatrixResources* OperatorMenu::resources() const {
    GLTable* table = owner ? owner : dynamic_cast<GLTable*>(engine);
    return dmResourcesOf(table);
}

void menuClearFrame(const MenuDrawContext& context) {
    if (!context.menu)
        return;
    if (DotMatrixResources* r = context.menu->resources())
        std::memset(r->frame, 0, sizeof r->frame);
}

// Swings a long text back and forth over 240 frames. The wave is 1.2 high but cut at 1, so the
// text rests at both ends. With overflow -20 the result is 0 at count 0, about 10 at count 60 and
// 20 at count 120.
float menuScrollOffset(const MenuDrawContext& context, float overflow) {
    const float counter = context.menu ? static_cast<float>(context.menu->frameCounter) : 0.0f;
    float c = 1.2f * std::sin((counter * 0.004166667f + 0.25f) * 2.0f * 3.1415927f);
    c = std::max(std::min(c, 1.0f), -1.0f);
    return overflow * (c - 1.0f) * 0.5f;
}

Qd::s32 menuDrawText(const std::string& vertical, const GLUcs2& text, const MenuDrawContext& context,
                     const std::string& horizontal, bool blink) {
    return menuDrawTextFrom(vertical, text, context, horizontal, 0.0f, blink);
}

// Returns the column after the text, which Setting::draw passes on as minX for the value beside
// its label. The dark half of a blink returns the same column, so neighbours do not jump.
Qd::s32 menuDrawTextFrom(const std::string& vertical, const GLUcs2& text, const MenuDrawContext& context,
                         const std::string& horizontal, float minX, bool blink) {
    OperatorMenu* menu = context.menu;
    DotMatrixResources* out = menu ? menu->resources() : nullptr;
    // Without a font no layout can be made: nothing is drawn.
    if (!out || !menu->font || !menu->font->resource)
        return 0;
    const Qd::s32 n = std::min(text.length, MaxUnits);
    Qd::u16 units[MaxUnits];
    for (Qd::s32 i = 0; i < n; ++i)
        units[i] = upperUnit(text.text[i]);
    DotMatrixTextLayout layout;
    layout.layout(*menu->font->resource, units, n);
    const float w = static_cast<float>(layout.width);
    const float h = static_cast<float>(layout.height);

    const std::string hx = upper(horizontal);
    float x = Unset, v = 0.0f;
    if (number(hx, v))
        x = v;
    // Right and centre keep 2 columns beyond the text width: a text 30 wide starts at 96 for "R"
    // and at 48 for "C".
    if (hx == "L")
        x = 0.0f;
    else if (hx == "R")
        x = static_cast<float>(Width) - (w + 2.0f);
    else if (hx == "C")
        x = (static_cast<float>(Width) - (w + 2.0f)) * 0.5f;
    x = std::max(x, minX);

    const std::string vy = upper(vertical);
    float y = Unset;
    if (number(vy, v))
        y = v;
    if (vy == "U" || vy == "T")
        y = 0.0f;
    else if (vy == "D" || vy == "B")
        y = static_cast<float>(Height) - h;
    else if (vy == "C")
        y = (static_cast<float>(Height) - h) * 0.5f;

    const Qd::s32 X = toPlace(x + 0.5f);
    const Qd::s32 Y = toPlace(y + 0.5f);
    const Qd::s32 clipW = std::max(Width - X, 0);
    // The same 2 columns count here, so at x 0 a width of 126 still fits. A text that fits may
    // blink; a longer one scrolls and ignores blink.
    if (x + w + 2.0f <= static_cast<float>(Width)) {
        if (!blink || context.blinkOn)
            out->drawText(layout, X, Y, X, Y, clipW, layout.height);
    } else {
        const float offset = menuScrollOffset(context, static_cast<float>(Width) - x - (w + 2.0f));
        const Qd::s32 O = toPlace(offset + 0.5f);
        // Only the text origin moves left by O; the clip edge stays at X.
        out->drawText(layout, X - O, Y, X, Y, clipW, layout.height);
    }
    return toPlace(x + w + 3.0f + 0.5f);
}

// The result stays within 0 to frameCount - 1, and is 0 for a negative or non-finite position or
// an empty animation. With 10 frames, 2.7 gives 2 and 12 gives 9.
Qd::s32 menuAnimationFrameIndex(float position, Qd::s32 frameCount) {
    Qd::s32 i = 0;
    if (std::isfinite(position) && position > 0.0f)
        i = position >= static_cast<float>(frameCount) ? frameCount - 1 : static_cast<Qd::s32>(std::floor(position));
    if (i > 0)
        i = std::min(i, frameCount - 1);
    else
        i = 0;
    return i;
}

// ---- Small text helpers

GLUcs2 menuWiden(const GLStr& text) {
    GLUcs2 out;
    out.assignChars(text.text, text.length);
    return out;
}

GLUcs2 menuText(const char* text) {
    GLUcs2 out;
    out.assignText(text);
    return out;
}

// The sign is not counted in digits: -5 with 3 digits gives "-005".
std::string menuPadded(Qd::s64 v, int digits) {
    std::string s = std::to_string(v < 0 ? -v : v);
    while (static_cast<int>(s.size()) < digits)
        s.insert(s.begin(), '0');
    return v < 0 ? "-" + s : s;
}

GLUcs2 menuJoin(const GLUcs2& a, const GLUcs2& b) {
    std::u16string s(reinterpret_cast<const char16_t*>(a.text), static_cast<size_t>(a.length));
    s.append(reinterpret_cast<const char16_t*>(b.text), static_cast<size_t>(b.length));
    return menuOwned(s);
}

GLUcs2 menuOwned(const std::u16string& s) {
    GLUcs2 out;
    out.assign(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<Qd::s32>(s.size()));
    return out;
}

std::u16string menuU16(const GLUcs2& t) {
    return std::u16string(reinterpret_cast<const char16_t*>(t.text), static_cast<size_t>(t.length));
}

std::u16string menuU16(const std::string& t) {
    std::u16string s;
    // Going through unsigned char keeps bytes from 0x80 up at 0x80 to 0xFF; a signed char would be
    // extended to 0xFF80 and above.
    for (char c : t)
        s.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return s;
}
