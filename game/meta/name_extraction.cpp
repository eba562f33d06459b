/*
 * Pulls a first name out of JSON bytes with the nlohmann event parser and converts it from UTF-8
 * to 16-bit units. The parser calls the reader for each token: a matching key arms a flag, and the
 * next event either takes the string or disarms the flag. The output is written only after a name
 * was found, so earlier contents survive a failed search.
 */
#include "game/meta/name_extraction.h"

#include "engine/core/string.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

// Walks the events only: no document is built, nesting is bounded, and the
// walk stops at the first name.
class FirstNameReader : public nlohmann::json_sax<nlohmann::json> {
public:
    bool found = false;
    std::string value;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& s) override
    {
        // For "first_name": ["x"] the array's start has already cleared the flag, so "x" is not
        // taken.
        if (m_keyIsName && m_inObject.back()) {
            value = std::move(s);
            found = true;
            return false;
        }
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override
    {
        m_keyIsName = k == "first_name";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar()
    {
        m_keyIsName = false;
        return true;
    }
    bool open(bool object)
    {
        m_keyIsName = false;
        // The stack starts with one base entry, so its size is the open depth plus one: 64 levels
        // pass and the 65th stops the walk.
        if (static_cast<Qd::s32>(m_inObject.size()) > kNameResponseMaxDepth)
            return false;
        m_inObject.push_back(object);
        return true;
    }
    bool close()
    {
        m_keyIsName = false;
        // The base entry is never popped, which keeps back() valid in string().
        if (m_inObject.size() > 1)
            m_inObject.pop_back();
        return true;
    }

    std::vector<bool> m_inObject{false};
    bool m_keyIsName = false;
};

} // namespace

void ExtractFirstNameFrom(const Qd::u8* data, Qd::s32 length, ExtractedName& name)
{
    if (!data || length <= 0)
        return;
    const Qd::s32 n = std::min(length, kNameResponseMaxBytes);
    FirstNameReader reader;
    // The result is ignored because stopping at a name also makes it false; only found tells the
    // cases apart.
    nlohmann::json::sax_parse(data, data + n, &reader, nlohmann::json::input_format_t::json, false);
    if (!reader.found)
        return;
    Qd::Utf8DecodeBuffer units;
    // 256 units take at most 1024 bytes.
    Qd::qdUtf8DecodeToBuffer(reader.value.data(), static_cast<Qd::s32>(std::min<size_t>(reader.value.size(), 1024)),
                             units);
    // Capped before the copy so that it stays inside the fixed array; units past count keep their
    // old contents.
    name.count = std::min<Qd::u32>(units.count, ExtractedName::kCapacity);
    std::copy(units.units, units.units + name.count, name.units);
}

void ExtractFirstName(const DataBuffer* response, ExtractedName& name)
{
    if (response)
        ExtractFirstNameFrom(response->data, response->length, name);
}
