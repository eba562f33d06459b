// max_len: 65536
// The GUI font reader on arbitrary bytes: a refused file leaves an empty
// font; an accepted one has every glyph cell inside its image, and texts of
// every code laid out with it in boxes from none to wide stay within their
// lines, widths and the measured rectangle stays finite.
#include "fuzz/fuzz_check.h"
#include "gui/framework/font_qd.h"
#include "gui/framework/text_layout.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GUI::cGUIQDFont font;
    std::string error;
    const bool read = font.LoadBytes(data, size, error);
    if (!read) {
        check(!error.empty());
        check(font.designSize == 0.0f && font.texture == nullptr);
        check(!font.HasGlyph(65) && font.GetGlyph(65).advance == 0.0f);
    } else {
        check(font.designSize >= 1.0f && font.designSize <= 1024.0f);
        for (Qd::u32 c = 0; c < 65536; ++c) {
            const GUI::cGUIGlyph& g = font.GetGlyph(static_cast<Qd::u16>(c));
            check(g.left >= 0.0f && g.right <= 1.0f && g.top >= 0.0f && g.bottom <= 1.0f);
            check(std::isfinite(g.advance) && g.advance >= 0.0f);
        }
    }
    // A text of the input's own codes (the tail, as 16-bit units).
    std::vector<Qd::u16> text;
    for (size_t i = size > 512 ? size - 512 : 0; i + 1 < size; i += 2)
        text.push_back(static_cast<Qd::u16>(data[i] | data[i + 1] << 8));
    cGUITextLayout layout;
    layout.japaneseBreaking = size & 1;
    layout.koreanBreaking = (size >> 1) & 1;
    for (float box : {0.0f, 0.05f, 1.0f, 100.0f}) {
        guiLayoutText(layout, Qd::PureUcs2(text.data(), static_cast<Qd::s32>(text.size())), &font, 24.0f, box, 1.0f);
        Qd::s32 total = 0;
        for (const cGUITextLine& l : layout.lines) {
            check(l.count >= 0 && l.first >= text.data() && l.first + l.count <= text.data() + text.size());
            check(std::isfinite(l.width));
            total += l.count;
        }
        check(total <= static_cast<Qd::s32>(text.size()));
        guiAlignLayout(layout, 2, 2, box, 1.0f, 0.0f, Qd::PureUcs2());
        cGUIMeasuredRect m;
        guiMeasureLayout(m, layout);
        check(std::isfinite(m.width) && std::isfinite(m.height) && std::isfinite(m.left));
    }
    return 0;
}
