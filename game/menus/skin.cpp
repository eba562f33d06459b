/*
 * Dresses the menu GUI in the look of the requested table. The request sits in one shared record;
 * polling it either shows at once what the handlers kept or starts a counted job that takes every
 * handler through its load steps, with the file work on a queue and the finish afterwards. The
 * texture handler blends skin textures into materials through three weighted slots, the colour
 * handler moves two colours towards the table's, and the model handler creates a holder for a
 * skinned table. Handlers must be loaded first, updated regularly and released while the GUI and
 * the texture cache still exist.
 */
#include "game/menus/skin.h"

#include "engine/material/effect_material.h"
#include "engine/scene/material_registry.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "gui/framework/resources.h"
#include "gui/framework/texture.h"

#include "game/flow/flow_loader.h"
#include "game/flow/load_list.h"
#include "engine/io/file_system.h"
#include "gui/framework/config_reader.h"
#include "gui/framework/gui_log.h"
#include "gui/framework/rti_property.h"
#include "platform/job.h"
#include "platform/job_manager.h"
#include "platform/logger.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <vector>

// guiCurrentTableId is defined with the collection grid (gui/components).
bool guiSkinRefreshRequested = false;

namespace {

tAbstractClassRTI g_changerRti("cGUISkinChangerInterface");
cRTIObjectRef createColor() { return cRTIObjectRef{new cGUISkinColorChanger(), cGUISkinColorChanger::GetStaticClassRTI()}; }
void destroyColor(cRTIObjectRef& ref)
{
    // Counted: an object nobody took is freed; a held one loses its reference.
    auto* c = static_cast<cGUISkinColorChanger*>(ref.object);
    if (c->RefCount() == 0)
        delete c;
    else
        c->ReleaseRef();
    ref.object = nullptr;
    ref.rti = nullptr;
}
tClassRTI g_colorRti("cGUISkinColorChanger", &cGUISkinColorChanger::RegisterRTI, createColor, destroyColor);

class cLoadSkinJob;

// The requested table is the one wanted, loading the one being worked on and loaded the one last
// finished. A state of 0 means idle and 1 means a job is running; the loading id stays fixed
// during a job, while the requested id may change at any time.
struct SkinRecord {
    Qd::s32 loaded = 0;
    Qd::s32 requested = 0;
    Qd::s32 loading = 0;
    Qd::s32 state = 0;
    cLoadSkinJob* job = nullptr; // counted
    std::vector<cGUISkinChangerInterface*> handlers; // counted
    PlatformLib::Event<int> changed;
};
SkinRecord& record()
{
    static SkinRecord r;
    return r;
}

// Carries one table through all handlers. It works on its own copy of the handler list and counts
// each entry, so the handlers live as long as the job does, even when the shared list is emptied
// first.
class cLoadSkinJob : public PlatformLib::Job {
public:
    cLoadSkinJob(Qd::s32 table, const std::vector<cGUISkinChangerInterface*>& list)
        : Job("cLoadSkinJob"), m_table(table), m_handlers(list)
    {
        SetPriority(5);
        for (cGUISkinChangerInterface* h : m_handlers)
            h->AddRef();
    }
    ~cLoadSkinJob() override
    {
        for (cGUISkinChangerInterface* h : m_handlers)
            h->ReleaseRef();
    }
    const char* GetDefaultQueueName() const override { return "FileIO"; }
    void OnStart() override
    {
        for (cGUISkinChangerInterface* h : m_handlers)
            h->LoadBegin(m_table, m_list, *Qd::qdDefaultFileSystem);
    }
    void Run() override
    {
        for (cGUISkinChangerInterface* h : m_handlers)
            h->LoadRun(m_list, *Qd::qdDefaultFileSystem);
        // The texture cache is not loaded here: its table may not grow
        // while the main thread uses it (the handlers read their textures
        // when the load finishes).
        m_list.load(nullptr, false);
    }
    void OnFinished() override
    {
        for (cGUISkinChangerInterface* h : m_handlers)
            h->LoadFinished(m_table);
        Qd::qdTextureCache().resizeDeviceTables();
    }

private:
    Qd::LoadList m_list;
    Qd::s32 m_table;
    std::vector<cGUISkinChangerInterface*> m_handlers;
};

bool flowLoading() { return Qd::qdFlowLoader().isLoading(); }

// Ends a load, whether a job did it or kept skins were shown. The job is let go and the record is
// idle with its new loaded id before the event is raised, so a listener that asks guiIsSkinCurrent
// or makes a new request finds a settled record.
void finishLoad()
{
    SkinRecord& r = record();
    if (r.job) {
        r.job->ReleaseRef();
        r.job = nullptr;
    }
    r.loaded = r.loading;
    r.state = 0;
    r.changed.Raise(r.loaded);
}

// Every handler shows the table from what it kept: no load.
bool handlersKeep(Qd::s32 tableId)
{
    // One handler that has to load is enough to send all of them through a job.
    for (const cGUISkinChangerInterface* h : record().handlers)
        if (!h->Keeps(tableId))
            return false;
    return true;
}

// mayKeep: a skin the handlers kept is shown at once, without a job (and
// without an allocation: the focus moving over known tables comes here).
void startLoad(bool mayKeep)
{
    SkinRecord& r = record();
    // Without handlers the request counts as finished at once; otherwise the poll would see a
    // difference between requested and loaded for ever.
    if (r.handlers.empty()) {
        finishLoad();
        return;
    }
    if (mayKeep && handlersKeep(r.loading)) {
        for (cGUISkinChangerInterface* h : r.handlers)
            h->ShowKept(r.loading);
        finishLoad();
        return;
    }
    r.job = new cLoadSkinJob(r.loading, r.handlers);
    // The record's own count, taken before the start, keeps the job readable for IsFinished until
    // finishLoad or the release of the handlers drops it.
    r.job->AddRef();
    r.state = 1;
    r.job->Start("FileIO");
}

} // namespace

cClassRTIBase* cGUISkinChangerInterface::GetStaticClassRTI() { return &g_changerRti; }
cClassRTIBase* cGUISkinChangerInterface::GetClassRTI() const { return &g_changerRti; }
cClassRTIBase* cGUISkinColorChanger::GetStaticClassRTI() { return &g_colorRti; }
cClassRTIBase* cGUISkinColorChanger::GetClassRTI() const { return &g_colorRti; }

void cGUISkinColorChanger::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(&g_changerRti);
    using C = cGUISkinColorChanger;
    rti.AddProperty(new tManualRTIProperty<C, Qd::s32>("DefaultColor1", &C::SetDefaultColor1));
    rti.AddProperty(new tManualRTIProperty<C, Qd::s32>("DefaultColor2", &C::SetDefaultColor2));
}

// Splits a 0xRRGGBB value into three floats from 0 to 1; the top byte is ignored. For example
// 0xFF8000 gives 1.0, 128 / 255 = about 0.502, and 0.0. The cast to unsigned keeps the shifts free
// of sign bits.
void cGUISkinColorChanger::FromRgb(Qd::s32 rgb, float* out)
{
    const Qd::u32 v = static_cast<Qd::u32>(rgb);
    out[0] = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(v & 0xFF) / 255.0f;
}

// ---- The model changer.

namespace {
tAbstractClassRTI g_holderRti("cGUISkinModelHolder");
cRTIObjectRef createModelChanger()
{
    return cRTIObjectRef{new cGUISkinModelChanger(), cGUISkinModelChanger::GetStaticClassRTI()};
}
void destroyModelChanger(cRTIObjectRef& ref)
{
    auto* c = static_cast<cGUISkinModelChanger*>(ref.object);
    if (c->RefCount() == 0)
        delete c;
    else
        c->ReleaseRef();
    ref.object = nullptr;
}
tClassRTI g_modelRti("cGUISkinModelChanger", &cGUISkinModelChanger::RegisterRTI, createModelChanger,
                     destroyModelChanger);
} // namespace

cClassRTIBase* cGUISkinModelHolder::GetStaticClassRTI() { return &g_holderRti; }
cClassRTIBase* cGUISkinModelHolder::GetClassRTI() const { return &g_holderRti; }
cClassRTIBase* cGUISkinModelChanger::GetStaticClassRTI() { return &g_modelRti; }
cClassRTIBase* cGUISkinModelChanger::GetClassRTI() const { return &g_modelRti; }

void cGUISkinModelChanger::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cGUISkinChangerInterface::GetStaticClassRTI());
    rti.AddProperty(new tManualRTIProperty<cGUISkinModelChanger, Qd::PureString>(
        "Holder", &cGUISkinModelChanger::SetHolderClass));
}

cGUISkinModelChanger::~cGUISkinModelChanger() { ReleaseHolder(); }

// Accepts only a registered, concrete class derived from the holder base, which is what makes the
// later Create and static_cast in LoadBegin valid. Any other name leaves holderClass null, and the
// changer then loads no models.
void cGUISkinModelChanger::SetHolderClass(Qd::PureString name)
{
    cClassRTIBase* rti = cClassRTIBase::FindClass(name);
    holderClass = rti && !dynamic_cast<tAbstractClassRTI*>(rti) && rti->IsA(&g_holderRti) ? rti : nullptr;
    if (!holderClass)
        guiLog("GUI skins: no skin holder class " + std::string(name.data, static_cast<size_t>(name.length)));
}

void cGUISkinModelChanger::ReleaseHolder()
{
    if (holder)
        holder->ReleaseRef();
    holder = nullptr;
}

void cGUISkinModelChanger::LoadBegin(Qd::s32 tableId, Qd::LoadList& list, Qd::FileSystem& files)
{
    // The former table's holder goes first, so a table without a skin, or a failed creation,
    // leaves no holder and the later steps do nothing.
    ReleaseHolder();
    if (tableId == -1 || !holderClass)
        return;
    // The lookup hands back a counted reference; it is needed just for the skin path and is
    // released before the holder is made.
    cTableInfoBase* t = tableCatalogFindById(tableId);
    const bool skinned = t && !t->GetSkinPath().empty();
    if (t)
        tableInfoRelease(t);
    if (!skinned)
        return;
    cRTIObjectRef made = holderClass->Create();
    if (made.IsNull())
        return;
    holder = static_cast<cGUISkinModelHolder*>(made.object);
    // This count belongs to the changer and is dropped by ReleaseHolder, at the next load or in
    // the destructor.
    holder->AddRef();
    holder->LoadBegin(tableId, list, files);
}

void cGUISkinModelChanger::LoadRun(Qd::LoadList& list, Qd::FileSystem& files)
{
    if (holder)
        holder->LoadRun(list, files);
}

void cGUISkinModelChanger::LoadFinished(Qd::s32 tableId)
{
    if (holder)
        holder->LoadFinished(tableId);
}

void cGUISkinModelChanger::SelectTable(Qd::s32 tableId)
{
    if (holder)
        holder->SelectTable(tableId);
}


// ---- The texture changer.

namespace {
cRTIObjectRef createTextureChanger()
{
    return cRTIObjectRef{new cGUISkinTextureChanger(), cGUISkinTextureChanger::GetStaticClassRTI()};
}
void destroyTextureChanger(cRTIObjectRef& ref)
{
    auto* c = static_cast<cGUISkinTextureChanger*>(ref.object);
    if (c->RefCount() == 0)
        delete c;
    else
        c->ReleaseRef();
    ref.object = nullptr;
}
tClassRTI g_textureRti("cGUISkinTextureChanger", &cGUISkinTextureChanger::RegisterRTI, createTextureChanger,
                       destroyTextureChanger);

// The name after the last '/', then the last '\', then the last '|'.
std::string baseName(std::string name)
{
    // The separators are cut one after another, each on what the former left: "a/b|c.qdt" becomes
    // "b|c.qdt" and then "c.qdt". A name without separators stays whole.
    for (char sep : {'/', '\\', '|'}) {
        const size_t at = name.rfind(sep);
        if (at != std::string::npos)
            name.erase(0, at + 1);
    }
    return name;
}

std::string textureName(Qd::Texture* t)
{
    if (!t)
        return std::string();
    Qd::TextureCache& cache = Qd::qdTextureCache();
    const Qd::String n = cache.nameAt(cache.findByTexture(t));
    return std::string(n.data ? n.data : "", static_cast<size_t>(n.length));
}

// The one ordering for skin names. Sorting the files, sorting byBase and the binary search must
// all use it, or the search would miss entries that are there.
bool skinOrder(const std::string& a, const std::string& b)
{
    return Qd::qdStringCompare(Qd::PureString(a.data(), static_cast<Qd::s32>(a.size())),
                               Qd::PureString(b.data(), static_cast<Qd::s32>(b.size()))) < 0;
}

// Longer skin paths are refused (the record holds 1024 characters).
constexpr size_t kMaxSkinPath = 1024;
// The textures one skin may bring.
constexpr size_t kMaxSkinTextures = 256;
} // namespace

// One skinnable material and its three texture slots. Slot 0 holds the material's own texture,
// slots 1 and 2 take skin textures in turn. The target is the slot that fades in, and done has one
// bit per slot, so 7 means that all three weights have arrived.
struct cGUISkinTextureChanger::Entry {
    Qd::EffectMaterial* material = nullptr; // counted
    cGUIQDTexture slot[3];
    std::string ownBase; // the base name of the material's own texture
    Qd::u8 target = 0;
    Qd::u8 done = 0;
};

namespace {
// The memory a texture takes: its chain (on the device when its pixels
// were let go of after the upload).
Qd::s64 textureBytes(const Qd::Texture* t)
{
    if (!t)
        return 0;
    // Negative sizes count as 0, so that one texture cannot lower the total that Trim compares
    // with the memory limit.
    if (const auto* plane = dynamic_cast<const Qd::PlaneTexture*>(t))
        return std::max<Qd::s64>(plane->dataSize(), 0);
    return std::max<Qd::s64>(t->pixelBytes(), 0);
}

// The table's skin folder as the catalogue names it now ("" when none, or
// too long to read).
const std::string& skinPathOf(Qd::s32 tableId)
{
    static const std::string none;
    const Qd::s32 index = tableListIndexOf(tableId);
    if (index < 0)
        return none;
    // The result refers to the catalogue's own string, so use it before the catalogue can change.
    // Callers treat an empty path as a table without a skin.
    const std::string& path = installedTables[static_cast<size_t>(index)].skinPath;
    return path.size() <= kMaxSkinPath ? path : none;
}
} // namespace

cClassRTIBase* cGUISkinTextureChanger::GetStaticClassRTI() { return &g_textureRti; }
cClassRTIBase* cGUISkinTextureChanger::GetClassRTI() const { return &g_textureRti; }

void cGUISkinTextureChanger::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(&g_changerRti);
    using C = cGUISkinTextureChanger;
    rti.AddProperty(new tSimpleRTIProperty<C, int>("FirstTexture", &C::firstTexture));
    rti.AddProperty(new tSimpleRTIProperty<C, int>("SecondTexture", &C::secondTexture));
    rti.AddProperty(new tSimpleRTIProperty<C, int>("ThirdTexture", &C::thirdTexture));
    rti.AddProperty(new tSimpleRTIProperty<C, int>("FirstTextureW", &C::firstTextureW));
}

// Room for the kept skins and the one a load adds before the trim.
cGUISkinTextureChanger::cGUISkinTextureChanger() { kept.reserve(kKeptSkins + 1); }

cGUISkinTextureChanger::~cGUISkinTextureChanger() { DropTextures(); }

void cGUISkinTextureChanger::DeleteSkin(Skin* s)
{
    for (cGUIQDTexture* t : s->textures)
        delete t;
    delete s;
}

// Puts the materials back to their own look and frees every skin. It can run twice, first from
// guiReleaseSkinHandlers and again from the destructor; the second time the lists are empty.
void cGUISkinTextureChanger::DropTextures()
{
    // The materials may outlive the handlers (and the GUI): they show their
    // own texture again and hold no skin texture, so the skin textures go
    // with the handlers, out of the texture cache, while it is there.
    for (Entry* e : entries) {
        Qd::EffectMaterial& m = *e->material;
        Qd::Texture* own = e->slot[0].engineTexture;
        m.setTextureParameter(secondTexture, own);
        m.setTextureParameter(thirdTexture, own);
        m.setFloat(firstTextureW, 1.0f);
        m.setFloat(firstTextureW + 1, 0.0f);
        m.setFloat(firstTextureW + 2, 0.0f);
    }
    // Passing false keeps the own textures just set above; true would replace them with null.
    ClearEntries(false);
    // A job may still hold this handler. From here on Apply, LoadRun, LoadFinished and ShowKept
    // change nothing on show, and Keeps answers true so that this handler asks for no load.
    released = true;
    for (Skin* k : kept)
        DeleteSkin(k);
    kept.clear();
    shown = nullptr;
    fading = false;
}

Qd::s64 cGUISkinTextureChanger::KeptBytes() const
{
    Qd::s64 bytes = 0;
    for (const Skin* k : kept)
        bytes += k->bytes;
    return bytes;
}

const cGUISkinTextureChanger::Skin* cGUISkinTextureChanger::KeptSkin(Qd::s32 tableId) const
{
    for (const Skin* k : kept)
        if (k->tableId == tableId)
            return k;
    return nullptr;
}

Qd::s32 cGUISkinTextureChanger::TextureParameter(int slot) const
{
    return slot == 0 ? firstTexture : slot == 1 ? secondTexture : thirdTexture;
}

Qd::EffectMaterial* cGUISkinTextureChanger::MaterialOf(const Entry& e) const { return e.material; }
int cGUISkinTextureChanger::TargetOf(const Entry& e) const { return e.target; }

// Reads the weight back from the material, which is the only place it is stored. The three weights
// lie in consecutive parameters from firstTextureW on; an index outside the material's parameters
// gives 0.
float cGUISkinTextureChanger::Weight(const Entry& e, int slot) const
{
    const Qd::s32 w = firstTextureW + slot;
    return w >= 0 && static_cast<size_t>(w) < e.material->parameters.size()
               ? e.material->parameters[static_cast<size_t>(w)].valueFloat(0)
               : 0.0f;
}

// Decides whether a material can blend skins: every configured parameter index must exist, the
// third weight must be named exactly "tw3", and the first texture must be set, as it is the one
// shown without a skin. The later direct indexing in Apply and AssignSkinTextures relies on these
// range checks.
bool cGUISkinTextureChanger::IsSkinnable(const Qd::EffectMaterial& m) const
{
    const auto inRange = [&](Qd::s32 i) { return i >= 0 && static_cast<size_t>(i) < m.parameters.size(); };
    if (m.parameters.size() <= 7 || !inRange(firstTextureW) || !inRange(firstTextureW + 2) ||
        !inRange(firstTexture) || !inRange(secondTexture) || !inRange(thirdTexture))
        return false;
    const Qd::PureString tw3 = m.parameters[static_cast<size_t>(firstTextureW + 2)].name.getPureString();
    // The length is compared first because the name is handled as data plus length; memcmp then
    // reads exactly three bytes.
    return tw3.length == 3 && std::memcmp(tw3.data, "tw3", 3) == 0 &&
           m.parameters[static_cast<size_t>(firstTexture)].texture != nullptr;
}

// Lets go of the slot handles and of the material references. With clear set, the second and third
// texture parameters become null before the handles are released, so the material does not go on
// pointing at textures this handler no longer holds.
void cGUISkinTextureChanger::ClearEntries(bool clear)
{
    for (Entry* e : entries) {
        if (clear) {
            e->material->setTextureParameter(secondTexture, nullptr);
            e->material->setTextureParameter(thirdTexture, nullptr);
        }
        for (cGUIQDTexture& t : e->slot)
            t.Release();
        e->material->release();
        delete e;
    }
    entries.clear();
}

// Rebuilds the entries from all registered materials. Each one starts with its own texture in all
// three slots and the weights 1, 0, 0, so nothing changes on screen until AssignSkinTextures picks
// a new target and the fade starts from there.
void cGUISkinTextureChanger::Apply(bool clear)
{
    ClearEntries(clear);
    if (released)
        return;
    Qd::MaterialRegistry& registry = Qd::MaterialRegistry::global();
    for (Qd::s32 i = 0; i < registry.slotCount(); ++i) {
        auto* m = dynamic_cast<Qd::EffectMaterial*>(registry.materialAt(i));
        if (!m || !IsSkinnable(*m))
            continue;
        Qd::Texture* own = m->parameters[static_cast<size_t>(firstTexture)].texture;
        m->setTextureParameter(secondTexture, own);
        m->setTextureParameter(thirdTexture, own);
        m->setFloat(firstTextureW, 1.0f);
        m->setFloat(firstTextureW + 1, 0.0f);
        m->setFloat(firstTextureW + 2, 0.0f);
        auto* e = new Entry();
        // The entry keeps the material alive until ClearEntries releases it, even if its model
        // goes earlier.
        m->addReference();
        e->material = m;
        e->slot[0].SetEngineTexture(own);
        // Skin textures are matched by this base name, so the folder of the original does not
        // matter. It is stored once here, so that changing skins builds no strings.
        e->ownBase = baseName(textureName(own));
        entries.push_back(e);
    }
    AssignSkinTextures();
}

// Allocates nothing: the focus moving over kept skins comes here each step.
void cGUISkinTextureChanger::AssignSkinTextures()
{
    using Named = std::pair<std::string, Qd::Texture*>;
    const auto byName = [](const Named& a, const std::string& b) { return skinOrder(a.first, b); };
    for (Entry* e : entries) {
        // Target 0 is the material's own texture, so a material for which the skin brings nothing,
        // or no skin at all, fades back to its original. Clearing done makes Update run the
        // weights again.
        e->target = 0;
        e->done = 0;
        if (!shown || shown->byBase.empty())
            continue;
        Qd::EffectMaterial& m = *e->material;
        if (!m.parameters[static_cast<size_t>(firstTexture)].texture)
            continue;
        // The lower bound is the first name not before ownBase; the second comparison rejects it
        // when it is a later name and not an equal one.
        const auto at = std::lower_bound(shown->byBase.begin(), shown->byBase.end(), e->ownBase, byName);
        if (at == shown->byBase.end() || skinOrder(e->ownBase, at->first))
            continue;
        Qd::Texture* skin = at->second;
        int shownIn = -1;
        // When a slot has the texture already, for instance when the focus returns to a table in
        // the middle of a fade, that slot becomes the target again and goes on from its present
        // weight instead of starting from 0.
        for (int s = 0; s < 3 && shownIn < 0; ++s)
            if (m.parameters[static_cast<size_t>(TextureParameter(s))].texture == skin)
                shownIn = s;
        if (shownIn >= 0) {
            e->target = static_cast<Qd::u8>(shownIn);
            continue;
        }
        // Into the slot that shows less.
        const int slot = Weight(*e, 1) > Weight(*e, 2) ? 2 : 1;
        m.setTextureParameter(TextureParameter(slot), skin);
        // The weight is set to 0 together with the texture, so the new one fades in instead of
        // appearing at once with the old slot's share.
        m.setFloat(firstTextureW + slot, 0.0f);
        e->slot[slot].Release();
        e->slot[slot].SetEngineTexture(skin);
        e->target = static_cast<Qd::u8>(slot);
    }
    fading = true;
}

// Moves every weight by a fixed step per call, whatever the time passed: the target slot up to 1,
// the others down to 0. Once all fades have ended it returns at once until AssignSkinTextures sets
// fading again.
void cGUISkinTextureChanger::Update(float)
{
    if (!fading)
        return;
    // Assumed finished until an entry below still has a weight on its way.
    fading = false;
    const bool settled = guiIsSkinCurrent();
    for (Entry* e : entries) {
        if (e->done == 7)
            continue;
        Qd::EffectMaterial& m = *e->material;
        for (int s = 0; s < 3; ++s) {
            const float w = Weight(*e, s);
            float next;
            if (s == e->target) {
                next = w + kFadeStep;
                // The bit is set only when the step goes past the end. If the step were 0.25, a
                // weight of 0.75 would first become exactly 1.0 and be marked done one update
                // later.
                if (next > 1.0f) {
                    next = 1.0f;
                    e->done |= static_cast<Qd::u8>(1 << s);
                }
            } else {
                next = w - kFadeStep;
                if (next < 0.0f) {
                    next = 0.0f;
                    e->done |= static_cast<Qd::u8>(1 << s);
                }
            }
            m.setFloat(firstTextureW + s, next);
        }
        if (e->done != 7) {
            fading = true;
            continue;
        }
        // Hidden slots show the material's own texture again.
        for (int s = 1; s < 3; ++s) {
            if (s == e->target)
                continue;
            m.setTextureParameter(TextureParameter(s), e->slot[0].engineTexture);
            m.setFloat(firstTextureW + s, 0.0f);
            // While another skin is still wanted or loading, the hidden slots keep their handles;
            // ReleaseHiddenSlots drops them at the next load or change of skin.
            if (settled)
                e->slot[s].Release();
        }
    }
    // The cache is not purged when the fades end: its purge frees textures
    // that GUI texture handles still show without a count of their own.
}

// Only entries whose fade has ended are touched, since their hidden slots already show the
// material's own texture again. In an unfinished fade the slot is still partly visible and keeps
// its handle.
void cGUISkinTextureChanger::ReleaseHiddenSlots()
{
    for (Entry* e : entries) {
        if (e->done != 7)
            continue;
        for (int s = 1; s < 3; ++s)
            if (s != e->target)
                e->slot[s].Release();
    }
}

// True when ShowKept can do the whole job. That includes a table without a skin folder, for which
// showing the materials' own textures needs no files. A kept skin must be fresh and come from the
// path the catalogue names now, so a moved skin folder leads to a new load.
bool cGUISkinTextureChanger::Keeps(Qd::s32 tableId) const
{
    if (released)
        return true;
    const std::string& path = skinPathOf(tableId);
    if (path.empty())
        return true;
    for (const Skin* k : kept)
        if (k->tableId == tableId && !k->stale && k->path == path)
            return true;
    return false;
}

void cGUISkinTextureChanger::ShowKept(Qd::s32 tableId)
{
    if (released)
        return;
    ReleaseHiddenSlots();
    const std::string& path = skinPathOf(tableId);
    // Stays null for a table without a skin; AssignSkinTextures then sends every material back to
    // its own texture.
    shown = nullptr;
    for (Skin* k : kept)
        if (!path.empty() && k->tableId == tableId && !k->stale && k->path == path)
            shown = k;
    // The clock grows by one with each showing, and Trim drops the lowest number first.
    if (shown)
        shown->used = ++useClock;
    AssignSkinTextures();
}

void cGUISkinTextureChanger::Forget()
{
    for (size_t i = 0; i < kept.size();) {
        // The shown skin cannot go while it is on display. Marked stale, it is no longer accepted
        // by Keeps or ShowKept, and the next LoadFinished removes it.
        if (kept[i] == shown) {
            shown->stale = true;
            ++i;
            continue;
        }
        DeleteSkin(kept[i]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Out go stale skins, then the least recently shown, until the count and
// the memory are within bounds; the shown skin stays.
void cGUISkinTextureChanger::Trim()
{
    for (;;) {
        // Measured again after each removal. A stale skin goes even within the bounds, a fresh one
        // only while the count or the memory is over. The shown skin is skipped, so the memory may
        // stay above the limit when it alone is too large.
        const bool over = kept.size() > kKeptSkins || KeptBytes() > keptBytesLimit;
        Skin* out = nullptr;
        for (Skin* k : kept) {
            if (k == shown || (!over && !k->stale))
                continue;
            // Stale comes before fresh, then the lowest use number. With a stale skin used at 9
            // and fresh ones at 2 and 5, the order is 9, 2, 5, the last two only as long as a
            // bound is exceeded.
            if (!out || (k->stale && !out->stale) || (k->stale == out->stale && k->used < out->used))
                out = k;
        }
        if (!out)
            return;
        kept.erase(std::find(kept.begin(), kept.end(), out));
        DeleteSkin(out);
    }
}

void cGUISkinTextureChanger::LoadBegin(Qd::s32 tableId, Qd::LoadList&, Qd::FileSystem&)
{
    // Table and path are copied into the handler, so LoadRun works from this copy and does not
    // read the catalogue. An unknown table or an overlong path leaves the path empty, which loads
    // as no skin.
    loadingTable = tableId;
    skinPath.clear();
    const Qd::s32 index = tableListIndexOf(tableId);
    if (index >= 0) {
        const std::string& path = installedTables[static_cast<size_t>(index)].skinPath;
        if (path.size() <= kMaxSkinPath)
            skinPath = path;
        else
            guiLog("GUI skins: a skin path longer than 1024 characters is not read");
    }
    ReleaseHiddenSlots();
}

// Only lists the folder and collects file names; reading the textures is left to LoadFinished. A
// folder that cannot be listed gives no names, and the table then gets a skin without textures.
void cGUISkinTextureChanger::LoadRun(Qd::LoadList&, Qd::FileSystem& files)
{
    pendingNames.clear();
    if (skinPath.empty() || released)
        return;
    Qd::DynamicArray<Qd::String> list;
    if (files.listDirectory(Qd::PureString(skinPath.data(), static_cast<Qd::s32>(skinPath.size())), list, 1) != 0)
        return;
    std::vector<std::string> names;
    for (const Qd::String& n : list)
        names.emplace_back(n.data ? n.data : "", static_cast<size_t>(n.length));
    // Sorted before the limit is applied, so which 256 textures are taken does not depend on the
    // order in which the file system lists them.
    std::sort(names.begin(), names.end(), skinOrder);
    for (std::string name : names) {
        // Names of fewer than four characters are skipped before the subtraction, which would
        // otherwise wrap around. The ending has to match ".qdt" in lower case.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".qdt") != 0)
            continue;
        if (!name.empty() && name[0] == '\\')
            name.erase(0, 1);
        if (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        if (pendingNames.size() >= kMaxSkinTextures)
            break;
        // Joined without adding a separator, and a leading one was removed from the name: the skin
        // path has to end with its own, as in "skins/a/" + "b.qdt".
        pendingNames.push_back(skinPath + name);
    }
}

void cGUISkinTextureChanger::LoadFinished(Qd::s32)
{
    // A load that ended after the handlers went reads nothing: the GUI and
    // the texture cache may be gone.
    if (released) {
        pendingNames.clear();
        return;
    }
    Skin* loaded = nullptr;
    if (!skinPath.empty()) {
        // The files are read here, on the main thread: the texture cache's
        // table may not grow while the main thread uses it. A texture a
        // kept skin holds already is taken, not read again (a second copy
        // would fade in over the first).
        loaded = new Skin();
        loaded->tableId = loadingTable;
        loaded->path = skinPath;
        loaded->files.swap(pendingNames);
        for (const std::string& name : loaded->files) {
            auto* t = new cGUIQDTexture();
            Qd::Texture* have = nullptr;
            // This search runs before the table's earlier copy is dropped below, so reloading a
            // table can take over the textures of that copy as well.
            for (const Skin* k : kept)
                for (size_t i = 0; i < k->files.size() && !have; ++i)
                    if (k->files[i] == name && k->textures[i]->engineTexture)
                        have = k->textures[i]->engineTexture;
            if (have)
                t->SetEngineTexture(have);
            else
                t->Load(Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())), true);
            // One handle is added per file, even if its texture could not be loaded, so that
            // textures[i] belongs to files[i]; the search above depends on it.
            loaded->textures.push_back(t);
        }
        Qd::qdTextureCache().resizeDeviceTables();
        for (cGUIQDTexture* t : loaded->textures) {
            t->Acquire();
            if (t->engineTexture) {
                loaded->bytes += textureBytes(t->engineTexture);
                loaded->byBase.emplace_back(baseName(textureName(t->engineTexture)), t->engineTexture);
            }
        }
        // Sorted for the binary search in AssignSkinTextures. The sort is stable and the search
        // finds the first match, so of two files with the same base name the earlier one in the
        // file list is used.
        std::stable_sort(loaded->byBase.begin(), loaded->byBase.end(),
                         [](const std::pair<std::string, Qd::Texture*>& a,
                            const std::pair<std::string, Qd::Texture*>& b) { return skinOrder(a.first, b.first); });
    }
    pendingNames.clear();
    // The table's earlier copy goes (the folder may have changed since).
    for (size_t i = 0; i < kept.size();) {
        if (kept[i]->tableId != loadingTable) {
            ++i;
            continue;
        }
        // The pointer is cleared before the skin is deleted, because the stale check below and
        // Trim both read it.
        if (kept[i] == shown)
            shown = nullptr;
        DeleteSkin(kept[i]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (shown && shown->stale) {
        kept.erase(std::find(kept.begin(), kept.end(), shown));
        DeleteSkin(shown);
    }
    shown = loaded;
    if (loaded) {
        loaded->used = ++useClock;
        kept.push_back(loaded);
    }
    // Runs after the new skin has been made the shown one, so it cannot be thrown out by its own
    // arrival. Assigning comes last and works on the final selection.
    Trim();
    ReleaseHiddenSlots();
    AssignSkinTextures();
}

// ---- The colour changer's materials.

cGUISkinColorChanger::~cGUISkinColorChanger() { ReleaseMaterials(); }

void cGUISkinColorChanger::ReleaseMaterials()
{
    for (ColourMaterial& m : materials)
        m.material->release();
    materials.clear();
}

// Collects the materials that have at least one of the two skin colours, each with a reference
// held until the next Apply or the destructor. The material named "gui_table_icon_back" is left
// out, so its colours are not changed here.
void cGUISkinColorChanger::Apply(bool)
{
    ReleaseMaterials();
    Qd::MaterialRegistry& registry = Qd::MaterialRegistry::global();
    for (Qd::s32 i = 0; i < registry.slotCount(); ++i) {
        auto* m = dynamic_cast<Qd::EffectMaterial*>(registry.materialAt(i));
        if (!m)
            continue;
        const Qd::PureString name = m->getName();
        if (name.length == 19 && std::memcmp(name.data, "gui_table_icon_back", 19) == 0)
            continue;
        const Qd::s32 c1 = m->findParameter(Qd::qdStringFromText("skinColor1"));
        const Qd::s32 c2 = m->findParameter(Qd::qdStringFromText("skinColor2"));
        if (c1 < 0 && c2 < 0)
            continue;
        m->addReference();
        materials.push_back(ColourMaterial{m, c1, c2});
    }
}

// Starts at the default colours with target and current equal, so there is no fade before the
// first table is chosen.
void cGUISkinColorChanger::Init()
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            current[c][i] = target[c][i] = defaultColor[c][i];
}

void cGUISkinColorChanger::SetTargets(Qd::s32 tableId)
{
    // A counted reference: let go of once the colours are copied.
    cTableInfoBase* t = tableId >= 0 ? tableCatalogFindById(tableId) : nullptr;
    const float* colours[2] = {t ? t->GetSkinColor1() : nullptr, t ? t->GetSkinColor2() : nullptr};
    // Each colour falls back to its default separately: with a negative id or an unknown table
    // both do, and a table that has only one colour keeps that one.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            target[c][i] = colours[c] ? colours[c][i] : defaultColor[c][i];
    tableInfoRelease(t);
}

void cGUISkinColorChanger::Update(float dt)
{
    for (int c = 0; c < 2; ++c) {
        float d = 0.0f;
        for (int i = 0; i < 3; ++i)
            d = std::max(d, std::fabs(target[c][i] - current[c][i]));
        // A largest difference below 0.001 counts as arrived. This also keeps the division by d
        // below away from zero.
        if (d < 0.001f)
            continue;
        // Every channel arrives together.
        for (int i = 0; i < 3; ++i) {
            const float diff = target[c][i] - current[c][i];
            // The channel with the largest difference moves by dt and the others in proportion.
            // With differences of 0.5, 0.25 and 0 and a dt of 0.1, the steps are 0.1, 0.05 and 0,
            // and all arrive after 0.5 s. The next line stops at the target instead of stepping
            // past it.
            const float step = dt * (diff / d);
            current[c][i] = std::fabs(step) >= std::fabs(diff) ? target[c][i] : current[c][i] + step;
        }
    }
    // Written every update, changing or not.
    for (ColourMaterial& m : materials) {
        // A material may have only one of the colours; the index of the other is negative.
        if (m.colour1 >= 0)
            m.material->setPoint3(m.colour1, current[0]);
        if (m.colour2 >= 0)
            m.material->setPoint3(m.colour2, current[1]);
    }
}

// Reads the handler list from a file and appends its handlers to the record; returns 1 when there
// is no file system or no such file, otherwise 0. Objects of other classes are refused and
// destroyed, and the refusals are logged at the end if a logger exists.
Qd::s32 guiLoadSkinHandlers(Qd::PureString path)
{
    SkinRecord& r = record();
    r.state = 0;
    // Table 0 counts as loaded and requested alike, so polling starts nothing until another id is
    // asked for.
    r.loaded = r.requested = r.loading = 0;
    if (!Qd::qdDefaultFileSystem || !Qd::qdDefaultFileSystem->exists(path))
        return 1;
    cGUIConfigReader reader;
    reader.ReadFile(path);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(&g_changerRti)) {
            reader.Refuse("a skin handler list holds skin handlers only");
            ref.Destroy();
            continue;
        }
        // The reader's reference becomes the list's.
        auto* h = static_cast<cGUISkinChangerInterface*>(ref.object);
        h->AddRef();
        r.handlers.push_back(h);
        h->Init();
    }
    // The materials of models loaded from now on may be skinnable.
    cGUIResourceSet::modelsLoadedHook = &guiApplySkins;
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        for (const std::string& refusal : reader.Refusals())
            PlatformLib::LogLine(*log, "Skin handlers: %n", refusal.c_str());
    return 0;
}

void guiReleaseSkinHandlers()
{
    // Unhooked first, so that models loaded from now on no longer call guiApplySkins.
    cGUIResourceSet::modelsLoadedHook = nullptr;
    // A running load holds the handlers: it ends here (bounded), so that
    // they and their textures go now, before the GUI and the texture cache.
    SkinRecord& r = record();
    if (r.job) {
        // At most 1000 rounds of 2 ms sleep, so about two seconds plus the time of the updates.
        // The job manager is updated here because the caller is blocked in this loop meanwhile.
        for (int i = 0; i < 1000 && !r.job->IsFinished(); ++i) {
            PlatformLib::JobManager::Instance()->Update(0.0);
            if (!r.job->IsFinished())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!r.job->IsFinished())
            guiLog("GUI skins: a skin load did not end before the handlers went");
        r.job->ReleaseRef();
        r.job = nullptr;
        r.state = 0;
    }
    for (cGUISkinChangerInterface* h : record().handlers) {
        // A job the queue still holds may outlive the list: the textures go
        // now, while the cache they belong to is there.
        if (auto* t = dynamic_cast<cGUISkinTextureChanger*>(h))
            t->DropTextures();
        h->ReleaseRef();
    }
    record().handlers.clear();
}

void guiUpdateSkinHandlers(float dt)
{
    // Polled first, so a load that has just ended is closed before the handlers update, and the
    // texture handler sees the new state when it decides whether to release hidden slots.
    guiPollSkinLoad();
    for (cGUISkinChangerInterface* h : record().handlers)
        h->Update(dt);
}

void guiApplySkins()
{
    for (cGUISkinChangerInterface* h : record().handlers)
        h->Apply(true);
}

// Asks for a table and insists on fresh data, unlike guiSetSkinTable, which is content with a kept
// skin. Every handler forgets what it kept and learns the table before the record is changed.
void guiSelectSkin(Qd::s32 tableId)
{
    SkinRecord& r = record();
    // A selection chooses again (the catalogue changed, a refresh): what
    // the handlers kept may be out of date.
    for (cGUISkinChangerInterface* h : r.handlers) {
        h->Forget();
        h->SelectTable(tableId);
    }
    r.requested = tableId;
    // No real table is loaded under -1, so choosing the table already shown still differs from the
    // loaded id and is read again. Choosing -1 itself makes both equal and starts no load.
    r.loaded = -1;
    switch (r.state) {
    case 0:
        // During a flow load the request just stays in the record, and a later poll starts it.
        if (tableId == -1 || flowLoading())
            return;
        r.loading = r.requested;
        startLoad(false);
        guiPollSkinLoad();
        return;
    case 1:
        // A running job is never cancelled: the request waits for it.
        if (r.job && r.job->IsFinished())
            finishLoad();
        return;
    default:
        r.state = 0;
        return;
    }
}

// Only notes the wish; the next poll acts on it. When the focus passes over several tables between
// two polls, only the last one is loaded.
void guiSetSkinTable(Qd::s32 tableId) { record().requested = tableId; }

void guiPollSkinLoad()
{
    SkinRecord& r = record();
    // Kept skins finish inside startLoad and leave the state at 0, so the loop checks again
    // whether a listener of the change event has asked for another table. It ends when loaded and
    // requested agree, a flow load runs, or a job has set the state to 1.
    while (r.state == 0) {
        if (r.requested == r.loaded || flowLoading())
            return;
        r.loading = r.requested;
        startLoad(true);
    }
    if (r.state == 1) {
        // After this the state is 0, and a request that came in during the job is started by the
        // next poll.
        if (r.job && r.job->IsFinished())
            finishLoad();
    } else if (r.state == 2) {
        r.state = 0;
    }
}

bool guiIsSkinCurrent() { return record().state == 0 && record().loaded == record().requested; }

// False as soon as the job itself has finished, although the state stays at 1 until a poll or a
// selection closes the load; use guiIsSkinCurrent to learn whether the wanted skin is in place.
bool guiSkinLoadBusy()
{
    const SkinRecord& r = record();
    return r.state == 1 && r.job && !r.job->IsFinished();
}

PlatformLib::Event<int>& guiSkinChangedEvent() { return record().changed; }

GuiSkinState guiSkinState()
{
    const SkinRecord& r = record();
    return GuiSkinState{r.loaded, r.requested, r.loading, r.state, static_cast<Qd::s32>(r.handlers.size())};
}

Qd::s32 guiRequestedSkinTable() { return record().requested; }
