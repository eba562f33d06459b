/*
 * Holds a page of score entries, converts the typed details of a score to and from bytes, and
 * packs scores into a signed 32-bit form. The detail bytes carry no tags, so reading them depends
 * on a schema registered earlier for the board, kept in one process-wide table behind a mutex. A
 * page is sized by Reset, filled by SetEntry and then edited in place, with no locking of its own.
 */
#include "platform/scoreboard_page.h"
#include "platform/data_buffer.h"
#include "platform/date_time.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace PlatformLib {

namespace {

bool isInteger(ScoreDetailType t)
{
    return t == ScoreDetailType::U8 || t == ScoreDetailType::U16 || t == ScoreDetailType::S32 ||
           t == ScoreDetailType::S64 || t == ScoreDetailType::DateTime;
}
bool isReal(ScoreDetailType t) { return t == ScoreDetailType::F32 || t == ScoreDetailType::F64; }
bool isKnown(ScoreDetailType t) { return static_cast<Qd::u32>(t) <= kScoreDetailTypeMax; }

// A double cut toward zero into the 64-bit range; not-a-number gives 0.
Qd::s64 truncated(double v)
{
    if (!(v == v))
        return 0;
    // The literal is 2 to the power 63, one above INT64_MAX; casting a double that large is
    // undefined, so the range is tested before the cast.
    if (v >= 9.2233720368547758e18)
        return INT64_MAX;
    if (v <= -9.2233720368547758e18)
        return INT64_MIN;
    return static_cast<Qd::s64>(v);
}

// "YYYY.MM.DD hh::mm::ss"; 0 when the text does not read as such a date.
Qd::s64 parseDateTime(std::string_view text)
{
    // sscanf needs a terminating zero, which a string_view does not promise.
    std::string t(text.substr(0, 64));
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // "2024.03.05 10::20::30" fills all six fields; with single colons in the time the scan stops
    // after four and the result is 0.
    if (std::sscanf(t.c_str(), "%d.%d.%d %d::%d::%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return 0;
    SteamDateTime dt;
    if (!dt.TrySet(y, mo, d, h, mi, s, 0))
        return 0;
    return static_cast<Qd::s64>(dt.Value());
}

// lock guards boards, which holds at most one pair per board number.
struct SchemaTable {
    std::mutex lock;
    std::vector<std::pair<Qd::s32, std::vector<ScoreDetailType>>> boards;
};
SchemaTable& schemas()
{
    static SchemaTable t;
    return t;
}

} // namespace

// Fills the one field the tag uses and leaves the rest at their defaults. Nothing is narrowed yet:
// 300 tagged U8 stays 300 here and becomes 44 when WriteScoreDetailValue casts it.
ScoreDetail ScoreDetail::FromInteger(Qd::s64 v, ScoreDetailType tag)
{
    ScoreDetail d;
    // A tag no writer knows has no value form: such a detail is none.
    d.tag = isKnown(tag) ? tag : ScoreDetailType::None;
    if (isInteger(tag))
        d.integer = v;
    else if (isReal(tag))
        d.real = static_cast<double>(v);
    else if (tag == ScoreDetailType::Text)
        d.bytes = std::to_string(v);
    return d;
}

// Integer tags drop the fraction, so -2.7 gives -2. F32 keeps the full double until it is written,
// so 0.1 does not compare equal after a round trip.
ScoreDetail ScoreDetail::FromDouble(double v, ScoreDetailType tag)
{
    ScoreDetail d;
    // A tag no writer knows has no value form: such a detail is none.
    d.tag = isKnown(tag) ? tag : ScoreDetailType::None;
    if (isInteger(tag))
        d.integer = truncated(v);
    else if (isReal(tag))
        d.real = v;
    else if (tag == ScoreDetailType::Text) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", v);
        d.bytes = buf;
    }
    return d;
}

ScoreDetail ScoreDetail::FromText(std::string_view text, ScoreDetailType tag)
{
    ScoreDetail d;
    // A tag no writer knows has no value form: such a detail is none.
    d.tag = isKnown(tag) ? tag : ScoreDetailType::None;
    std::string t(text.substr(0, 255));
    // DateTime also satisfies isInteger, and strtoll would read just the year of such a text, so
    // this test comes first.
    if (tag == ScoreDetailType::DateTime)
        d.integer = parseDateTime(t);
    else if (isInteger(tag))
        d.integer = std::strtoll(t.c_str(), nullptr, 10);
    else if (isReal(tag))
        d.real = std::strtod(t.c_str(), nullptr);
    else if (tag == ScoreDetailType::Text || tag == ScoreDetailType::Blob)
        d.bytes = std::string(text.substr(0, 255));
    return d;
}

Qd::s32 ScoreDetail::ValueSize() const
{
    switch (tag) {
    case ScoreDetailType::None: return 0;
    case ScoreDetailType::U8: return 1;
    case ScoreDetailType::U16: return 2;
    case ScoreDetailType::S32:
    case ScoreDetailType::F32: return 4;
    case ScoreDetailType::S64:
    case ScoreDetailType::F64:
    case ScoreDetailType::DateTime: return 8;
    case ScoreDetailType::Text:
    case ScoreDetailType::Blob: return 1 + static_cast<Qd::s32>(std::min<std::size_t>(bytes.size(), 255));
    }
    return 0;
}

// Has to mirror ReadScoreDetailValue: with no tags in the bytes, a width changed on one side alone
// misplaces every later detail.
void WriteScoreDetailValue(WriteBuffer& out, const ScoreDetail& d)
{
    switch (d.tag) {
    case ScoreDetailType::None: break;
    case ScoreDetailType::U8: out.WriteU8(static_cast<Qd::u8>(d.integer)); break;
    case ScoreDetailType::U16: out.WriteU16(static_cast<Qd::u16>(d.integer)); break;
    case ScoreDetailType::S32: out.WriteU32(static_cast<Qd::u32>(d.integer)); break;
    case ScoreDetailType::S64:
    case ScoreDetailType::DateTime: out.WriteU64(static_cast<Qd::u64>(d.integer)); break;
    case ScoreDetailType::F32: {
        // Floats keep the machine's own byte order.
        float f = static_cast<float>(d.real);
        out.Write(&f, 4);
        break;
    }
    case ScoreDetailType::F64: out.Write(&d.real, 8); break;
    case ScoreDetailType::Text: {
        std::string_view t(d.bytes.data(), std::min<std::size_t>(d.bytes.size(), 254));
        out.WriteCString(t);
        break;
    }
    case ScoreDetailType::Blob: {
        std::size_t n = std::min<std::size_t>(d.bytes.size(), 255);
        out.WriteU8(static_cast<Qd::u8>(n));
        if (n)
            out.Write(d.bytes.data(), static_cast<Qd::s32>(n));
        break;
    }
    }
}

ScoreDetail ReadScoreDetailValue(BufferReader& in, ScoreDetailType tag)
{
    switch (tag) {
    case ScoreDetailType::U8: return ScoreDetail::FromInteger(in.ReadU8(), tag);
    case ScoreDetailType::U16: return ScoreDetail::FromInteger(in.ReadU16(), tag);
    // The cast to signed before widening keeps the sign: 0xFFFFFFFF gives -1 instead of
    // 4294967295.
    case ScoreDetailType::S32: return ScoreDetail::FromInteger(static_cast<Qd::s32>(in.ReadU32()), tag);
    case ScoreDetailType::S64:
    case ScoreDetailType::DateTime: return ScoreDetail::FromInteger(static_cast<Qd::s64>(in.ReadU64()), tag);
    case ScoreDetailType::F32: {
        float f = 0.0f;
        in.Read(&f, 4);
        return ScoreDetail::FromDouble(f, tag);
    }
    case ScoreDetailType::F64: {
        double v = 0.0;
        in.Read(&v, 8);
        return ScoreDetail::FromDouble(v, tag);
    }
    case ScoreDetailType::Text: return ScoreDetail::FromText(in.ReadCString(), tag);
    case ScoreDetailType::Blob: return ScoreDetail::FromText(in.ReadShortString(), tag);
    case ScoreDetailType::None: break;
    }
    // None, or a tag no writer makes: nothing is read.
    return ScoreDetail();
}

// Adds up the sizes first so that the buffer is created with the total, then writes in a second
// pass. The reference added at the end is the caller's to release.
DataBuffer* WriteScoreDetails(const std::vector<ScoreDetail>& details)
{
    Qd::s32 size = 0;
    for (const ScoreDetail& d : details)
        size += d.ValueSize();
    WriteBuffer* out = new WriteBuffer(size);
    for (const ScoreDetail& d : details)
        WriteScoreDetailValue(*out, d);
    out->addRef();
    return out;
}

std::vector<ScoreDetail> ReadScoreDetails(Qd::s32 board, DataBuffer* buffer)
{
    std::vector<ScoreDetail> out;
    std::vector<ScoreDetailType> schema = GetScoreDetailSchema(board);
    if (schema.empty() || !buffer)
        return out;
    BufferReader in(buffer);
    for (ScoreDetailType t : schema)
        out.push_back(ReadScoreDetailValue(in, t));
    return out;
}

// Registering a board again replaces its list. An empty list is stored too, but ReadScoreDetails
// treats it like no schema. Tags are checked before the lock is taken, so a refusal changes
// nothing.
bool RegisterScoreDetailSchema(Qd::s32 board, const std::vector<ScoreDetailType>& tags)
{
    // A tag without a value form would read nothing and shift every later
    // detail: such a schema is refused.
    for (ScoreDetailType tag : tags)
        if (!isKnown(tag))
            return false;
    SchemaTable& t = schemas();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& b : t.boards) {
        if (b.first == board) {
            b.second = tags;
            return true;
        }
    }
    t.boards.emplace_back(board, tags);
    return true;
}

std::vector<ScoreDetailType> GetScoreDetailSchema(Qd::s32 board)
{
    SchemaTable& t = schemas();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& b : t.boards)
        if (b.first == board)
            return b.second;
    return {};
}

void ClearScoreDetailSchemas()
{
    SchemaTable& t = schemas();
    std::lock_guard<std::mutex> g(t.lock);
    t.boards.clear();
}

// Up to 0x3FFFFFFF (1073741823) a score is stored exactly. Above that the part below a million is
// lost: 1234567890 is stored as 1234 + 0x40000000, and DecodeBoardScore gives back 1234000000.
Qd::s32 EncodeBoardScore(Qd::u64 score)
{
    if (score <= 0x3FFFFFFFull)
        return static_cast<Qd::s32>(score);
    return static_cast<Qd::s32>(static_cast<Qd::u32>(score / 1000000ull) + 0x40000000u);
}

Qd::s64 DecodeBoardScore(Qd::s32 stored)
{
    Qd::u32 v = static_cast<Qd::u32>(stored);
    if (v & 0x40000000u)
        return static_cast<Qd::s64>(v & 0x3FFFFFFFu) * 1000000;
    return stored;
}

// Clear has to run before the new count is set, as it blanks the slots below the old one. n is
// clamped to 0..128, while total, the size of the whole board, is kept as given.
void ScoreboardCache::Reset(Qd::s32 total, Qd::s32 n)
{
    Clear();
    m_total = total;
    m_count = static_cast<Qd::u32>(std::clamp<Qd::s32>(n, 0, kCapacity));
}

// Overwrites every field of a slot. An index at or past the count is ignored, so Reset or InsertAt
// has to make the slot first.
void ScoreboardCache::SetEntry(Qd::u32 i, Qd::u64 id, Qd::u64 steamId, Qd::s64 rank, std::string_view name,
                               Qd::s64 score, double time, std::string_view extra, ReferenceCountedObject* reference,
                               std::vector<ScoreDetail> details)
{
    if (i >= m_count)
        return;
    ScoreboardCacheEntry& e = m_entries[i];
    e.id = id;
    e.steamId = steamId;
    e.spare = 0;
    e.rank = rank;
    e.name.assign(name);
    e.score = score;
    e.time = time;
    e.extra.assign(extra);
    e.reference = reference;
    e.details = std::move(details);
}

// Later entries move up by one and the last slot is blanked, which lets go of what it held and
// keeps the slots past the count blank. Ranks are left for the caller to renumber.
void ScoreboardCache::RemoveAt(Qd::u32 i)
{
    if (i >= m_count)
        return;
    for (Qd::u32 k = i; k + 1 < m_count; ++k)
        m_entries[k] = std::move(m_entries[k + 1]);
    m_entries[m_count - 1] = ScoreboardCacheEntry();
    --m_count;
    --m_total;
}

// Opens a blank slot at i; i equal to the count appends. On a full page the last entry falls off,
// so the count stays 128 while the total still grows by one.
void ScoreboardCache::InsertAt(Qd::u32 i)
{
    if (i > m_count)
        return;
    if (m_count == kCapacity) {
        if (i == kCapacity)
            return;
        m_entries[kCapacity - 1] = ScoreboardCacheEntry();
        --m_count;
    }
    for (Qd::u32 k = m_count; k > i; --k)
        m_entries[k] = std::move(m_entries[k - 1]);
    m_entries[i] = ScoreboardCacheEntry();
    ++m_count;
    ++m_total;
}

// Compares the low 32 bits of the rank as a signed number, so 4294967297 sorts like 1. Equal ranks
// keep their order.
void ScoreboardCache::SortByRank()
{
    std::stable_sort(m_entries, m_entries + m_count, [](const ScoreboardCacheEntry& a, const ScoreboardCacheEntry& b) {
        return static_cast<Qd::s32>(static_cast<Qd::u32>(a.rank)) < static_cast<Qd::s32>(static_cast<Qd::u32>(b.rank));
    });
}

void ScoreboardCache::Clear()
{
    for (Qd::u32 i = 0; i < m_count; ++i)
        m_entries[i] = ScoreboardCacheEntry();
    m_count = 0;
    m_total = 0;
}

} // namespace PlatformLib
