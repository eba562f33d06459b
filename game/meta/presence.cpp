/*
 * Steps a language code around a fixed list and reads nation names with a default index from
 * configuration text; the presence process here only passes its name to the base class. These
 * parts share no state.
 */
#include "game/meta/presence.h"

#include "engine/io/config.h"
#include "engine/io/config_parser.h"

#include <algorithm>

cDevezezPresenceHandler::cDevezezPresenceHandler() : Process("cDevezezPresenceHandler", true) {}

void localeStep(std::string& code, bool backwards)
{
    const std::size_t n = kLocaleList.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (kLocaleList[i] != code)
            continue;
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 41
        // entries, backwards from 0 gives 40, and forwards from 40 gives 0.
        code = std::string(kLocaleList[backwards ? (i + n - 1) % n : (i + 1) % n]);
        return;
    }
}

bool nationListRead(std::string_view text, NationList& list)
{
    // Cleared before parsing, so a failed read does not leave names from an earlier call.
    list.names.clear();
    list.defaultIndex = -1;
    Qd::ConfigStruct root;
    Qd::ConfigParser parser;
    if (!parser.parseText(root, text.data(), static_cast<Qd::s32>(text.size())))
        return false;
    if (root.find(Qd::qdStringFromText("DefaultNation")))
        root.getInt(Qd::qdStringFromText("DefaultNation"), list.defaultIndex);
    if (Qd::ConfigValue* nations = root.find(Qd::qdStringFromText("NationList"))) {
        // A lone structure is read as a list of one; any other kind of value gives no names.
        const Qd::s32 count = nations->isArray() ? nations->count() : (nations->isStruct() ? 1 : 0);
        for (Qd::s32 i = 0; i < count; ++i) {
            const Qd::ConfigValue& element = nations->isArray() ? nations->elements()[i] : *nations;
            Qd::ConfigStruct* nation = element.structValue();
            if (!nation)
                continue;
            // A nation without a name is left out; a name keeps 32 bytes.
            Qd::ConfigValue* name = nation->find(Qd::qdStringFromText("Name"));
            if (!name || !name->isText())
                continue;
            const Qd::PureString t = name->text();
            list.names.emplace_back(t.data, static_cast<std::size_t>(std::min(t.length, NationList::kNameBytes)));
        }
    }
    if (!list.names.empty() && list.defaultIndex == -1)
        list.defaultIndex = 0;
    return true;
}
