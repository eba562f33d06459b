// The player's profile is a run of binary records, one per section. Each
// section owns one group of settings or data, writes its record, reads it
// back, falls back to its defaults on a record it cannot use, and keeps the
// values of the last read or write so that the save knows whether it
// changed. Integers follow the stream's byte order (little-endian in a
// profile); floats are copied as raw bytes.
//
// Record: [0] u16 section id, [2] u32 data size (the bytes after this
// field), [6] u16 version (not in the flags section), [8] the payload.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"

#include <array>

class UserProfileSection {
public:
    explicit UserProfileSection(Qd::s16 id) : m_id(id) {}
    virtual ~UserProfileSection() = default;

    // The data size the next Write stores (version and payload).
    virtual Qd::u32 GetDataSize() = 0;
    virtual bool IsChanged() = 0;
    // The cursor stands on the data size; false when the record was not
    // usable (the section then holds its defaults and the cursor is behind
    // the record).
    virtual bool Read(DataBufferStream& stream) = 0;
    // The whole record at the cursor.
    virtual void Write(DataBufferStream& stream) = 0;
    // The current values only; the last-synchronised copy stays.
    virtual void SetDefaults() = 0;

    Qd::s16 Id() const { return m_id; }

protected:
    Qd::s16 m_id;
};

// A section whose values are one plain struct V with operator==; the copy
// of the last read or write is a second V.
template <typename V>
class UserProfileValueSection : public UserProfileSection {
public:
    UserProfileValueSection(Qd::s16 id, Qd::u16 version, Qd::u32 dataSize)
        : UserProfileSection(id), m_version(version), m_dataSize(dataSize)
    {
    }
    Qd::u32 GetDataSize() override { return m_dataSize; }
    bool IsChanged() override { return !(m_values == m_synced); }
    void SetDefaults() override { m_values = V{}; }
    bool Read(DataBufferStream& stream) override;
    void Write(DataBufferStream& stream) override;

    V& values() { return m_values; }
    const V& values() const { return m_values; }
    V* operator->() { return &m_values; }
    const V& synced() const { return m_synced; }
    Qd::u16 Version() const { return m_version; }

protected:
    virtual void ReadPayload(DataBufferStream& stream) = 0;
    virtual void WritePayload(DataBufferStream& stream) = 0;
    // An older layout this section still takes; true when it was read.
    virtual bool ReadOlder(DataBufferStream& stream, Qd::u16 version, Qd::u32 dataSize) { return false; }

    Qd::u16 m_version;
    Qd::u32 m_dataSize;
    V m_values{};
    V m_synced{};
};

// Id 2: N flag words, no version field; the data size counts the words.
template <int N>
class UserProfileFlagsSection : public UserProfileSection {
public:
    UserProfileFlagsSection() : UserProfileSection(2) {}
    Qd::u32 GetDataSize() override { return 4u * N; }
    bool IsChanged() override { return words != synced; }
    bool Read(DataBufferStream& stream) override;
    void Write(DataBufferStream& stream) override;
    void SetDefaults() override { words.fill(0); }

    std::array<Qd::u32, N> words{};
    std::array<Qd::u32, N> synced{};
};

struct ArcadeFXValues {
    bool ballTrails = true;
    bool inGameChallenge = true;
    Qd::s32 popupScore = 1;
    Qd::s32 popupScoreMajor = 1000000;
    bool operator==(const ArcadeFXValues&) const = default;
};
// Id 3, version 1, data size 12.
class UserProfileArcadeFXSection : public UserProfileValueSection<ArcadeFXValues> {
public:
    UserProfileArcadeFXSection() : UserProfileValueSection(3, 1, 12) {}
    // Bits 0 and 1 with ball trails, bit 2 with floating scores.
    Qd::u32 EffectsMask() const;

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

struct SFXValues {
    float sfxVolume = 0.5f;
    float physicsVolume = 0.5f;
    float musicVolume = 0.5f;
    bool operator==(const SFXValues&) const = default;
};
// Id 4, version 1, data size 14.
class UserProfileSFXSection : public UserProfileValueSection<SFXValues> {
public:
    UserProfileSFXSection() : UserProfileValueSection(4, 1, 14) {}
    // 0: every volume at most 0.01; 1: a volume within 0.01 of 0.5; else 2.
    Qd::s32 SoundState() const;
    std::array<float, 3> Volumes() const
    {
        return {m_values.sfxVolume, m_values.physicsVolume, m_values.musicVolume};
    }

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

struct StereoValues {
    bool stereoEnabled = true;
    float stereoDepth = 1.0f;
    bool operator==(const StereoValues&) const = default;
};
// Id 5, version 1, data size 7.
class UserProfile3DSettingsSection : public UserProfileValueSection<StereoValues> {
public:
    UserProfile3DSettingsSection() : UserProfileValueSection(5, 1, 7) {}

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

struct GraphicsValues {
    Qd::u8 highQuality = 1;
    Qd::u8 reflections = 0;
    Qd::u8 antialiasing = 0;
    // 1: the mode is full screen (the desktop's size), 0 a window.
    Qd::u8 fullscreen = 0;
    Qd::u8 spare1 = 1;
    float spareFloat = 0.5f; // kept, not compared
    Qd::s32 width = 1280;
    Qd::s32 height = 720;
    bool operator==(const GraphicsValues& o) const
    {
        return highQuality == o.highQuality && reflections == o.reflections && antialiasing == o.antialiasing &&
               fullscreen == o.fullscreen && spare1 == o.spare1 && width == o.width && height == o.height;
    }
};
// Id 6, version 2, data size 19; version 1 (data size 11) is still read.
class UserProfileGraphicsSettingsSection : public UserProfileValueSection<GraphicsValues> {
public:
    UserProfileGraphicsSettingsSection() : UserProfileValueSection(6, 2, 19) {}
    void SetDefaults() override;
    // The mode SetDefaults gives (start-up sets it to the desktop's).
    void SetDefaultMode(Qd::s32 width, Qd::s32 height);
    Qd::u16 defaultWidth = 1280;
    Qd::u16 defaultHeight = 720;

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
    bool ReadOlder(DataBufferStream& stream, Qd::u16 version, Qd::u32 dataSize) override;
};

struct TableHUDValues {
    Qd::s32 dmdMarginX = 10;
    Qd::s32 dmdMarginY = 10;
    Qd::u8 touchControl = 2;
    Qd::u16 dmdLayout = 0x6010;
    bool operator==(const TableHUDValues&) const = default;
};
// Id 7, version 2, data size 7; version 1 (data size 6) is still read.
class UserProfileTableHUDSection : public UserProfileValueSection<TableHUDValues> {
public:
    UserProfileTableHUDSection() : UserProfileValueSection(7, 2, 7) {}

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
    bool ReadOlder(DataBufferStream& stream, Qd::u16 version, Qd::u32 dataSize) override;
};

struct ControlValues {
    std::array<Qd::u8, 8> bindings = {10, 11, 12, 0, 2, 15, 15, 0};
    float stickDeadZone = 0.6f;
    Qd::u8 controlFlag = 0; // kept, not compared
    bool vibration = true;
    bool operator==(const ControlValues& o) const
    {
        return bindings == o.bindings && stickDeadZone == o.stickDeadZone && vibration == o.vibration;
    }
};
// Id 8, version 2, data size 16.
class UserProfileControlSection : public UserProfileValueSection<ControlValues> {
public:
    UserProfileControlSection() : UserProfileValueSection(8, 2, 16) {}
    // Bindings 0 and 2..7 at their defaults (1 is not compared), dead zone
    // 0.6, vibration on, control flag 0.
    bool matchesFactoryControls() const;

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

struct KBControlValues {
    // Nudge up starts on the Up arrow: Space is the launch button.
    std::array<Qd::u8, 9> keys = {0x10, 0x12, 0x2D, 0x17, 0x15, 0x16, 0x26, 0x0F, 0x32};
    bool operator==(const KBControlValues&) const = default;
};
// Id 9, version 1, data size 11: eight key bindings and the extra key.
class UserProfileKBControlSection : public UserProfileValueSection<KBControlValues> {
public:
    UserProfileKBControlSection() : UserProfileValueSection(9, 1, 11) {}
    // The nine keys equal 10 12 2D 17 11 13 26 0F 32 (positions 4 and 5 are
    // not the defaults).
    bool matchesFactoryKeys() const;

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

struct SteamValues {
    Qd::s64 tournamentBest = 0;
    Qd::u32 startTipStamp = 0;
    Qd::u32 startTipShown = 0;
    bool steamFlag = true;
    Qd::u8 orientation = 0;
    bool operator==(const SteamValues&) const = default;
};
// Id 15, version 1, data size 20.
class UserProfileSteamSection : public UserProfileValueSection<SteamValues> {
public:
    UserProfileSteamSection() : UserProfileValueSection(15, 1, 20) {}
    // Whether the downloaded start tip (stamp, quantity) shows now; counts it.
    bool startTipShouldShow(Qd::u32 stamp, Qd::s32 quantity);

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

struct CamControlValues {
    bool flagA = false; // not compared
    bool flagB = false;
    float a = 0.5f, b = 0.5f, c = 0.5f;
    Qd::s32 mode = 1;
    float d = 0.0f;
    Qd::u32 rawWord = 0;
    bool operator==(const CamControlValues& o) const
    {
        return flagB == o.flagB && a == o.a && b == o.b && c == o.c && mode == o.mode && d == o.d &&
               rawWord == o.rawWord;
    }
};
// Camera control, data size 28; no profile registers it.
class UserProfileKVLCamControlSection : public UserProfileValueSection<CamControlValues> {
public:
    UserProfileKVLCamControlSection(Qd::s16 id, Qd::u16 version) : UserProfileValueSection(id, version, 28) {}

protected:
    void ReadPayload(DataBufferStream& stream) override;
    void WritePayload(DataBufferStream& stream) override;
};

// Booleans are true only for a stored 1.
inline bool profileReadBool(DataBufferStream& s) { return glBufferReadU8(s) == 1; }
inline void profileWriteBool(DataBufferStream& s, bool v) { glBufferWriteU8(s, v ? 1 : 0); }
// A float that is not finite reads as the fallback (the field's default).
float profileReadFinite(DataBufferStream& s, float fallback);
// Skips n bytes, at most to the end of the data.
void profileSkip(DataBufferStream& s, Qd::u32 n);
