// Beside the profile: the presence handler through which the game announces
// what the player does (accepted and ignored here), the locale list through
// which the language code steps, and a reader of nation lists.
#pragma once
#include "engine/core/types.h"
#include "platform/process.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

class cDevezezPresenceHandler : public PlatformLib::Process {
public:
    cDevezezPresenceHandler();
    virtual void SetPresence(const char* key) {}
    Qd::s32 value = 0;
};

inline constexpr std::array<std::string_view, 41> kLocaleList = {
    "ar",    "bg-bg", "ca-es", "cs-cz", "da-dk", "de-de", "el-gr", "en-gb", "en-us", "es-es", "et-ee",
    "eu-es", "fi-fi", "fr-fr", "gl-es", "he-il", "hi-in", "hr-hr", "hu-hu", "it-it", "ja-jp", "ko-kr",
    "lt-lt", "lv-lv", "nb-no", "nl-nl", "pl-pl", "pt-br", "pt-pt", "ro-ro", "ru-ru", "sk-sk", "sl-si",
    "sr-latn-cs", "sv-se", "th-th", "tr-tr", "uk-ua", "zh-cn", "zh-hant", "zh-hk"};

// Steps code to the previous or next entry of the locale list (wrapping);
// a code not in the list stays.
void localeStep(std::string& code, bool backwards);

struct NationList {
    static constexpr Qd::s32 kNameBytes = 32;
    // Names of at most kNameBytes bytes (longer ones are cut).
    std::vector<std::string> names;
    Qd::s32 defaultIndex = -1;
};
// Fills the list from configuration text ("DefaultNation", "NationList" of
// structures with "Name"); false when the text does not parse (the list is
// then empty).
bool nationListRead(std::string_view text, NationList& list);
