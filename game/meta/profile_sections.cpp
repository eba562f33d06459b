/*
 * Turns each settings group of the profile into a binary record and back. A value section's Read
 * starts behind the id, takes a record whose version and size both match, offers others to
 * ReadOlder, and otherwise sets defaults and steps over the record. ReadPayload and WritePayload
 * must handle the same fields in the same order, and their bytes plus two for the version must
 * equal the size given to the constructor. IsChanged compares the values with m_synced, which a
 * full read or a write refreshes.
 */
#include "game/meta/profile_sections.h"

#include <cmath>
#include <limits>

// NaN compares unequal to itself, so a compared field holding one would make its section count as
// changed on every check.
float profileReadFinite(DataBufferStream& s, float fallback)
{
    const float v = glBufferReadFloat(s);
    return std::isfinite(v) ? v : fallback;
}

void profileSkip(DataBufferStream& s, Qd::u32 n)
{
    // Clamped so that a size field larger than the data cannot move position past the end.
    const Qd::u32 k = n < s.remaining() ? n : s.remaining();
    s.position += k;
}

template <typename V>
bool UserProfileValueSection<V>::Read(DataBufferStream& stream)
{
    // The size counts the version too, so size - 2 is the payload. A negative stored size becomes
    // a huge unsigned one and is caught by the check on the remaining bytes.
    const Qd::u32 size = static_cast<Qd::u32>(glBufferReadS32(stream));
    const Qd::u16 version = glBufferReadU16(stream);
    // A record the container cuts short would read its missing fields as 0:
    // it is refused and the defaults stand.
    if (size >= 2 && stream.remaining() < size - 2) {
        stream.position = stream.size;
        SetDefaults();
        return false;
    }
    if (version == m_version && size == GetDataSize()) {
        ReadPayload(stream);
        // Copied after ReadPayload has replaced unusable values, so a replacement alone does not
        // make IsChanged true.
        m_synced = m_values;
        return true;
    }
    // ReadOlder must consume nothing when it returns false: the skip below counts size - 2 bytes
    // from just behind the version.
    if (ReadOlder(stream, version, size))
        return true;
    if (size > 2)
        profileSkip(stream, size - 2);
    SetDefaults();
    return false;
}

template <typename V>
void UserProfileValueSection<V>::Write(DataBufferStream& stream)
{
    glBufferWriteU16(stream, static_cast<Qd::u16>(m_id));
    glBufferWriteS32(stream, static_cast<Qd::s32>(GetDataSize()));
    glBufferWriteU16(stream, m_version);
    WritePayload(stream);
    m_synced = m_values;
}

// Read and Write of the template are defined in this source, so a new values struct needs its own
// line here or the linker will not find them.
template class UserProfileValueSection<ArcadeFXValues>;
template class UserProfileValueSection<SFXValues>;
template class UserProfileValueSection<StereoValues>;
template class UserProfileValueSection<GraphicsValues>;
template class UserProfileValueSection<TableHUDValues>;
template class UserProfileValueSection<ControlValues>;
template class UserProfileValueSection<KBControlValues>;
template class UserProfileValueSection<SteamValues>;
template class UserProfileValueSection<CamControlValues>;

// ---- Flags

template <int N>
bool UserProfileFlagsSection<N>::Read(DataBufferStream& stream)
{
    const Qd::u32 size = static_cast<Qd::u32>(glBufferReadS32(stream));
    const Qd::u32 k = size < static_cast<Qd::u32>(N) ? size : static_cast<Qd::u32>(N);
    for (Qd::u32 i = 0; i < static_cast<Qd::u32>(N); ++i)
        words[i] = i < k ? static_cast<Qd::u32>(glBufferReadS32(stream)) : 0u;
    synced = words;
    return true;
}

template <int N>
void UserProfileFlagsSection<N>::Write(DataBufferStream& stream)
{
    glBufferWriteU16(stream, static_cast<Qd::u16>(m_id));
    glBufferWriteS32(stream, static_cast<Qd::s32>(GetDataSize()));
    for (Qd::u32 w : words)
        glBufferWriteS32(stream, static_cast<Qd::s32>(w));
    synced = words;
}

template class UserProfileFlagsSection<1>;

// ---- Arcade effects

Qd::u32 UserProfileArcadeFXSection::EffectsMask() const
{
    // Ball trails set two bits together: trails alone give 3, floating scores alone 4, both 7.
    return (m_values.ballTrails ? 3u : 0u) | (m_values.popupScore > 0 ? 4u : 0u);
}

void UserProfileArcadeFXSection::ReadPayload(DataBufferStream& s)
{
    m_values.ballTrails = profileReadBool(s);
    m_values.inGameChallenge = profileReadBool(s);
    m_values.popupScore = glBufferReadS32(s);
    m_values.popupScoreMajor = glBufferReadS32(s);
    // A stored 0 moves the threshold to the top of the s32 range, and the next Write stores that
    // maximum instead of 0.
    if (m_values.popupScoreMajor == 0)
        m_values.popupScoreMajor = std::numeric_limits<Qd::s32>::max();
}

void UserProfileArcadeFXSection::WritePayload(DataBufferStream& s)
{
    profileWriteBool(s, m_values.ballTrails);
    profileWriteBool(s, m_values.inGameChallenge);
    glBufferWriteS32(s, m_values.popupScore);
    glBufferWriteS32(s, m_values.popupScoreMajor);
}

// ---- Sound

Qd::s32 UserProfileSFXSection::SoundState() const
{
    const auto v = Volumes();
    bool any = false;
    for (float x : v)
        any = any || x > 0.01f;
    if (!any)
        return 0;
    // Silence is ruled out first, then a single volume near 0.5 is enough: 0.5, 0 and 0.8 give 1,
    // while 0.8, 0 and 0.3 give 2.
    for (float x : v)
        if (std::fabs(x - 0.5f) <= 0.01f)
            return 1;
    return 2;
}

void UserProfileSFXSection::ReadPayload(DataBufferStream& s)
{
    m_values.sfxVolume = profileReadFinite(s, SFXValues{}.sfxVolume);
    m_values.physicsVolume = profileReadFinite(s, SFXValues{}.physicsVolume);
    m_values.musicVolume = profileReadFinite(s, SFXValues{}.musicVolume);
}

void UserProfileSFXSection::WritePayload(DataBufferStream& s)
{
    glBufferWriteFloat(s, m_values.sfxVolume);
    glBufferWriteFloat(s, m_values.physicsVolume);
    glBufferWriteFloat(s, m_values.musicVolume);
}

// ---- Stereoscopic output

void UserProfile3DSettingsSection::ReadPayload(DataBufferStream& s)
{
    m_values.stereoEnabled = profileReadBool(s);
    m_values.stereoDepth = profileReadFinite(s, StereoValues{}.stereoDepth);
}

void UserProfile3DSettingsSection::WritePayload(DataBufferStream& s)
{
    profileWriteBool(s, m_values.stereoEnabled);
    glBufferWriteFloat(s, m_values.stereoDepth);
}

// ---- Graphics

void UserProfileGraphicsSettingsSection::SetDefaults()
{
    m_values = GraphicsValues{};
    m_values.width = defaultWidth;
    m_values.height = defaultHeight;
}

// Changes only what a later SetDefaults gives; the current width and height stay, so this has to
// run before the defaults are needed.
void UserProfileGraphicsSettingsSection::SetDefaultMode(Qd::s32 width, Qd::s32 height)
{
    defaultWidth = static_cast<Qd::u16>(width);
    defaultHeight = static_cast<Qd::u16>(height);
}

namespace {
// Shared by both layouts. Version 1 is these bytes alone: 2 for the version, 5 single bytes and 4
// for the float make 11. Version 2 adds two 4-byte numbers and reaches 19.
void readGraphicsBytes(DataBufferStream& s, GraphicsValues& v)
{
    v.highQuality = glBufferReadU8(s);
    v.reflections = glBufferReadU8(s);
    v.antialiasing = glBufferReadU8(s);
    v.fullscreen = glBufferReadU8(s) != 0 ? 1 : 0;
    v.spare1 = glBufferReadU8(s);
    v.spareFloat = profileReadFinite(s, GraphicsValues{}.spareFloat);
}
} // namespace

void UserProfileGraphicsSettingsSection::ReadPayload(DataBufferStream& s)
{
    readGraphicsBytes(s, m_values);
    m_values.width = glBufferReadS32(s);
    m_values.height = glBufferReadS32(s);
}

void UserProfileGraphicsSettingsSection::WritePayload(DataBufferStream& s)
{
    glBufferWriteU8(s, m_values.highQuality);
    glBufferWriteU8(s, m_values.reflections);
    glBufferWriteU8(s, m_values.antialiasing);
    glBufferWriteU8(s, m_values.fullscreen);
    glBufferWriteU8(s, m_values.spare1);
    glBufferWriteFloat(s, m_values.spareFloat);
    glBufferWriteS32(s, m_values.width);
    glBufferWriteS32(s, m_values.height);
}

bool UserProfileGraphicsSettingsSection::ReadOlder(DataBufferStream& s, Qd::u16 version, Qd::u32 dataSize)
{
    if (version != 1 || dataSize != 11)
        return false;
    // Width and height stay; the copy is not updated, so the next save
    // rewrites the record in the current layout.
    readGraphicsBytes(s, m_values);
    return true;
}

// ---- Table HUD

void UserProfileTableHUDSection::ReadPayload(DataBufferStream& s)
{
    m_values.dmdMarginX = glBufferReadU8(s);
    m_values.dmdMarginY = glBufferReadU8(s);
    m_values.touchControl = glBufferReadU8(s);
    m_values.dmdLayout = glBufferReadU16(s);
}

void UserProfileTableHUDSection::WritePayload(DataBufferStream& s)
{
    // The margins are s32 in memory but one byte in the record, so only 0 to 255 survives a save:
    // 300 would come back as 44.
    glBufferWriteU8(s, static_cast<Qd::u8>(m_values.dmdMarginX));
    glBufferWriteU8(s, static_cast<Qd::u8>(m_values.dmdMarginY));
    glBufferWriteU8(s, m_values.touchControl);
    glBufferWriteU16(s, m_values.dmdLayout);
}

// Version 1 has no touchControl byte, so the field keeps the value it had. Unlike the graphics
// section, this one updates m_synced, so reading an old record does not by itself mark the section
// as changed.
bool UserProfileTableHUDSection::ReadOlder(DataBufferStream& s, Qd::u16 version, Qd::u32 dataSize)
{
    if (version != 1 || dataSize != 6)
        return false;
    m_values.dmdMarginX = glBufferReadU8(s);
    m_values.dmdMarginY = glBufferReadU8(s);
    m_values.dmdLayout = glBufferReadU16(s);
    m_synced = m_values;
    return true;
}

// ---- Pad controls

bool UserProfileControlSection::matchesFactoryControls() const
{
    const ControlValues factory;
    for (std::size_t i = 0; i < factory.bindings.size(); ++i)
        if (i != 1 && m_values.bindings[i] != factory.bindings[i])
            return false;
    // controlFlag counts here although operator== ignores it, so two value sets that compare equal
    // can give different answers.
    return m_values.stickDeadZone == factory.stickDeadZone && m_values.vibration && m_values.controlFlag == 0;
}

void UserProfileControlSection::ReadPayload(DataBufferStream& s)
{
    glBufferReadBytes(s, m_values.bindings.data(), 8);
    m_values.stickDeadZone = profileReadFinite(s, ControlValues{}.stickDeadZone);
    m_values.vibration = profileReadBool(s);
    m_values.controlFlag = glBufferReadU8(s);
}

void UserProfileControlSection::WritePayload(DataBufferStream& s)
{
    glBufferWriteBytes(s, m_values.bindings.data(), 8);
    glBufferWriteFloat(s, m_values.stickDeadZone);
    profileWriteBool(s, m_values.vibration);
    glBufferWriteU8(s, m_values.controlFlag);
}

// ---- Keyboard

bool UserProfileKBControlSection::matchesFactoryKeys() const
{
    // A section that has just taken its defaults gives false: keys 4 and 5 are 0x15 and 0x16
    // there, 0x11 and 0x13 here.
    static constexpr std::array<Qd::u8, 9> factory = {0x10, 0x12, 0x2D, 0x17, 0x11, 0x13, 0x26, 0x0F, 0x32};
    return m_values.keys == factory;
}

void UserProfileKBControlSection::ReadPayload(DataBufferStream& s)
{
    glBufferReadBytes(s, m_values.keys.data(), 9);
}

void UserProfileKBControlSection::WritePayload(DataBufferStream& s)
{
    glBufferWriteBytes(s, m_values.keys.data(), 9);
}

// ---- Online data

bool UserProfileSteamSection::startTipShouldShow(Qd::u32 stamp, Qd::s32 quantity)
{
    // A higher stamp stands for a new tip: it shows at once and restarts the count at 1, whatever
    // quantity says, even 0.
    if (m_values.startTipStamp < stamp) {
        m_values.startTipStamp = stamp;
        m_values.startTipShown = 1;
        return true;
    }
    if (m_values.startTipStamp > stamp)
        return false;
    // -1 sets no limit, and the count stays as it is.
    if (quantity == -1)
        return true;
    // The cast keeps the comparison signed; against a plain u32, a quantity of -2 would turn into
    // a huge limit. With quantity 3, the first call leaves the count at 1, two more raise it to 3,
    // and the fourth returns false.
    if (quantity <= static_cast<Qd::s64>(m_values.startTipShown))
        return false;
    ++m_values.startTipShown;
    return true;
}

void UserProfileSteamSection::ReadPayload(DataBufferStream& s)
{
    m_values.tournamentBest = glBufferReadS64(s);
    m_values.startTipStamp = static_cast<Qd::u32>(glBufferReadS32(s));
    m_values.startTipShown = static_cast<Qd::u32>(glBufferReadS32(s));
    m_values.orientation = glBufferReadU8(s);
    m_values.steamFlag = profileReadBool(s);
}

void UserProfileSteamSection::WritePayload(DataBufferStream& s)
{
    glBufferWriteS64(s, m_values.tournamentBest);
    glBufferWriteS32(s, static_cast<Qd::s32>(m_values.startTipStamp));
    glBufferWriteS32(s, static_cast<Qd::s32>(m_values.startTipShown));
    glBufferWriteU8(s, m_values.orientation);
    profileWriteBool(s, m_values.steamFlag);
}

// ---- Camera control

void UserProfileKVLCamControlSection::ReadPayload(DataBufferStream& s)
{
    m_values.flagA = profileReadBool(s);
    m_values.flagB = profileReadBool(s);
    // The literals repeat the initialisers of CamControlValues, so the two have to be changed
    // together.
    m_values.a = profileReadFinite(s, 0.5f);
    m_values.b = profileReadFinite(s, 0.5f);
    m_values.c = profileReadFinite(s, 0.5f);
    m_values.mode = glBufferReadS32(s);
    m_values.d = profileReadFinite(s, 0.0f);
    m_values.rawWord = static_cast<Qd::u32>(glBufferReadS32(s));
}

void UserProfileKVLCamControlSection::WritePayload(DataBufferStream& s)
{
    profileWriteBool(s, m_values.flagA);
    profileWriteBool(s, m_values.flagB);
    glBufferWriteFloat(s, m_values.a);
    glBufferWriteFloat(s, m_values.b);
    glBufferWriteFloat(s, m_values.c);
    glBufferWriteS32(s, m_values.mode);
    glBufferWriteFloat(s, m_values.d);
    glBufferWriteS32(s, static_cast<Qd::s32>(m_values.rawWord));
}
