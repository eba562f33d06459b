/*
 * Fills the game configuration object from two parsed trees. The settings tree is read member by
 * member through the property table built in RegisterRTI, which either stores values directly or
 * passes text to setters that check or convert it. Preview tables come from inline values in that
 * tree and from the objects of a second tree, and both end up in one list that the configuration
 * owns and destroys. The loading function at the end parses both trees, hands them to Read and
 * then releases them.
 */
#include "engine/config_objects/game_config.h"

#include "engine/io/config.h"
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"

#include <string>

namespace {

tClassRTI g_gameConfigRti("cGameConfig", &cGameConfig::RegisterRTI, &rtiCreate<cGameConfig>, &rtiDestroy<cGameConfig>);

// "PreviewTables": inline objects of any class, owned by the configuration.
class cPreviewTablesProperty : public cRTIProperty {
public:
    cPreviewTablesProperty() : cRTIProperty("PreviewTables", 0) {}
    void Read(void* object, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        auto* config = static_cast<cGameConfig*>(object);
        const Qd::ConfigValue& v = member.value;
        // A lone value counts as a list of one: a single struct gives n = 1 and is read under the
        // scope "PreviewTables:0", while null gives no passes at all.
        Qd::s32 n = v.isNull() ? 0 : (v.isArray() ? v.count() : 1);
        for (Qd::s32 i = 0; i < n; ++i) {
            const Qd::ConfigValue& e = v.isArray() ? v.elements()[i] : v;
            if (!e.isStruct()) {
                reader.Refuse("preview table given by name: only inline tables are kept");
                continue;
            }
            // The index is the position in the source array, so a refused element leaves a gap:
            // struct, name, struct yields scopes 0 and 2. The string is a named local because the
            // PureString built from it takes only its pointer and length.
            std::string scope = "PreviewTables:" + std::to_string(i);
            cRTIObjectRef ref = reader.CreateObjectFromValue(e, Qd::PureString(scope.data(), static_cast<Qd::s32>(scope.size())));
            // A creation that yields no object is dropped here, so the list holds only references
            // with an object behind them from this path.
            if (ref.object)
                config->PreviewTables.push_back(ref);
        }
    }
};

// Whole-UTF-8 decode, cut to a number of 16-bit characters.
void setUcs2(Qd::Ucs2& target, Qd::PureString text, Qd::s32 limit, const char* what)
{
    // Decoding goes into a temporary so that invalid text leaves the target as it was. Null text
    // skips the decode and assigns the empty temporary.
    Qd::Ucs2 decoded;
    if (text.data && !Qd::Ucs2::fromUtf8(decoded, text.data, text.length)) {
        guiLog(std::string("game configuration: \"") + what + "\" is not valid UTF-8: refused");
        return;
    }
    Qd::Ucs2::assign(target, decoded.data, decoded.length > limit ? limit : decoded.length);
}

// Unlike setUcs2, text over the limit is refused whole rather than cut, and the target keeps its
// earlier value. With a limit of 16, 16 passes and 17 is refused; null text clears the target.
void setBounded(Qd::String& target, Qd::PureString text, Qd::s32 limit, const char* what)
{
    if (text.length > limit) {
        guiLog(std::string("game configuration: \"") + what + "\" longer than " + std::to_string(limit) +
               " characters: refused");
        return;
    }
    target = text.data ? Qd::String(text) : Qd::String();
}

} // namespace

cClassRTIBase* cGameConfig::GetStaticClassRTI() { return &g_gameConfigRti; }
cClassRTIBase* cGameConfig::GetClassRTI() const { return &g_gameConfigRti; }

cGameConfig::~cGameConfig() { ReleasePreviewTables(); }

void cGameConfig::RegisterRTI(tClassRTI& rti)
{
    using C = cGameConfig;
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("GameVersion", &C::GameVersion));
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("TitleName", &C::SetTitleName));
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("FacebookAppID", &C::SetFacebookAppID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("CompanyID", &C::CompanyID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("TitleID", &C::TitleID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("AgeRating", &C::AgeRating));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("USVersion", &C::USVersion));
    rti.AddProperty(new cPreviewTablesProperty());
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("BOSSCode", &C::SetBOSSCode));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("BOSSMaxFileSize", &C::BOSSMaxFileSize));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("GameID", &C::GameID));
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("AccessKey", &C::SetAccessKey));
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("ClientID", &C::SetClientID));
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("SocketStreamKey", &C::SetSocketStreamKey));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s16>("MinDisplayWidth", &C::MinDisplayWidth));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s16>("MinDisplayHeight", &C::MinDisplayHeight));
}

void cGameConfig::SetTitleName(Qd::PureString text) { setUcs2(TitleName, text, kMaxTitle, "TitleName"); }
void cGameConfig::SetAccessKey(Qd::PureString text) { setUcs2(AccessKey, text, kMaxAccessKey, "AccessKey"); }
void cGameConfig::SetFacebookAppID(Qd::PureString text) { FacebookAppID = text.toU64(); }
void cGameConfig::SetBOSSCode(Qd::PureString text) { setBounded(BOSSCode, text, kMaxBossCode, "BOSSCode"); }
void cGameConfig::SetClientID(Qd::PureString text) { setBounded(ClientID, text, kMaxClientId, "ClientID"); }
void cGameConfig::SetSocketStreamKey(Qd::PureString text)
{
    setBounded(SocketStreamKey, text, kMaxSocketStreamKey, "SocketStreamKey");
}

void cGameConfig::Read(const Qd::ConfigStruct* config, const Qd::ConfigStruct* previewTables)
{
    // The property table must exist before a reader looks up members in it; the flag keeps a
    // second Read from registering the properties again.
    if (!g_gameConfigRti.registered)
        g_gameConfigRti.Register();
    if (config) {
        cGUIConfigReader reader;
        reader.ReadTreeInto(*config, this, &g_gameConfigRti);
    }
    // Set even when both trees are null, so it says that Read has run, not that a file was found.
    loaded = 1;
    if (previewTables) {
        // A separate reader keeps the names, templates and object list of the settings read out of
        // this one. The objects are appended, so tables already listed stay.
        cGUIConfigReader reader;
        reader.ReadTree(*previewTables);
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            PreviewTables.push_back(reader.ObjectAt(i));
    }
}

void cGameConfig::ReleasePreviewTables()
{
    // The list holds plain references, so each object is destroyed explicitly before the clear.
    // The emptied list makes a repeated call, such as the destructor's, harmless.
    for (cRTIObjectRef& r : PreviewTables)
        r.Destroy();
    PreviewTables.clear();
}

cGameConfig& guiGameConfig()
{
    // Built on the first call and shared by all callers until the program exits.
    static cGameConfig config;
    return config;
}

void guiLoadGameConfig()
{
    // Before the engine start sizes the default file system's stream pool.
    auto* general = static_cast<Qd::FileSystem_General*>(Qd::qdDefaultFileSystem);
    // Slots are set only while the pool has none, so an already sized pool is left alone.
    if (general->fileStreamCount() == 0)
        general->setStreamSlots(Qd::FileStreamPoolSize);
    cGUIDefaultConfigLoader loader;
    Qd::ConfigStruct* config = loader.Load(Qd::qdStringFromText(kGameConfigFile), nullptr);
    Qd::ConfigStruct* tables = loader.Load(Qd::qdStringFromText(kPreviewTablesFile), nullptr);
    guiGameConfig().Read(config, tables);
    // Release deletes the tree, so it has to follow Read, which still walks both. A null tree is
    // skipped by Read and ignored by delete.
    loader.Release(config);
    loader.Release(tables);
}
