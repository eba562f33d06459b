// The configuration tree: values (null, text, struct, array) and structs of
// named members in creation order. Numbers and booleans are texts.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

class ConfigStruct;
class ConfigParser;

class ConfigValue {
public:
    enum Kind : s32 { Null = 0, Text = 1, Struct = 2, Array = 3 };

    ConfigValue() { m_array.count = 0; m_array.capacity = 0; m_array.elements = nullptr; }
    ConfigValue(const ConfigValue& source);
    ConfigValue(ConfigValue&& source) noexcept;
    ~ConfigValue() { clear(); }
    ConfigValue& operator=(const ConfigValue& source);
    ConfigValue& operator=(ConfigValue&& source) noexcept;

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Null; }
    bool isText() const { return m_kind == Text; }
    bool isStruct() const { return m_kind == Struct; }
    bool isArray() const { return m_kind == Array; }

    // 0 for null, the element count of an array, 1 for a text or struct.
    s32 count() const;
    // The bytes of a text value; (null, 0) for other kinds.
    PureString text() const;
    // The struct of a struct value, else null.
    ConfigStruct* structValue() const { return m_kind == Struct ? m_struct : nullptr; }
    // Array elements (count() of them) of an array value, else null.
    ConfigValue* elements() const { return m_kind == Array ? m_array.elements : nullptr; }

    // Frees everything below; the value becomes null.
    void clear();
    // Deep copy.
    void assign(const ConfigValue& source);
    static bool equals(const ConfigValue& a, const ConfigValue& b);

    void setText(PureString view);
    // The "%g" text of the value.
    void setFloat(float value);
    ConfigStruct* makeStruct();
    void makeEmptyArray();
    // Null becomes an empty array, a text or struct a one-element array
    // holding it (moved); an array stays.
    void makeArray();
    // Element i of an array, extending it with nulls as needed; i = 0 on a
    // value that is not an array is the value itself.
    ConfigValue* element(s32 i);
    // The same without extending; null when out of range.
    ConfigValue* elementAt(s32 i);
    // Grows the block by one null element and raises the count; returns it.
    ConfigValue* appendElement();
    // Grows the array to count elements, the new ones null; the block grows
    // geometrically so appends stay linear.
    void growElements(s32 count);
    void removeElement(s32 i);

    // Appends the text form at an indentation level (4 spaces a level).
    void write(DynamicArray<char>& out, s32 level) const;

private:
    friend class ConfigParser;

    Kind m_kind = Null;
    union {
        struct {
            s32 length;
            char* bytes;
        } m_text;
        ConfigStruct* m_struct;
        struct {
            s32 count;
            s32 capacity; // element slots in the block; [count, capacity) unconstructed
            ConfigValue* elements;
        } m_array;
    };
};

struct ConfigMember {
    String name;
    ConfigValue value;
};

class ConfigStruct {
public:
    ConfigStruct() = default;
    ConfigStruct(const ConfigStruct& source) { assign(*this, source); }
    ~ConfigStruct() { releaseIndex(); }
    ConfigStruct& operator=(const ConfigStruct& source) {
        assign(*this, source);
        return *this;
    }

    s32 memberCount() const { return m_members.count(); }
    // A member handed out writable may be renamed: lookups in this struct
    // then compare every name, as a struct without an index does.
    ConfigMember& memberAt(s32 i) {
        m_namesOpen = true;
        return m_members[i];
    }
    const ConfigMember& memberAt(s32 i) const { return m_members[i]; }

    // The named member's value, or null when there is none (nothing added).
    ConfigValue* find(PureString name) const;
    // The named member's value; a missing member is appended with a null value.
    ConfigValue* member(PureString name);
    ConfigValue* member(const char* name) { return member(qdStringFromText(name)); }
    // Dotted path of at most two levels: "a" finds a member; "a.rest" needs a
    // struct a and returns member(rest) inside it (added when missing).
    ConfigValue* findPath(PureString path);
    ConfigValue* findPath(const char* path) { return findPath(qdStringFromText(path)); }
    ConfigValue* findPathOrTrap(PureString path);
    PureString findText(PureString path);
    ConfigStruct* findStruct(PureString path);
    ConfigStruct* requireStruct(PureString path);
    // The struct of the named member; a missing member gets a new empty
    // struct; a member of another kind stops the program.
    ConfigStruct* structMember(PureString name);

    // Typed getters: a missing (or null) member leaves the destination
    // unchanged; bad number text throws NumberParseException.
    void getInt(PureString name, s32& destination) const;
    void getFloat(PureString name, float& destination) const;
    void getBool(PureString name, bool& destination) const;
    void getText(PureString name, String& destination) const;
    void setFloat(PureString name, float value);
    void setInt(PureString name, s32 value);

    // Appends an unnamed member with a null value (its name is the caller's
    // to set, so lookups compare every name from then on).
    ConfigMember& appendMember();
    ConfigMember& appendMember(PureString name);

    // Destroys every member and frees the block.
    void clear() {
        m_members.freeStorage();
        releaseIndex();
    }

    static String toText(const ConfigStruct& s);
    static bool equals(const ConfigStruct& a, const ConfigStruct& b);
    // The target's members replaced by a copy of the source's, in a block of
    // exactly their count.
    static void assign(ConfigStruct& target, const ConfigStruct& source);

    // Appends the "{ ... }" form at a level.
    void write(DynamicArray<char>& out, s32 level) const;
    // Appends each member as "name = value" on its own line at a level.
    void writeMembers(DynamicArray<char>& out, s32 level) const;

private:
    // Structs of many members find names through an open-addressing table
    // of member positions, so a file of n statements parses in O(n).
    static constexpr s32 kIndexFrom = 8;
    ConfigMember& appendUnindexed();
    void indexMember(s32 position);
    void rebuildIndex();
    void releaseIndex();

    DynamicArray<ConfigMember> m_members;
    s32* m_slots = nullptr; // member positions, -1 for a free slot
    s32 m_slotCount = 0;    // a power of two, at least twice the members
    bool m_namesOpen = false;
};

// "0" false, "1" true; then "false"/"off" false and "true"/"on" true in any
// case. Any other text gives fallback.
bool qdConfigParseBool(const ConfigValue& value, bool fallback = false);

} // namespace Qd
