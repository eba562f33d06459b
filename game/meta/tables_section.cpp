/*
 * Keeps one record per table index, moves the records to and from the profile's byte stream, and
 * answers questions about the best scores. Read and Write share one layout, and GetDataSize must
 * give its exact length, since that number is stored ahead of the data and sizes the container's
 * buffer. Changes are tracked by a mark in a record's flags: AccessRecord and the fill and reset
 * methods set it, IsChanged looks for it, and Read or SetDefaults clears it, while Write leaves it
 * set. The source of default scores has to be set before they are filled in.
 */
#include "game/meta/tables_section.h"

#include <algorithm>
#include <vector>

namespace {

// The change mark is bit 30, so this mask drops it on the way to storage.
constexpr Qd::u32 kStoredFlagBits = 0xFFFFu;

// The fixed 15 bytes are best score 8, flags 2, storage length 4 and entry count 1; an entry takes
// 8 for its score and 6 for three characters. With 20 storage bytes and 3 entries that is 15 + 20
// + 42 = 77. It agrees with Write only while the list holds no more than ten entries, because
// Write stops there.
Qd::u32 recordSize(const UserProfileTableRecord& r)
{
    const Qd::u32 storage = r.storage ? static_cast<Qd::u32>(r.storage->length) : 0u;
    return 15u + storage + 14u * static_cast<Qd::u32>(r.topTen.count());
}

} // namespace

// Bytes E2 82 AC become the single character 0x20AC. Continuation bytes are not checked, a
// sequence cut off by the end of the text keeps the bits read so far, and a stray byte stands for
// its own value.
std::u16string profileDecodeName(std::string_view utf8)
{
    std::u16string out;
    std::size_t i = 0;
    while (out.size() < 3 && i < utf8.size()) {
        const Qd::u8 lead = static_cast<Qd::u8>(utf8[i++]);
        Qd::u32 c = lead;
        int more = 0;
        if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            more = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            more = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            more = 3;
        }
        for (; more > 0 && i < utf8.size(); --more)
            c = (c << 6) | (static_cast<Qd::u8>(utf8[i++]) & 0x3F);
        // A character above 16 bits loses its top: U+1F600 is kept as 0xF600.
        out.push_back(static_cast<char16_t>(c & 0xFFFF));
    }
    return out;
}

Qd::u32 UserProfileTablesSection::GetDataSize()
{
    // Starts with the 2 bytes of the version. With empty records the section takes 2 + 64 * 15 =
    // 962 bytes; its id and size field are counted by the container.
    Qd::u32 size = 2;
    for (const auto& r : m_records)
        size += recordSize(r);
    return size;
}

bool UserProfileTablesSection::IsChanged()
{
    for (const auto& r : m_records)
        if (r.flags & UserProfileTableRecord::kChangeMark)
            return true;
    return false;
}

// The caller has already read the section id. A version other than kVersion resets the records and
// returns false, but the body is still skipped so that the next section starts in the right place.
bool UserProfileTablesSection::Read(DataBufferStream& stream)
{
    const Qd::u32 size = static_cast<Qd::u32>(glBufferReadS32(stream));
    const Qd::u16 version = glBufferReadU16(stream);
    // The stored size counts the version just read; a size below 2 leaves an empty body instead of
    // wrapping around.
    const Qd::u32 body = size > 2 ? size - 2 : 0;
    if (version != kVersion) {
        profileSkip(stream, body);
        SetDefaults();
        return false;
    }
    // The records read from their own window of the data; the outer cursor
    // moves past it at once.
    const Qd::u32 window = std::min(body, stream.remaining());
    DataBufferStream sub;
    sub.openRaw(stream.data + stream.position, window);
    sub.byteOrder = stream.byteOrder;
    stream.position += window;

    for (auto& r : m_records) {
        r.bestScore = glBufferReadS64(sub);
        // Assigning the 16 stored bits also clears the change mark.
        r.flags = glBufferReadU16(sub);
        // A negative length turns into a huge unsigned one and is then cut to the data that is
        // left.
        const Qd::u32 length = static_cast<Qd::u32>(glBufferReadS32(sub));
        r.storage.release();
        if (length != 0) {
            // A length beyond the data keeps the bytes that are there.
            const Qd::u32 n = std::min(length, sub.remaining());
            auto* block = new DataBuffer(n);
            glBufferReadBytes(sub, block->data, n);
            r.storage.assign(block);
        }
        r.topTen.clear();
        const Qd::u32 count = glBufferReadU8(sub);
        // Entries past the tenth are read as well and dropped, since the next record begins only
        // behind them.
        for (Qd::u32 e = 0; e < count; ++e) {
            GLTableProfileRecord::Score entry;
            entry.score = glBufferReadS64(sub);
            // The name is its characters that are not 0 (so it reads back
            // the same after it is written).
            for (int c = 0; c < 3; ++c) {
                const Qd::u16 ch = glBufferReadU16(sub);
                if (ch != 0)
                    entry.initials.push_back(static_cast<char16_t>(ch));
            }
            // A record holds ten; a stored list is highest first.
            if (r.topTen.count() < UserProfileTableRecord::kMaxEntries)
                r.topTen.append(entry);
        }
    }
    return true;
}

void UserProfileTablesSection::Write(DataBufferStream& stream)
{
    glBufferWriteU16(stream, static_cast<Qd::u16>(m_id));
    glBufferWriteS32(stream, static_cast<Qd::s32>(GetDataSize()));
    glBufferWriteU16(stream, kVersion);
    for (const auto& r : m_records) {
        glBufferWriteS64(stream, r.bestScore);
        glBufferWriteU16(stream, static_cast<Qd::u16>(r.flags & kStoredFlagBits));
        if (r.storage) {
            glBufferWriteS32(stream, r.storage->length);
            glBufferWriteBytes(stream, r.storage->data, static_cast<Qd::u32>(r.storage->length));
        } else {
            glBufferWriteS32(stream, 0);
        }
        // The count is cut before it is written, so it matches the entries that follow.
        const Qd::s32 count = std::min(r.topTen.count(), UserProfileTableRecord::kMaxEntries);
        glBufferWriteU8(stream, static_cast<Qd::u8>(count));
        for (Qd::s32 e = 0; e < count; ++e) {
            const auto& entry = r.topTen[e];
            glBufferWriteS64(stream, entry.score);
            // Short names are padded with zeros to three characters, which Read leaves out again.
            for (std::size_t c = 0; c < 3; ++c)
                glBufferWriteU16(stream, c < entry.initials.size() ? entry.initials[c] : 0);
        }
    }
}

void UserProfileTablesSection::SetDefaults()
{
    for (auto& r : m_records) {
        r.bestScore = 0;
        r.flags = 0;
        r.storage.release();
        r.topTen.clear();
    }
}

// Marks the record even if the caller only looks at it; Record is the way to read without causing
// a save.
UserProfileTableRecord* UserProfileTablesSection::AccessRecord(Qd::s32 tableIndex)
{
    if (tableIndex < 0 || tableIndex >= kTableCount)
        return nullptr;
    UserProfileTableRecord& r = m_records[static_cast<std::size_t>(tableIndex)];
    r.flags |= UserProfileTableRecord::kChangeMark;
    return &r;
}

// Expects the list highest first, as the last place is taken for the lowest score. It does not set
// the change mark, so the record should come from AccessRecord.
void UserProfileTablesSection::AddHighScore(UserProfileTableRecord& record, std::u16string_view name, Qd::s64 score)
{
    GLTableProfileRecord::Score entry{std::u16string(name.substr(0, 3)), score};
    auto& list = record.topTen;
    if (list.count() >= UserProfileTableRecord::kMaxEntries) {
        // The tenth (last) entry gives way only to a higher score.
        auto& last = list[UserProfileTableRecord::kMaxEntries - 1];
        if (score <= last.score)
            return;
        last = entry;
        while (list.count() > UserProfileTableRecord::kMaxEntries)
            list.removeAt(list.count() - 1);
    } else {
        list.append(entry);
    }
    std::vector<GLTableProfileRecord::Score> sorted(list.begin(), list.end());
    // The new entry stands last before the stable sort, so it lands behind older entries of the
    // same score.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    list.clear();
    for (auto& e : sorted)
        list.append(std::move(e));
}

void UserProfileTablesSection::FillDefaultHighScores(Qd::s32 tableIndex, UserProfileTableRecord& record)
{
    if (!record.topTen.empty())
        return;
    // A record whose list was empty is marked even when no defaults are found for it.
    record.flags |= UserProfileTableRecord::kChangeMark;
    std::vector<DefaultHighScore> defaults;
    if (!m_defaults || !m_defaults->defaultHighScores(tableIndex, defaults))
        return;
    for (const auto& d : defaults) {
        if (record.topTen.count() >= UserProfileTableRecord::kMaxEntries)
            break;
        // Defaults keep the order of their source; they are not sorted here.
        record.topTen.append(GLTableProfileRecord::Score{profileDecodeName(d.nameUtf8), d.score});
    }
}

void UserProfileTablesSection::FillAllDefaultHighScores()
{
    for (Qd::s32 i = 0; i < kTableCount; ++i)
        FillDefaultHighScores(i, m_records[static_cast<std::size_t>(i)]);
}

void UserProfileTablesSection::ResetBestScores()
{
    for (auto& r : m_records) {
        r.bestScore = 0;
        r.flags |= UserProfileTableRecord::kChangeMark;
    }
}

void UserProfileTablesSection::ReleaseStorage()
{
    for (auto& r : m_records)
        r.storage.release();
}

Qd::s32 UserProfileTablesSection::TableWithHighestBest() const
{
    Qd::s32 best = -1;
    Qd::u64 highest = 0;
    for (Qd::s32 i = 0; i < kTableCount; ++i) {
        const Qd::u64 v = static_cast<Qd::u64>(m_records[static_cast<std::size_t>(i)].bestScore);
        // Strictly greater, so the lowest index wins a tie. As the comparison is unsigned, a
        // negative best score outranks any positive one.
        if (v > highest) {
            highest = v;
            best = i;
        }
    }
    return best < 0 ? 1 : best;
}

// The default of -1 matches no index, so nothing is left out of the sum.
Qd::s64 UserProfileTablesSection::SumOfBestScores(Qd::s32 exceptIndex) const
{
    // Stored scores are any 64-bit values: the sum wraps rather than overflow.
    Qd::u64 sum = 0;
    for (Qd::s32 i = 0; i < kTableCount; ++i)
        if (i != exceptIndex)
            sum += static_cast<Qd::u64>(m_records[static_cast<std::size_t>(i)].bestScore);
    return static_cast<Qd::s64>(sum);
}
