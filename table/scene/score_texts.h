// The floating score texts of a table: a score drawn where it was made,
// rising and fading while it ages. Kind 1 (highlighted) pops in with an
// overshoot and lives 2 s; kind 0 keeps its size and lives 1.25 s. The
// records keep their storage: adding and ageing allocate nothing once the
// list has held its most texts.
#pragma once
#include "engine/core/types.h"

#include <vector>

class ScoreTexts {
public:
    // Characters a text keeps (digits and ","); longer ones are cut.
    static constexpr Qd::s32 MaxLength = 31;
    static constexpr Qd::u8 Plain = 0;
    static constexpr Qd::u8 Highlighted = 1;

    struct Text {
        Qd::s32 length = 0;
        char chars[MaxLength + 1] = {};
        Qd::u8 kind = Plain;
        float age = 0.0f;
        float position[3] = {0, 0, 0};
    };

    ScoreTexts() { texts_.reserve(16); }

    // A copy of the text at a world position, age 0. Characters other than
    // digits and "," are not drawn (the glyphs have none); a position that
    // is not finite is refused.
    bool add(const char* text, Qd::s32 length, Qd::u8 kind, const float position[3]);
    // The physics frame: ages every text (dt x 0.5 highlighted, dt x 0.8
    // plain) and removes those past age 1, keeping the others' order.
    void age(float dt);
    void clear() { texts_.clear(); }

    Qd::s32 count() const { return static_cast<Qd::s32>(texts_.size()); }
    const Text& text(Qd::s32 i) const { return texts_[static_cast<size_t>(i)]; }

    // The drawn scale of a text at an age: the pop-in of a highlighted text
    // during its first quarter, and the shrink of every text past 0.83333.
    static float scale(Qd::u8 kind, float age);
    // How far a text rises along the camera's up axis per unit of age.
    static float riseSpeed(Qd::u8 kind) { return kind == Highlighted ? 0.2f : 0.125f; }
    // The glyph of a character: 0 to 9 the digits, 10 ","; -1 for none.
    static Qd::s32 glyphOf(char c);

private:
    std::vector<Text> texts_;
};
