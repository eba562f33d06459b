/*
 * Cuts a line into tokens in two passes: the first splits at blanks, separators and quotes, and
 * the second rejoins decimal numbers that the first took apart at the dot. The tokens point into
 * the line, so they hold just as long as its bytes do.
 */
#include "logic/core/tokenizer.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == 0; }
bool isSeparator(char c) {
    switch (c) {
    case ',': case '.': case '=': case '[': case ']': case '(': case ')': case '#':
        return true;
    default:
        return false;
    }
}
bool isQuote(char c) { return c == '"' || c == '\''; }
} // namespace

bool glIsIntegerText(Qd::PureString t) {
    if (t.length <= 0)
        return false;
    Qd::s32 i = t.data[0] == '-' ? 1 : 0;
    for (; i < t.length; ++i)
        if (t.data[i] < '0' || t.data[i] > '9')
            return false;
    return true;
}

void glTokenize(Qd::PureString line, GLTokenList& tokens) {
    tokens.clear();
    const char* d = line.data;
    Qd::s32 n = line.length, i = 0;
    while (i < n) {
        Qd::s32 start = i;
        while (i < n && isBlank(d[i]))
            ++i;
        if (i >= n) {
            // Trailing blanks leave an empty token: "a.b = " has five tokens, the last an empty
            // value, while "a.b =" has four.
            if (i > start)
                tokens.append(GLToken(d + n, 0));
            break;
        }
        char c = d[i];
        if (isQuote(c)) {
            Qd::s32 s = i + 1, e = s;
            while (e < n && d[e] != c)
                ++e;
            tokens.append(GLToken(d + s, e - s));
            i = e < n ? e + 1 : n;
        } else if (isSeparator(c)) {
            tokens.append(GLToken(d + i, 1));
            ++i;
        } else {
            Qd::s32 s = i;
            // Inside a bare token a quote is an ordinary character.
            while (i < n && !isBlank(d[i]) && !isSeparator(d[i]))
                ++i;
            tokens.append(GLToken(d + s, i - s));
        }
    }

    // Number merge: "1" "." "5" -> "1.5", "2" "." -> "2.", "." "5" -> ".5".
    for (Qd::s32 k = 0; k < tokens.count(); ++k) {
        GLToken& t = tokens[k];
        if (!(t.length == 1 && t.data[0] == '.'))
            continue;
        Qd::s32 cur = k;
        if (k > 0 && glIsIntegerText(tokens[k - 1])) {
            tokens[k - 1].length += 1;
            tokens.removeAt(k);
            cur = k - 1;
        }
        if (cur + 1 < tokens.count() && glIsIntegerText(tokens[cur + 1])) {
            tokens[cur].length += tokens[cur + 1].length;
            tokens.removeAt(cur + 1);
        }
        // Continues behind the merged token, which is no longer integer text and takes no second
        // dot: "1.5.2" becomes "1.5" and ".2".
        k = cur;
    }
}
