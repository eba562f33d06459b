/*
 * Holds a configuration tree in memory, edits it and writes it back as text. A value is a tagged
 * union that owns its bytes, its struct or its block of elements, and structs own further values,
 * so copying, comparing, clearing and writing recurse between the two classes. Replacements are
 * built aside before the old content is freed, because the new content may come from inside the
 * old. A struct keeps its members in order and, from eight members on, finds them through a hash
 * table of positions, which is bypassed once a caller could have changed a name directly.
 */
#include "engine/io/config.h"

#include "engine/io/config_lexer.h"
#include "os/core/debug.h"
#include "os/core/locale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Qd {

namespace {

void appendBytes(DynamicArray<char>& out, const char* data, s32 n)
{
    for (s32 i = 0; i < n; ++i)
        out.append(data[i]);
}

void appendText(DynamicArray<char>& out, const char* text) { appendBytes(out, text, static_cast<s32>(std::strlen(text))); }

void appendIndent(DynamicArray<char>& out, s32 level)
{
    for (s32 i = 0; i < level * 4; ++i)
        out.append(' ');
}

// printf "%g" in the "C" locale.
s32 formatG(char (&buffer)[64], double value)
{
    // Keeps the decimal separator a point whatever the user's locale, for as long as the scope
    // lives.
    OsCLocaleScope scope;
    int n = std::snprintf(buffer, sizeof buffer, "%g", value);
    // snprintf returns the length it wanted, not what it wrote, so a result that was cut short
    // counts as the 63 characters present.
    return n < 0 ? 0 : (n >= static_cast<int>(sizeof buffer) ? static_cast<s32>(sizeof buffer) - 1 : n);
}

// Gives null for an empty or negative length, so an empty text owns no block. The copy has no
// terminator; its length must travel with it.
char* copyBytes(const char* data, s32 n)
{
    if (n <= 0)
        return nullptr;
    char* block = new char[static_cast<std::size_t>(n)];
    std::memcpy(block, data, static_cast<std::size_t>(n));
    return block;
}

} // namespace

// ---- ConfigValue

ConfigValue::ConfigValue(const ConfigValue& source) : ConfigValue() { assign(source); }

ConfigValue::ConfigValue(ConfigValue&& source) noexcept : m_kind(source.m_kind)
{
    m_array = source.m_array; // the largest member covers the whole union
    source.m_kind = Null;
    source.m_array.count = 0;
    source.m_array.capacity = 0;
    source.m_array.elements = nullptr;
}

ConfigValue& ConfigValue::operator=(const ConfigValue& source)
{
    if (this != &source)
        assign(source);
    return *this;
}

ConfigValue& ConfigValue::operator=(ConfigValue&& source) noexcept
{
    // Without this test a self-move would free the content it is about to take. For the same
    // reason the source must not lie inside this value: clear() runs before its fields are read.
    if (this != &source) {
        clear();
        m_kind = source.m_kind;
        m_array = source.m_array;
        source.m_kind = Null;
        source.m_array.count = 0;
        source.m_array.capacity = 0;
        source.m_array.elements = nullptr;
    }
    return *this;
}

s32 ConfigValue::count() const
{
    switch (m_kind) {
    case Null: return 0;
    case Array: return m_array.count;
    default: return 1;
    }
}

PureString ConfigValue::text() const
{
    if (m_kind != Text)
        return PureString();
    return PureString(m_text.bytes, m_text.length);
}

// Elements were constructed in place in raw memory, so each is destroyed by hand and the block
// goes back through operator delete, not delete[]. The fields end up as in a new value, so
// clearing twice is harmless.
void ConfigValue::clear()
{
    switch (m_kind) {
    case Text: delete[] m_text.bytes; break;
    case Struct: delete m_struct; break;
    case Array:
        for (s32 i = 0; i < m_array.count; ++i)
            m_array.elements[i].~ConfigValue();
        ::operator delete(m_array.elements);
        break;
    case Null: break;
    }
    m_kind = Null;
    m_array.count = 0;
    m_array.capacity = 0;
    m_array.elements = nullptr;
}

void ConfigValue::assign(const ConfigValue& source)
{
    if (this == &source)
        return;
    ConfigValue copy;
    switch (source.m_kind) {
    case Null: break;
    case Text:
        copy.m_kind = Text;
        copy.m_text.length = source.m_text.length;
        copy.m_text.bytes = copyBytes(source.m_text.bytes, source.m_text.length);
        break;
    case Struct:
        copy.m_kind = Struct;
        // The struct's copy constructor calls back into assign() for each member value, which
        // makes the copy deep.
        copy.m_struct = new ConfigStruct(*source.m_struct);
        break;
    case Array:
        copy.makeEmptyArray();
        for (s32 i = 0; i < source.m_array.count; ++i)
            copy.appendElement()->assign(source.m_array.elements[i]);
        break;
    }
    // Built aside first, so a source below this value survives the clear.
    *this = static_cast<ConfigValue&&>(copy);
}

// Kinds must match, so a one-element array differs from its bare element. Numbers compare as
// texts: "1" and "1.0" are different.
bool ConfigValue::equals(const ConfigValue& a, const ConfigValue& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Null: return true;
    case Text: return qdStringsEqual(a.text(), b.text());
    case Struct: return ConfigStruct::equals(*a.m_struct, *b.m_struct);
    case Array:
        if (a.m_array.count != b.m_array.count)
            return false;
        for (s32 i = 0; i < a.m_array.count; ++i)
            if (!equals(a.m_array.elements[i], b.m_array.elements[i]))
                return false;
        return true;
    }
    return false;
}

void ConfigValue::setText(PureString view)
{
    char* bytes = copyBytes(view.data, view.length); // the view may lie inside this value
    clear();
    m_kind = Text;
    m_text.length = view.length > 0 ? view.length : 0;
    m_text.bytes = bytes;
}

// Six significant digits are kept: 0.1f becomes "0.1", and 1234567 becomes "1.23457e+06".
void ConfigValue::setFloat(float value)
{
    char buffer[64];
    s32 n = formatG(buffer, value);
    setText(PureString(buffer, n));
}

// Frees the old content even when it is already a struct. The value owns the returned struct,
// which lives until the value is cleared or replaced.
ConfigStruct* ConfigValue::makeStruct()
{
    clear();
    m_kind = Struct;
    m_struct = new ConfigStruct();
    return m_struct;
}

void ConfigValue::makeEmptyArray()
{
    clear();
    m_kind = Array;
    m_array.count = 0;
    m_array.capacity = 0;
    m_array.elements = nullptr;
}

void ConfigValue::makeArray()
{
    if (m_kind == Array)
        return;
    if (m_kind == Null) {
        makeEmptyArray();
        return;
    }
    // The content is moved out first, since makeEmptyArray() would free it. The move leaves this
    // value null, so that call has nothing to release.
    ConfigValue held(static_cast<ConfigValue&&>(*this));
    makeEmptyArray();
    *appendElement() = static_cast<ConfigValue&&>(held);
}

// i must be 0 or more. On the text "x", element(0) is the text itself, while element(2) first
// wraps it and then grows it to "x", null, null. The pointer holds until the array next grows or
// loses an element.
ConfigValue* ConfigValue::element(s32 i)
{
    if (i == 0 && m_kind != Array)
        return this;
    if (m_kind != Array)
        makeArray();
    if (m_array.count <= i)
        growElements(i + 1);
    return &m_array.elements[i];
}

ConfigValue* ConfigValue::elementAt(s32 i)
{
    // This covers a null value too: index 0 returns the value itself, so a non-null result does
    // not mean there is content.
    if (i == 0 && m_kind != Array)
        return this;
    if (m_kind != Array || i < 0 || i >= m_array.count)
        return nullptr;
    return &m_array.elements[i];
}

ConfigValue* ConfigValue::appendElement()
{
    if (m_kind != Array)
        makeArray();
    s32 n = m_array.count;
    growElements(n + 1);
    return &m_array.elements[n];
}

// Grows the array to count elements, the new ones null. The block grows
// geometrically, so an element set far beyond the end ("a[60000] = 1") or a
// long run of appends costs linear time.
void ConfigValue::growElements(s32 count)
{
    // The value must already be an array and count no less than its present count, as this step
    // destroys nothing.
    s32 n = m_array.count;
    if (count > m_array.capacity) {
        // Starts at 4 and doubles: a fifth element gives 8 slots, and 60000 elements in an empty
        // array give 65536. Above 2^29 the exact count is taken, because doubling again could
        // overflow an s32.
        s32 capacity = m_array.capacity < 4 ? 4 : m_array.capacity;
        while (capacity < count)
            capacity = capacity > (1 << 29) ? count : capacity * 2;
        auto* block = static_cast<ConfigValue*>(::operator new(sizeof(ConfigValue) * static_cast<std::size_t>(capacity)));
        // Each element is moved into raw memory and its emptied source destroyed, so ownership
        // passes without copying. Element pointers taken earlier now dangle.
        for (s32 i = 0; i < n; ++i) {
            ::new (&block[i]) ConfigValue(static_cast<ConfigValue&&>(m_array.elements[i]));
            m_array.elements[i].~ConfigValue();
        }
        ::operator delete(m_array.elements);
        m_array.elements = block;
        m_array.capacity = capacity;
    }
    for (s32 i = n; i < count; ++i)
        ::new (&m_array.elements[i]) ConfigValue();
    m_array.count = count;
}

// Each later element moves down one slot, the first move freeing the removed content; the emptied
// last slot is then destroyed. The capacity stays until the last element goes, and even then the
// value remains an array, not null.
void ConfigValue::removeElement(s32 i)
{
    if (m_kind != Array || i < 0 || i >= m_array.count)
        return;
    for (s32 k = i; k + 1 < m_array.count; ++k)
        m_array.elements[k] = static_cast<ConfigValue&&>(m_array.elements[k + 1]);
    m_array.elements[m_array.count - 1].~ConfigValue();
    --m_array.count;
    if (m_array.count == 0) {
        ::operator delete(m_array.elements);
        m_array.elements = nullptr;
        m_array.capacity = 0;
    }
}

void ConfigValue::write(DynamicArray<char>& out, s32 level) const
{
    switch (m_kind) {
    // An empty struct is written with a line break between its braces, so the two forms differ.
    case Null: appendText(out, "{}"); break;
    case Text: {
        // Unquoted form needs at least one byte and word bytes throughout; an empty text is
        // written as "" so that it stays visible.
        bool bare = m_text.length > 0;
        for (s32 i = 0; bare && i < m_text.length; ++i)
            bare = configIsWordByte(static_cast<u8>(m_text.bytes[i]));
        if (bare) {
            appendBytes(out, m_text.bytes, m_text.length);
            break;
        }
        static const char hex[] = "0123456789abcdef";
        out.append('"');
        for (s32 i = 0; i < m_text.length; ++i) {
            // Read as unsigned, so bytes from 128 up are not taken for control characters and go
            // out unchanged. A tab, value 9, becomes \x09.
            u8 c = static_cast<u8>(m_text.bytes[i]);
            if (c == '"' || c == '\\') {
                out.append('\\');
                out.append(static_cast<char>(c));
            } else if (c == '\n') {
                out.append('\\');
                out.append('n');
            } else if (c < 32) {
                out.append('\\');
                out.append('x');
                out.append(hex[c >> 4]);
                out.append(hex[c & 15]);
            } else {
                out.append(static_cast<char>(c));
            }
        }
        out.append('"');
        break;
    }
    case Struct: m_struct->write(out, level); break;
    case Array:
        appendText(out, "[\n");
        for (s32 i = 0; i < m_array.count; ++i) {
            appendIndent(out, level + 1);
            m_array.elements[i].write(out, level + 1);
            out.append('\n');
        }
        appendIndent(out, level);
        out.append(']');
        break;
    }
}

// ---- ConfigStruct

namespace {

// The length test keeps memcmp away from empty names, whose pointers may be null.
bool sameName(const String& a, PureString b)
{
    return a.length == b.length && (b.length == 0 || std::memcmp(a.data, b.data, static_cast<std::size_t>(b.length)) == 0);
}

// FNV-1a over the name's bytes.
u32 nameHash(PureString name)
{
    u32 h = 2166136261u;
    for (s32 i = 0; i < name.length; ++i)
        h = (h ^ static_cast<u8>(name.data[i])) * 16777619u;
    return h;
}

} // namespace

ConfigValue* ConfigStruct::find(PureString name) const
{
    // The table is used only while the names are known to match it; otherwise every member is
    // compared in order. The probe ends because at least half the slots are free. Among duplicate
    // names both ways return the earliest, since members are entered in order and later ones land
    // further along the same probe.
    if (m_slots && !m_namesOpen) {
        const u32 mask = static_cast<u32>(m_slotCount - 1);
        for (u32 at = nameHash(name) & mask;; at = (at + 1) & mask) {
            const s32 i = m_slots[at];
            if (i < 0)
                return nullptr;
            if (sameName(m_members[i].name, name))
                return const_cast<ConfigValue*>(&m_members[i].value);
        }
    }
    for (s32 i = 0; i < m_members.count(); ++i) {
        const ConfigMember& m = m_members[i];
        if (sameName(m.name, name))
            return const_cast<ConfigValue*>(&m.value);
    }
    return nullptr;
}

// The pointer leads into the member array, so a later append may invalidate it.
ConfigValue* ConfigStruct::member(PureString name)
{
    if (ConfigValue* v = find(name))
        return v;
    return &appendMember(name).value;
}

ConfigMember& ConfigStruct::appendUnindexed()
{
    m_members.append(ConfigMember());
    return m_members.last();
}

ConfigMember& ConfigStruct::appendMember()
{
    // The caller sets the name after this returns, so no hash can be stored now. Lookups stay
    // linear until clear() or assign() resets the flag.
    m_namesOpen = true;
    return appendUnindexed();
}

ConfigMember& ConfigStruct::appendMember(PureString name)
{
    ConfigMember& m = appendUnindexed();
    m.name = String(PureString(name.data ? name.data : "", name.length));
    if (m_namesOpen)
        return m;
    // The table takes new members until it is half full, then is rebuilt larger. The eighth member
    // creates 32 slots, which serve up to 16 members; the 17th leads to 128, the first power of
    // two not below 4 * 17.
    if (m_slots && 2 * m_members.count() <= m_slotCount)
        indexMember(m_members.count() - 1);
    else if (m_members.count() >= kIndexFrom)
        rebuildIndex();
    return m_members.last();
}

// Needs a free slot, which the callers ensure by keeping the table at most half full. Positions
// are stored rather than pointers, so the entries stay valid when the member array moves.
void ConfigStruct::indexMember(s32 position)
{
    const u32 mask = static_cast<u32>(m_slotCount - 1);
    u32 at = nameHash(m_members[position].name.view()) & mask;
    while (m_slots[at] >= 0)
        at = (at + 1) & mask;
    m_slots[at] = position;
}

// Also closes the names again through releaseIndex(), so call it only when every name is final.
void ConfigStruct::rebuildIndex()
{
    releaseIndex();
    if (m_members.count() < kIndexFrom)
        return;
    s32 n = 16;
    while (n < 4 * m_members.count())
        n *= 2;
    m_slots = new s32[static_cast<std::size_t>(n)];
    m_slotCount = n;
    // Every slot must be marked free before the first insertion, because probing stops at a
    // negative entry.
    for (s32 i = 0; i < n; ++i)
        m_slots[i] = -1;
    for (s32 i = 0; i < m_members.count(); ++i)
        indexMember(i);
}

void ConfigStruct::releaseIndex()
{
    delete[] m_slots;
    m_slots = nullptr;
    m_slotCount = 0;
    m_namesOpen = false;
}

ConfigValue* ConfigStruct::findPath(PureString path)
{
    // Only the first dot splits the path: "a.b.c" looks up a, then a member named "b.c" inside it.
    s32 dot = -1;
    for (s32 i = 0; i < path.length; ++i)
        if (path.data[i] == '.') {
            dot = i;
            break;
        }
    if (dot < 0)
        return find(path);
    ConfigValue* first = find(qdStringLeft(path, dot));
    if (!first || !first->isStruct())
        return nullptr;
    return first->structValue()->member(qdStringSkip(path, dot + 1));
}

ConfigValue* ConfigStruct::findPathOrTrap(PureString path)
{
    ConfigValue* v = findPath(path);
    if (!v)
        osFatal("configuration path not found");
    return v;
}

// Missing paths and values that are not text both give an empty view. Since findPath() does the
// lookup, asking for an absent "a.x" in an existing struct a adds x with a null value.
PureString ConfigStruct::findText(PureString path)
{
    ConfigValue* v = findPath(path);
    return v ? v->text() : PureString();
}

// Null means either that the path is missing or that its value is of another kind.
ConfigStruct* ConfigStruct::findStruct(PureString path)
{
    ConfigValue* v = findPath(path);
    return v ? v->structValue() : nullptr;
}

ConfigStruct* ConfigStruct::requireStruct(PureString path)
{
    ConfigStruct* s = findStruct(path);
    if (!s)
        osFatal("configuration struct not found");
    return s;
}

ConfigStruct* ConfigStruct::structMember(PureString name)
{
    ConfigValue* v = find(name);
    if (!v)
        return appendMember(name).value.makeStruct();
    // A member that exists with a null value, as member() creates it, also counts as another kind
    // here.
    if (!v->isStruct())
        osFatal("configuration member is not a struct");
    return v->structValue();
}

void ConfigStruct::getInt(PureString name, s32& destination) const
{
    // An array or struct leaves the destination alone as well. If the conversion throws, the
    // assignment has not happened yet, so the old value survives.
    ConfigValue* v = find(name);
    if (v && v->isText())
        destination = v->text().toInt();
}

void ConfigStruct::getFloat(PureString name, float& destination) const
{
    ConfigValue* v = find(name);
    if (v && v->isText())
        destination = static_cast<float>(v->text().toDouble());
}

void ConfigStruct::getBool(PureString name, bool& destination) const
{
    // "true" and "false" in any case; "1", "0", "on" and "off" exactly.
    ConfigValue* v = find(name);
    // Text that matches none of the words below also leaves the destination as it was.
    if (!v || !v->isText())
        return;
    const PureString t = v->text();
    if (qdStringEqualsNoCase(t, PureString("true", 4)) || qdStringsEqual(t, PureString("1", 1)) ||
        qdStringsEqual(t, PureString("on", 2)))
        destination = true;
    else if (qdStringEqualsNoCase(t, PureString("false", 5)) || qdStringsEqual(t, PureString("0", 1)) ||
             qdStringsEqual(t, PureString("off", 3)))
        destination = false;
}

void ConfigStruct::getText(PureString name, String& destination) const
{
    ConfigValue* v = find(name);
    if (v && v->isText())
        destination = String(PureString(v->text().data ? v->text().data : "", v->text().length));
}

void ConfigStruct::setFloat(PureString name, float value) { member(name)->setFloat(value); }

void ConfigStruct::setInt(PureString name, s32 value)
{
    // Floats hold whole numbers of this size exactly, so 250000 is written as "250000". From one
    // million up the "%g" form takes over: 2500000 becomes "2.5e+06".
    float f = static_cast<float>(value);
    if (f > -1000000.0f && f < 1000000.0f) {
        char buffer[32];
        int n = std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(f));
        member(name)->setText(PureString(buffer, n));
    } else {
        member(name)->setFloat(f);
    }
}

// Order counts: the same members in another order make the structs unequal.
bool ConfigStruct::equals(const ConfigStruct& a, const ConfigStruct& b)
{
    if (a.m_members.count() != b.m_members.count())
        return false;
    for (s32 i = 0; i < a.m_members.count(); ++i) {
        const ConfigMember& x = a.m_members[i];
        const ConfigMember& y = b.m_members[i];
        if (x.name.length != y.name.length ||
            (x.name.length && std::memcmp(x.name.data, y.name.data, static_cast<std::size_t>(x.name.length)) != 0))
            return false;
        if (!ConfigValue::equals(x.value, y.value))
            return false;
    }
    return true;
}

void ConfigStruct::assign(ConfigStruct& target, const ConfigStruct& source)
{
    if (&target == &source)
        return;
    // The copy is finished before the target changes, so the source may be a struct inside the
    // target.
    DynamicArray<ConfigMember> copy;
    if (source.m_members.count() > 0) {
        copy.setCapacity(source.m_members.count());
        for (s32 i = 0; i < source.m_members.count(); ++i) {
            ConfigMember m;
            m.name = source.m_members[i].name;
            m.value.assign(source.m_members[i].value);
            copy.append(static_cast<ConfigMember&&>(m));
        }
    }
    target.m_members = static_cast<DynamicArray<ConfigMember>&&>(copy);
    // The old table describes the replaced members, so it must be rebuilt after the move. This
    // also restores indexed lookups if names had been open.
    target.rebuildIndex();
}

void ConfigStruct::write(DynamicArray<char>& out, s32 level) const
{
    appendText(out, "{\n");
    writeMembers(out, level + 1);
    appendIndent(out, level);
    out.append('}');
}

// Adds no braces, so it can also write a top level that has none; write() puts them around it and
// passes a deeper level.
void ConfigStruct::writeMembers(DynamicArray<char>& out, s32 level) const
{
    for (s32 i = 0; i < m_members.count(); ++i) {
        const ConfigMember& m = m_members[i];
        appendIndent(out, level);
        appendBytes(out, m.name.data, m.name.length);
        appendText(out, " = ");
        m.value.write(out, level);
        out.append('\n');
    }
}

String ConfigStruct::toText(const ConfigStruct& s)
{
    DynamicArray<char> out;
    s.write(out, 0);
    return String(PureString(out.count() ? out.items() : "", out.count()));
}

bool qdConfigParseBool(const ConfigValue& value, bool fallback)
{
    // Values that are not text give an empty view, match nothing and end at fallback. The length
    // is tested before the first byte, as that view has no data. Unlike getBool(), "on" and "off"
    // match here in any case.
    PureString t = value.text();
    if (t.length == 1 && t.data[0] == '0')
        return false;
    if (t.length == 1 && t.data[0] == '1')
        return true;
    if (qdStringEqualsNoCase(t, PureString("false", 5)) || qdStringEqualsNoCase(t, PureString("off", 3)))
        return false;
    if (qdStringEqualsNoCase(t, PureString("true", 4)) || qdStringEqualsNoCase(t, PureString("on", 2)))
        return true;
    return fallback;
}

} // namespace Qd
