/*
 * Reads trophy groups from a configuration file and brings in their textures. The config reader
 * builds group objects through the class's runtime type information: "ID" is a registered
 * property, while the texture name and the trophies arrive as unknown members and are parsed by
 * hand. readTrophyList then takes the objects over and drops those of another type or marked
 * broken. loadTrophyTextures is a second step on its result, loading pending textures in one batch
 * before acquiring them.
 */
#include "game/meta/trophy_list.h"

#include "engine/core/string.h"
#include "engine/io/config.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/texture.h"
#include "engine/render/texture_cache.h"
#include "platform/logger.h"

namespace {

// Makes an own copy, so the result does not depend on the reader's memory; null data gives an
// empty string.
std::string text(Qd::PureString s) { return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string(); }

// A text longer than max is refused, not cut, and out is then left as it was.
bool readText(const Qd::ConfigStruct& trophy, const char* key, Qd::s32 max, std::string& out)
{
    const Qd::ConfigValue* v = trophy.find(Qd::qdStringFromText(key));
    if (!v || !v->isText() || v->text().length > max)
        return false;
    out = text(v->text());
    return true;
}

// Stops at the first bad field, so after false the trophy may be half filled and has to be thrown
// away.
bool readTrophy(const Qd::ConfigStruct& s, cDevezezSocialTrophy& t)
{
    const Qd::ConfigValue* id = s.find(Qd::qdStringFromText("ID"));
    if (!id || !id->isText() || !id->text().isInt())
        return false;
    t.ID = id->text().toInt();
    return readText(s, "Name", cDevezezSocialTrophy::kMaxName, t.Name) &&
           readText(s, "Desc", cDevezezSocialTrophy::kMaxDesc, t.Desc) &&
           readText(s, "Texture", cDevezezSocialTrophy::kMaxTexture, t.Texture);
}

// "TextureName" and "Trophies" are read by the class itself.
class cDevezezSocialTrophyGroupRTIClass : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadUnknownMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override
    {
        auto* group = static_cast<cDevezezSocialTrophyGroup*>(object);
        const std::string name = text(Qd::PureString(member.name.data, member.name.length));
        // A bad texture name is reported but does not break the group, which then simply has no
        // texture from this member.
        if (name == "TextureName") {
            if (member.value.isText() && member.value.text().length <= cDevezezSocialTrophy::kMaxTexture) {
                group->TextureName = text(member.value.text());
                group->texture = std::make_unique<cGUIQDTexture>();
                group->texture->Load(member.value.text(), false);
            } else
                reader.Refuse("a texture name that is not a text of at most 64 characters", member.name);
            return;
        }
        if (name != "Trophies") {
            tClassRTI::ReadUnknownMember(object, rti, member, reader);
            return;
        }
        if (!member.value.isArray())
            return;
        // Elements that are not structures are passed over, but the first bad trophy ends the
        // reading and condemns the whole group. Trophies already added stay in it until
        // readTrophyList drops it.
        const Qd::s32 n = member.value.count();
        for (Qd::s32 i = 0; i < n; ++i) {
            const Qd::ConfigStruct* s = member.value.elements()[i].structValue();
            if (!s)
                continue;
            cDevezezSocialTrophy t;
            // The count is tested first, so a 257th structure breaks the group whatever it holds.
            if (group->trophies.size() >= size_t(cDevezezSocialTrophyGroup::kMaxTrophies) || !readTrophy(*s, t)) {
                reader.Refuse("a trophy without a whole ID, Name, Desc and Texture within their fields",
                              member.name);
                group->broken = true;
                return;
            }
            group->trophies.push_back(std::move(t));
        }
    }
};

void registerGroup(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cDevezezSocialTrophyGroup, Qd::s32>("ID", &cDevezezSocialTrophyGroup::ID));
}

// Its address is the identity of the class: both RTI getters return it and readTrophyList tests
// against it.
cDevezezSocialTrophyGroupRTIClass g_groupRti("cDevezezSocialTrophyGroup", &registerGroup,
                                             &rtiCreate<cDevezezSocialTrophyGroup>,
                                             &rtiDestroy<cDevezezSocialTrophyGroup>);

void logLine(const std::string& line)
{
    // Lines are dropped while no logger exists; this does not create one.
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "%n", line);
}

} // namespace

// Constructor and destructor are defined here because the header only declares cGUIQDTexture, and
// the owning pointer needs the full type to destroy it.
cDevezezSocialTrophyGroup::cDevezezSocialTrophyGroup() = default;
cDevezezSocialTrophyGroup::~cDevezezSocialTrophyGroup() = default;

void loadTrophyTextures(const std::vector<std::unique_ptr<cDevezezSocialTrophyGroup>>& groups)
{
    Qd::TextureCache& cache = Qd::qdTextureCache();
    cache.resizeDeviceTables();
    // Gathers the textures that have a cache slot but no engine texture yet, so those already
    // loaded are not asked for again.
    std::vector<Qd::s32> slots;
    for (const auto& g : groups)
        if (g->texture && g->texture->cacheSlot >= 0 && !g->texture->engineTexture)
            slots.push_back(g->texture->cacheSlot);
    // One failure gives one log line for the whole batch, and the acquiring below goes on
    // regardless.
    if (!slots.empty() && !cache.loadPending(slots, nullptr, true))
        logLine("Trophy list: a group texture could not be loaded");
    // A separate pass, since acquiring has to follow the batch load; it also covers textures that
    // were loaded before.
    for (const auto& g : groups)
        if (g->texture)
            g->texture->Acquire();
}

cClassRTIBase* cDevezezSocialTrophyGroup::GetStaticClassRTI() { return &g_groupRti; }
cClassRTIBase* cDevezezSocialTrophyGroup::GetClassRTI() const { return &g_groupRti; }

std::vector<std::unique_ptr<cDevezezSocialTrophyGroup>> readTrophyList(const char* path, Qd::FileSystem* files)
{
    std::vector<std::unique_ptr<cDevezezSocialTrophyGroup>> groups;
    cGUIConfigReader reader;
    reader.SetFileSystem(files);
    reader.ReadFile(Qd::qdStringFromText(path));
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        // The type is tested before the cast below, which would be wrong for an object of another
        // class.
        if (!ref.rti || !ref.rti->IsA(&g_groupRti)) {
            logLine(std::string("Trophy list: an object that is not a trophy group is left out"));
            // Objects taken from the reader are this function's to end: foreign ones through their
            // own type information, groups through the owning pointer.
            ref.Destroy();
            continue;
        }
        std::unique_ptr<cDevezezSocialTrophyGroup> g(static_cast<cDevezezSocialTrophyGroup*>(ref.object));
        if (g->broken) {
            logLine("Trophy list: group " + std::to_string(g->ID) + " is broken and left out");
            // Leaving the loop body here destroys the broken group along with its pointer.
            continue;
        }
        groups.push_back(std::move(g));
    }
    return groups;
}
