/*
 * Holds short-lived score texts: add copies them in, age advances and drops them, and scale turns
 * an age into a size.
 */
#include "table/scene/score_texts.h"

#include <cmath>

bool ScoreTexts::add(const char* text, Qd::s32 length, Qd::u8 kind, const float position[3])
{
    if (!text || length < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(position[i]))
            return false;
    Text t;
    t.length = length < MaxLength ? length : MaxLength;
    for (Qd::s32 i = 0; i < t.length; ++i)
        t.chars[i] = text[i];
    t.kind = kind == Highlighted ? Highlighted : Plain;
    for (int i = 0; i < 3; ++i)
        t.position[i] = position[i];
    texts_.push_back(t);
    return true;
}

void ScoreTexts::age(float dt)
{
    size_t kept = 0;
    for (size_t i = 0; i < texts_.size(); ++i) {
        Text& t = texts_[i];
        // Age runs from 0 to 1, so a highlighted text lasts 2 units of dt and a plain one 1.25.
        t.age += dt * (t.kind == Highlighted ? 0.5f : 0.8f);
        if (t.age > 1.0f)
            continue;
        // Survivors move down in place, keeping their order.
        if (kept != i)
            texts_[kept] = t;
        ++kept;
    }
    texts_.resize(kept);
}

float ScoreTexts::scale(Qd::u8 kind, float a)
{
    float g = 1.0f;
    if (kind == Highlighted && a < 0.25f) {
        // The curve starts at 0 and reaches about 1 at age 0.25, meeting the constant size without
        // a jump.
        const float x = 4.0f * a;
        g = x * (x * (x * (34.27342f - 9.063612f * x) - 42.356f) + 18.146194f);
    }
    if (a > 0.83333f)
        g *= (1.0f - a) * 6.0f;
    return g;
}

Qd::s32 ScoreTexts::glyphOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return c == ',' ? 10 : -1;
}
