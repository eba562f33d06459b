// The animation description language of animwrite (and of the animation
// sections of GUI movie descriptions): builds an animation file (".qda")
// from a text description, prints a file back as a description, or checks
// that a file survives reading and writing unchanged.
//
// Every file built is read back through the engine's reader and written
// again; the two must agree byte for byte. A description is one command per
// line ('#' starts a comment):
//   revision N          body revision (default 7; below 7 there is no rate)
//   length L            length in channel time units
//   rate R              channel time units per second (default 1)
//   loop 0|1            play once or loop
//   clip NAME START END name of at most 24 bytes, times in channel units
//   track TARGET PROPERTY [NAME]
//                       a target index (up to 0xFFFFF) or, above it, a type
//                       id with the target's name ('-' for none)
//   channel KIND        the track's channel; KIND is one of
//       none, linear_float, step_float, constant_float, linear_point3,
//       step_bool, slerp_rotation, lerp_rotation, translation_rotation,
//       translation_rotation_scale, constant_transform, matrix3x4, noise,
//       and the compound kinds channel3, euler ORDER (0 to 11), transform
//   key T V...          one key: a time and the kind's values (1 float, 3 for
//                       points, 0|1 for bool, x y z w for rotations,
//                       tx ty tz x y z w [sx sy sz] for transforms)
//   value V             the constant_float value
//   translation X Y Z / rotation X Y Z W / scale X Y Z
//                       the parts of a constant_transform
//   noise SEED FREQUENCY STRENGTH CENTER ROUGHNESS R0 R1 R2 R3 FRACTAL
//                       the noise channel's record (R0..R3 reserved, FRACTAL
//                       0|1)
//   sub KIND            the next sub-channel of the compound channel above
//                       (channel3: three, 'none' for an absent one; euler:
//                       three float kinds; transform: two); the key, value
//                       and noise lines after it are the sub-channel's.
//                       Sub-channels are not compound themselves.
// Matrix3x4 keys are a time and twelve values: rotation rows 0-2, then the
// translation.
#include "tools/animwrite/text/anim_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/compound_channels.h"
#include "engine/anim/noise_channel.h"
#include "engine/anim/quaternion_channels.h"
#include "engine/anim/simple_channels.h"
#include "engine/anim/track_channels.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

using namespace Qd;

namespace {

// Every fault in a description or a file is thrown as this type. parse catches it, and nothing
// wider, to put the line number in front, so an exception of another type passes through without
// one.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row ties the word used in descriptions to the type id stored in the file and to the shape of
// the channel's data. parse takes its checks from these fields, so a wrong count changes which
// descriptions are accepted.
struct Kind {
    const char* name;
    u32 typeId;
    // The time is not counted: translation_rotation_scale has 3 + 4 + 3 = 10 here, and its keys
    // hold 11 floats.
    int values; // floats after the time in a key; 0 for keyless kinds
    int subs = 0; // sub-channels of a compound kind
    // Marks the kinds that parse accepts as an angle of an euler channel.
    bool floatValued = false;
};

// Both lookups use this one table, so a channel dumped by name is built again with the same id.
// "none" has to stay first, because a new ChannelDesc points at element 0. A new kind with plain
// float keys is written by the default path of writeChannel, but describe still needs a branch
// that can read its class.
const Kind kKinds[] = {
    {"none", 0, 0},
    {"linear_float", 0x3003, 1, 0, true},
    {"step_float", 0x3007, 1, 0, true},
    {"constant_float", 0x3006, 0, 0, true},
    {"linear_point3", 0x3041, 3},
    {"step_bool", 0x3061, 1},
    {"slerp_rotation", 0x3081, 4},
    {"lerp_rotation", 0x3082, 4},
    {"translation_rotation", 0x3223, 7},
    {"translation_rotation_scale", 0x3224, 10},
    {"constant_transform", 0x3227, 0},
    {"matrix3x4", 0x3221, 12},
    {"noise", 0x3008, 0, 0, true},
    {"channel3", 0x3200, 0, 3},
    {"euler", 0x3201, 0, 3},
    {"transform", 0x3220, 0, 2},
};

constexpr u32 kEulerId = 0x3201;
constexpr u32 kNoiseId = 0x3008;

// The search is linear and exact, including case. An empty name matches no row, so a 'channel' or
// 'sub' line without a kind also ends in this failure.
const Kind& kindNamed(const std::string& name)
{
    for (const Kind& k : kKinds)
        if (name == k.name)
            return k;
    throw Failure("unknown channel kind '" + name + "'");
}

// The reverse lookup, used on channels that were read from a file. An id outside the table is
// refused here, before describe looks at the object's class.
const Kind& kindOf(u32 typeId)
{
    for (const Kind& k : kKinds)
        if (k.typeId == typeId)
            return k;
    throw Failure("channel type " + std::to_string(typeId) + " has no description form");
}

// One channel of any kind, as a union of the fields that the kinds need; kind decides which of
// them writeChannel and channelText look at. The others keep their defaults and are not output.
struct ChannelDesc {
    // Points into the static table, so copies of the description stay valid. A track without a
    // 'channel' line keeps this default and is written as "none".
    const Kind* kind = &kKinds[0];
    // Each inner vector is one key and holds 1 + kind->values floats.
    std::vector<std::vector<float>> keys; // time first
    float value = 0.0f;
    // A part is written and printed only when its bit is set, so the defaults of the three arrays
    // below do not reach the file on their own.
    u32 flags = 0; // constant_transform parts: 1 translation, 2 rotation, 4 scale
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    u32 order = 0; // euler
    u32 seed = 0;  // noise: seed, then frequency, strength, center,
    float noise[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // roughness, reserved
    u32 fractal = 0;
    std::vector<ChannelDesc> subs;
};

struct TrackDesc {
    u32 target = 0;
    u32 property = 0;
    // Keeps "no name" apart from an empty name, which the file stores differently: length byte
    // 0xFF against length byte 0.
    bool hasName = false;
    std::string name;
    ChannelDesc channel;
};

struct ClipDesc {
    std::string name;
    float start = 0, end = 0;
};

// The form in the middle of every path: parse and describe produce it, write and text consume it.
// Whatever it has no field for is lost between reading and writing, and roundTrip reports that as
// a difference.
struct Desc {
    u32 revision = 7;
    float length = 0, rate = 1;
    u32 loop = 0;
    std::vector<ClipDesc> clips;
    std::vector<TrackDesc> tracks;
};

// ---- Parsing.

float number(std::istringstream& in, const char* what)
{
    // Taking a whole word and requiring strtof to use all of it rejects input such as "1.5x",
    // which reading a float directly from the stream would accept as 1.5 and leave the x behind.
    std::string word;
    if (!(in >> word))
        throw Failure(std::string("missing ") + what);
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // The finite test refuses "nan" and "inf" and also numbers too large for a float, since strtof
    // returns infinity for those. The time order check on keys relies on there being no NaN.
    if (end == word.c_str() || *end != '\0' || !std::isfinite(v))
        throw Failure(std::string("bad ") + what + " '" + word + "'");
    return v;
}

u32 integer(std::istringstream& in, const char* what, u32 hi)
{
    std::string word;
    if (!(in >> word))
        throw Failure(std::string("missing ") + what);
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16, "16" is 16, and "010" is octal, giving 8.
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    // The minus sign needs its own test because strtoull accepts it and wraps the value around.
    // Overflow returns the largest unsigned long long, which is above any 32-bit hi and so fails
    // the range test.
    if (end == word.c_str() || *end != '\0' || word[0] == '-' || v > hi)
        throw Failure(std::string("bad ") + what + " '" + word + "'");
    return static_cast<u32>(v);
}

// Called after each command has taken its words, so one value too many is an error and not
// silently dropped.
void noMore(std::istringstream& in)
{
    std::string extra;
    if (in >> extra)
        throw Failure("unexpected '" + extra + "'");
}

// Reads line by line into a Desc, with two pointers as its state: channel is where key, value,
// noise and part lines go, and compound is the channel that may still take 'sub' lines. Faults
// inside a line get its number; the checks that need the whole description run after the loop and
// carry none.
Desc parse(std::istream& text)
{
    Desc d;
    std::string line;
    int lineNo = 0;
    ChannelDesc* channel = nullptr;
    ChannelDesc* compound = nullptr;
    while (std::getline(text, line)) {
        ++lineNo;
        // The cut is made wherever '#' stands, even inside a word, so no name can contain one.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string cmd;
        // Blank and comment lines are skipped after lineNo has counted them, so the reported
        // numbers match the text.
        if (!(in >> cmd))
            continue;
        try {
            if (cmd == "revision") {
                d.revision = integer(in, "revision", 0xFFFFFFFFu);
            } else if (cmd == "length") {
                d.length = number(in, "length");
            } else if (cmd == "rate") {
                d.rate = number(in, "rate");
            } else if (cmd == "loop") {
                d.loop = integer(in, "loop mode", 1);
            } else if (cmd == "clip") {
                ClipDesc c;
                if (!(in >> c.name))
                    throw Failure("missing clip name");
                if (c.name.size() > static_cast<size_t>(Fp::AnimationClip::kNameCapacity))
                    throw Failure("clip name '" + c.name + "' is longer than 24 bytes");
                c.start = number(in, "clip start");
                c.end = number(in, "clip end");
                d.clips.push_back(c);
            } else if (cmd == "track") {
                TrackDesc t;
                t.target = integer(in, "target", 0xFFFFFFFFu);
                t.property = integer(in, "property", 0xFFFFFFFFu);
                // Up to the limit, the target is an index and takes no name, so a name given there
                // is caught by noMore as an extra word.
                if (t.target > Fp::AnimationTrack::kTargetIndexLimit) {
                    if (!(in >> t.name))
                        throw Failure("a target above 0xFFFFF needs a name (or '-')");
                    t.hasName = t.name != "-";
                    if (!t.hasName)
                        t.name.clear();
                    // The length goes into one byte in which 0xFF means no name, which leaves 254
                    // as the longest length that can be stored.
                    if (t.name.size() > 254)
                        throw Failure("target name longer than 254 bytes");
                }
                d.tracks.push_back(t);
                // push_back may move the tracks, and with them the channels these pointers refer
                // to. Clearing both also makes the new track wait for its own 'channel' line
                // before it accepts any keys.
                channel = nullptr;
                compound = nullptr;
            } else if (cmd == "channel") {
                // channel stays set until the next 'track', also while it points at a sub-channel,
                // so a second 'channel' for the same track is refused.
                if (d.tracks.empty() || channel != nullptr)
                    throw Failure("'channel' must follow its 'track', once");
                std::string kind;
                in >> kind;
                channel = &d.tracks.back().channel;
                channel->kind = &kindNamed(kind);
                if (channel->kind->typeId == kEulerId)
                    channel->order = integer(in, "Euler order", kEulerOrderCount - 1);
                // For a compound kind both pointers now name the same channel. A 'key' placed
                // before the first 'sub' therefore reaches the compound channel and fails, as that
                // kind has no keys.
                compound = channel->kind->subs > 0 ? channel : nullptr;
                if (compound != nullptr)
                    compound->subs.reserve(static_cast<size_t>(compound->kind->subs));
            } else if (cmd == "sub") {
                if (compound == nullptr)
                    throw Failure("'sub' outside a compound channel");
                if (compound->subs.size() >= static_cast<size_t>(compound->kind->subs))
                    throw Failure(std::string("a ") + compound->kind->name + " channel has " +
                                  std::to_string(compound->kind->subs) + " sub-channels");
                std::string kind;
                in >> kind;
                ChannelDesc sub;
                sub.kind = &kindNamed(kind);
                if (sub.kind->subs > 0)
                    throw Failure("a sub-channel is not compound");
                // "none" is not marked as float-valued, so an Euler angle cannot be left out with
                // 'sub none', while a channel3 part can.
                if (compound->kind->typeId == kEulerId && !sub.kind->floatValued)
                    throw Failure("an Euler angle is a float channel, not " + kind);
                compound->subs.push_back(sub);
                // Only channel moves to the new sub-channel. compound stays on the parent, so the
                // next 'sub' line is added beside this one and not below it.
                channel = &compound->subs.back();
            } else if (channel == nullptr) {
                // The commands above work without a channel; every branch below dereferences the
                // pointer and depends on this test coming first. A misspelt command ahead of any
                // channel is also reported here.
                throw Failure("'" + cmd + "' outside a channel");
            } else if (cmd == "key") {
                // Without this test a keyless kind would accept a key with a time and no values,
                // and writeChannel would then leave it out of the file.
                if (channel->kind->values == 0)
                    throw Failure(std::string("a ") + channel->kind->name + " channel has no keys");
                std::vector<float> key{number(in, "key time")};
                for (int i = 0; i < channel->kind->values; ++i)
                    key.push_back(number(in, "key value"));
                // A bool is stored as one byte, 0 or 1, so a value such as 0.5 could not be kept.
                if (channel->kind->typeId == 0x3061 && key[1] != 0.0f && key[1] != 1.0f)
                    throw Failure("a bool key is 0 or 1");
                // Equal times are allowed: 0, 1, 1 passes, while 0, 1, 0.5 fails at the third key.
                if (!channel->keys.empty() && key[0] < channel->keys.back()[0])
                    throw Failure("keys out of time order");
                channel->keys.push_back(key);
            } else if (cmd == "noise" && channel->kind->typeId == kNoiseId) {
                // The kind is part of the branch condition, so a 'noise' line in another kind of
                // channel falls through to "unknown command". 'value' and the transform parts work
                // the same way.
                channel->seed = integer(in, "seed", 0xFFFFFFFFu);
                for (float& f : channel->noise)
                    f = number(in, "noise field");
                channel->fractal = integer(in, "fractal flag", 1);
            } else if (cmd == "value" && channel->kind->typeId == 0x3006) {
                channel->value = number(in, "value");
            } else if (channel->kind->typeId == 0x3227 &&
                       (cmd == "translation" || cmd == "rotation" || cmd == "scale")) {
                float* to = cmd == "translation" ? channel->translation
                            : cmd == "rotation"  ? channel->rotation
                                                 : channel->scale;
                const int n = cmd == "rotation" ? 4 : 3;
                for (int i = 0; i < n; ++i)
                    to[i] = number(in, "component");
                // The bits add up: a translation and a scale give 1 | 4 = 5. The parts may come in
                // any order, since writeChannel puts them out in a fixed one, and repeating a part
                // replaces its values.
                channel->flags |= cmd == "translation" ? 1u : cmd == "rotation" ? 2u : 4u;
            } else {
                throw Failure("unknown command '" + cmd + "'");
            }
            noMore(in);
        } catch (const Failure& f) {
            throw Failure("line " + std::to_string(lineNo) + ": " + f.what());
        }
    }
    // Checked at the end so that 'revision' and 'rate' may come in either order. An explicit "rate
    // 1" passes at any revision, because it equals the default and write leaves it out below the
    // rate revision.
    if (d.revision < Fp::Animation::kRateRevision && d.rate != 1.0f)
        throw Failure("a revision below 7 has no rate");
    for (const TrackDesc& t : d.tracks) {
        const ChannelDesc& c = t.channel;
        // Too many sub-channels are refused at their own line, but too few show only once all
        // lines are read. For kinds that are not compound this compares 0 with 0.
        if (c.subs.size() != static_cast<size_t>(c.kind->subs))
            throw Failure(std::string("a ") + c.kind->name + " channel needs " + std::to_string(c.kind->subs) +
                          " 'sub' lines");
    }
    return d;
}

// ---- Writing.

struct Out {
    // Grows in file order; nothing goes back to patch earlier bytes, so counts and lengths have to
    // be known before the items they describe.
    std::vector<u8> bytes;
    // Keeps the low byte only, so callers must pass values up to 255.
    void u8v(u32 v) { bytes.push_back(static_cast<u8>(v)); }
    void u32v(u32 v)
    {
        // Lowest byte first, whatever the machine's own order: 0x3003 becomes 03 30 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<u8>(v >> (8 * i)));
    }
    void f32(float f)
    {
        u32 v;
        // Copies the bit pattern without converting the value, so negative zero keeps its sign.
        // 1.0f is 0x3F800000 and is written as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        u32v(v);
    }
    void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Writes the type id and then the data laid out for that kind, calling itself for sub-channels.
// Kinds without a case of their own share the keyed layout at the end: a key count and then the
// keys.
void writeChannel(Out& o, const ChannelDesc& c)
{
    o.u32v(c.kind->typeId);
    switch (c.kind->typeId) {
    case 0:
        // An absent channel is the zero id alone, which keeps its place among the sub-channels of
        // a compound one.
        return;
    case 0x3006:
        o.f32(c.value);
        return;
    case kNoiseId:
        o.u32v(c.seed);
        for (float f : c.noise)
            o.f32(f);
        o.u8v(c.fractal);
        return;
    case 0x3200:
    case kEulerId:
    case 0x3220:
        for (const ChannelDesc& sub : c.subs)
            writeChannel(o, sub);
        // The Euler order follows the three angle channels in the file, although a description
        // gives it first, on the 'channel' line.
        if (c.kind->typeId == kEulerId)
            o.u32v(c.order);
        return;
    case 0x3227:
        // The flags word tells which parts follow. With flags 5 there are 4 + 12 + 12 = 28 bytes
        // after the type id: the flags, the translation and the scale.
        o.u32v(c.flags);
        if (c.flags & 1)
            for (float f : c.translation)
                o.f32(f);
        if (c.flags & 2)
            for (float f : c.rotation)
                o.f32(f);
        if (c.flags & 4)
            for (float f : c.scale)
                o.f32(f);
        return;
    default:
        break;
    }
    // A keyed channel without 'key' lines is written with a count of 0. Two linear_float keys take
    // 4 + 4 + 2 * 8 = 24 bytes including the type id.
    o.u32v(static_cast<u32>(c.keys.size()));
    for (const auto& k : c.keys) {
        o.f32(k[0]);
        if (c.kind->typeId == 0x3061) {
            // A bool key takes 5 bytes, a float time and one byte, unlike the other keyed kinds,
            // whose values are all floats.
            o.u8v(k[1] != 0.0f ? 1 : 0);
            continue;
        }
        for (size_t i = 1; i < k.size(); ++i)
            o.f32(k[i]);
    }
}

// Lays the whole file out in one pass: header, clips, tracks, each track ending with its channel.
// It does not validate, and relies on parse or describe having kept names and counts within their
// limits.
std::vector<u8> write(const Desc& d)
{
    Out o;
    for (u8 b : Fp::Animation::kMagic)
        o.u8v(b);
    o.u32v(Fp::Animation::kVersion);
    o.u32v(d.revision);
    // Desc has no field for this word, so it is zero in every file written, and a file with
    // another value here cannot pass roundTrip.
    o.u32v(0);
    o.f32(d.length);
    if (d.revision >= Fp::Animation::kRateRevision)
        o.f32(d.rate);
    o.u32v(d.loop);
    o.u32v(static_cast<u32>(d.clips.size()));
    for (const ClipDesc& c : d.clips) {
        // A length byte and then the characters, with no padding or terminator: a clip called
        // "run" takes 1 + 3 + 8 = 12 bytes with its two times.
        o.u8v(static_cast<u32>(c.name.size()));
        o.text(c.name);
        o.f32(c.start);
        o.f32(c.end);
    }
    o.u32v(static_cast<u32>(d.tracks.size()));
    for (const TrackDesc& t : d.tracks) {
        o.u32v(t.target);
        if (t.target > Fp::AnimationTrack::kTargetIndexLimit) {
            // 0xFF marks a missing name. The name itself is then empty, so the text call after it
            // adds nothing.
            o.u8v(t.hasName ? static_cast<u32>(t.name.size()) : 0xFFu);
            o.text(t.name);
        }
        o.u32v(t.property);
        writeChannel(o, t.channel);
    }
    return o.bytes;
}

// ---- From a read animation back to a description.

ChannelDesc describe(const AnimationChannel_float* c);

// The text form holds one level of sub-channels.
ChannelDesc describeSub(const AnimationChannel_float* c)
{
    ChannelDesc d = describe(c);
    // describe would follow deeper nesting without trouble, but parse refuses a compound 'sub', so
    // the text printed for it could not be built again.
    if (d.kind->subs > 0)
        throw Failure("a compound channel inside a compound channel has no description form");
    return d;
}

// Finds the kind by type id and then the data by the object's class, trying one cast after
// another. Values must be stored in the order writeChannel emits them, because roundTrip compares
// the bytes.
ChannelDesc describe(const AnimationChannel_float* c)
{
    ChannelDesc d;
    // A null pointer becomes the default "none" channel, so an absent part of a compound channel
    // still takes up its 'sub' line.
    if (c == nullptr)
        return d;
    d.kind = &kindOf(c->typeInfo()->id);
    auto pushKey = [&](float t, std::initializer_list<float> v) {
        std::vector<float> k{t};
        k.insert(k.end(), v);
        d.keys.push_back(k);
    };
    if (auto* f = dynamic_cast<const FloatKeyChannel*>(c)) {
        for (s32 i = 0; i < f->keyCount(); ++i)
            pushKey(f->keys()[i].time, {f->keys()[i].value});
    } else if (auto* m = dynamic_cast<const AnimationChannel_float_Matrix3x4*>(c)) {
        for (s32 i = 0; i < m->keyCount(); ++i) {
            const Matrix3x4Key& e = m->keys()[i];
            std::vector<float> k{e.time};
            k.insert(k.end(), e.m, e.m + 12);
            d.keys.push_back(k);
        }
    } else if (auto* n = dynamic_cast<const AnimationChannel_float_MaxNoise_float*>(c)) {
        d.seed = n->seed();
        // The order must match the noise array of ChannelDesc, which writeChannel and channelText
        // walk from front to back.
        const float fields[8] = {n->frequency(), n->strength(), n->center(), n->roughness(),
                                 n->reserved()[0], n->reserved()[1], n->reserved()[2], n->reserved()[3]};
        std::memcpy(d.noise, fields, sizeof fields);
        d.fractal = n->fractal() ? 1 : 0;
    } else if (auto* c3 = dynamic_cast<const AnimationChannel_float_Channel3*>(c)) {
        for (s32 i = 0; i < 3; ++i)
            d.subs.push_back(describeSub(c3->subChannel(i)));
    } else if (auto* e = dynamic_cast<const AnimationChannel_float_IndependentEulerAngles3_float*>(c)) {
        for (s32 i = 0; i < 3; ++i)
            d.subs.push_back(describeSub(e->angleChannel(i)));
        d.order = e->order();
    } else if (auto* tr = dynamic_cast<const AnimationChannel_float_Transform*>(c)) {
        d.subs.push_back(describeSub(tr->first()));
        d.subs.push_back(describeSub(tr->second()));
    } else if (auto* k = dynamic_cast<const AnimationChannel_float_Constant_float*>(c)) {
        d.value = k->value();
    } else if (auto* p = dynamic_cast<const AnimationChannel_float_Linear_Point3_float*>(c)) {
        for (s32 i = 0; i < p->keyCount(); ++i) {
            const Point3Key& e = p->keys()[i];
            pushKey(e.time, {e.value.x, e.value.y, e.value.z});
        }
    } else if (auto* b = dynamic_cast<const AnimationChannel_float_List_bool*>(c)) {
        for (s32 i = 0; i < b->keyCount(); ++i)
            pushKey(b->keys()[i].time, {b->keys()[i].value ? 1.0f : 0.0f});
    } else if (auto* s = dynamic_cast<const AnimationChannel_float_Slerp_Quaternion_float*>(c)) {
        for (s32 i = 0; i < s->keyCount(); ++i) {
            const QuaternionKey& e = s->keys()[i];
            pushKey(e.time, {e.value.x, e.value.y, e.value.z, e.value.w});
        }
    } else if (auto* l = dynamic_cast<const AnimationChannel_float_Lerp_Quaternion_float*>(c)) {
        for (s32 i = 0; i < l->keyCount(); ++i) {
            const QuaternionKey& e = l->keys()[i];
            pushKey(e.time, {e.value.x, e.value.y, e.value.z, e.value.w});
        }
    } else if (auto* t = dynamic_cast<const FloatTransformChannel*>(c)) {
        for (s32 i = 0; i < t->keyCount(); ++i) {
            const TransformKey& e = t->keys()[i];
            const TransformValue& v = e.value;
            std::vector<float> k{e.time, v.translation.x, v.translation.y, v.translation.z, v.rotation.x,
                                 v.rotation.y, v.rotation.z, v.rotation.w};
            // A key has 8 floats with its time and 11 with a scale, matching the value counts 7
            // and 10 of the two transform kinds.
            if (t->hasScale())
                k.insert(k.end(), {v.scale.x, v.scale.y, v.scale.z});
            d.keys.push_back(k);
        }
    } else if (auto* k3 = dynamic_cast<const AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float*>(
                   c)) {
        // Only the low three flag bits have a meaning (and a description form).
        if ((k3->flags() & ~7u) != 0)
            throw Failure("constant transform flags " + std::to_string(k3->flags()) + " have no description form");
        d.flags = k3->flags();
        const TransformValue& v = k3->constant();
        const float t[3] = {v.translation.x, v.translation.y, v.translation.z};
        const float r[4] = {v.rotation.x, v.rotation.y, v.rotation.z, v.rotation.w};
        const float s3[3] = {v.scale.x, v.scale.y, v.scale.z};
        std::memcpy(d.translation, t, sizeof t);
        std::memcpy(d.rotation, r, sizeof r);
        std::memcpy(d.scale, s3, sizeof s3);
    } else {
        // Reached when the type id is in the table but none of the casts above fits the object.
        throw Failure(std::string("channel type \"") + c->typeInfo()->name + "\" has no description form");
    }
    return d;
}

Desc describe(const Fp::Animation& a)
{
    Desc d;
    d.revision = a.revision;
    d.length = a.length;
    d.rate = a.rate;
    d.loop = static_cast<u32>(a.loopMode);
    // parse accepts only 0 and 1 for 'loop', so another mode would print as a line that cannot be
    // read back.
    if (d.loop > 1)
        throw Failure("loop mode " + std::to_string(d.loop) + " has no description form");
    // Takes the stored length and does not look for a terminator, which a name filling all 24
    // bytes leaves no room to assume.
    for (const Fp::AnimationClip& c : a.clips)
        d.clips.push_back({std::string(c.name, static_cast<size_t>(c.nameLength)), c.start, c.end});
    for (const Fp::AnimationTrack& t : a.tracks) {
        TrackDesc td;
        td.target = t.target;
        td.property = t.property;
        td.hasName = !t.targetName.isNull();
        if (td.hasName)
            td.name.assign(t.targetName.data(), static_cast<size_t>(t.targetName.length()));
        td.channel = describe(t.channel);
        d.tracks.push_back(td);
    }
    return d;
}

// Each public function calls this before any bytes reach the reader. Registration comes before
// buildTree, and as no flag is kept, every call runs all three steps again.
void ensureTypes()
{
    qdRegisterAnimationCreators();
    qdRegisterSceneTypes();
    TypeInfo::buildTree();
}

Desc readBack(const std::vector<u8>& bytes)
{
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    Fp::Animation a;
    try {
        // A SceneLoadError is turned into a Failure here, so that callers get one type of
        // exception for a bad file.
        Fp::Animation::load(in, a);
    } catch (const SceneLoadError& e) {
        throw Failure(std::string("the reader refuses the file: ") + e.what());
    }
    // Trailing bytes would have no place in Desc. Refusing them here gives a clearer message than
    // the byte comparison, and lets dumpAnimation notice them too.
    if (in.position() != static_cast<s64>(bytes.size()))
        throw Failure("the file has bytes past its last track");
    return describe(a);
}

// One channel's lines (keyword "channel" or "sub") with its sub-channels.
void channelText(std::string& s, const char* keyword, const ChannelDesc& c)
{
    char buf[64];
    auto num = [&](float f) {
        // Nine significant digits are enough to tell any two floats apart: 0.1f prints as
        // 0.100000001, which strtof turns back into the same bits.
        std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(f));
        s += buf;
    };
    s += std::string(keyword) + " " + c.kind->name;
    if (c.kind->typeId == kEulerId)
        s += " " + std::to_string(c.order);
    s += "\n";
    if (c.kind->typeId == kNoiseId) {
        s += "noise " + std::to_string(c.seed);
        for (float f : c.noise)
            num(f);
        s += " " + std::to_string(c.fractal) + "\n";
    }
    if (c.kind->typeId == 0x3006) {
        s += "value";
        num(c.value);
        s += "\n";
    }
    if (c.kind->typeId == 0x3227) {
        if (c.flags & 1) {
            s += "translation";
            for (float f : c.translation)
                num(f);
            s += "\n";
        }
        if (c.flags & 2) {
            s += "rotation";
            for (float f : c.rotation)
                num(f);
            s += "\n";
        }
        if (c.flags & 4) {
            s += "scale";
            for (float f : c.scale)
                num(f);
            s += "\n";
        }
    }
    for (const auto& k : c.keys) {
        s += "key";
        for (float f : k)
            num(f);
        s += "\n";
    }
    // This goes one level deep at most, since both describeSub and parse refuse compound
    // sub-channels.
    for (const ChannelDesc& sub : c.subs)
        channelText(s, "sub", sub);
}

// The text form; numbers print exactly (9 significant digits).
std::string text(const Desc& d)
{
    std::string s;
    char buf[64];
    auto num = [&](float f) {
        std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(f));
        s += buf;
    };
    s += "revision " + std::to_string(d.revision) + "\nlength";
    num(d.length);
    // Below the rate revision the file holds no rate, and parse would refuse a printed one that
    // differs from 1.
    if (d.revision >= Fp::Animation::kRateRevision) {
        s += "\nrate";
        num(d.rate);
    }
    s += "\nloop " + std::to_string(d.loop) + "\n";
    for (const ClipDesc& c : d.clips) {
        // Such a name would not come back as one word: a space splits it, '#' cuts off the rest of
        // the line, and an empty one lets the start time be taken as the name.
        if (c.name.empty() || c.name.find_first_of(" \t#\r\n") != std::string::npos)
            throw Failure("clip name '" + c.name + "' has no description form");
        s += "clip " + c.name;
        num(c.start);
        num(c.end);
        s += "\n";
    }
    for (const TrackDesc& t : d.tracks) {
        // The target is in hexadecimal and the property in decimal; integer reads both because it
        // goes by the prefix.
        std::snprintf(buf, sizeof buf, "track 0x%X %u", t.target, t.property);
        s += buf;
        if (t.target > Fp::AnimationTrack::kTargetIndexLimit) {
            // A target really named "-" is refused as well, since parse reads that word as no
            // name.
            if (t.hasName && (t.name.empty() || t.name == "-" || t.name.find_first_of(" \t#\r\n") != std::string::npos))
                throw Failure("target name '" + t.name + "' has no description form");
            s += " " + (t.hasName ? t.name : std::string("-"));
        }
        s += "\n";
        channelText(s, "channel", t.channel);
    }
    return s;
}

// Read back, described and written again: the same bytes.
void roundTrip(const std::vector<u8>& bytes)
{
    // The first comparison tests the reader and write against the original bytes, and the second
    // sends the same content through text and parse. They are separate so that the message tells
    // whether the binary form or the description loses something.
    const Desc back = readBack(bytes);
    if (write(back) != bytes)
        throw Failure("the file does not survive reading and writing unchanged");
    std::istringstream again(text(back));
    if (write(parse(again)) != bytes)
        throw Failure("the file's description does not build the same file");
}

} // namespace

namespace AnimWrite {

// The bytes are returned only after roundTrip has accepted them; on a fault the exception leaves
// the caller with no partial result.
std::vector<u8> buildAnimation(std::istream& description)
{
    ensureTypes();
    const std::vector<u8> bytes = write(parse(description));
    roundTrip(bytes);
    return bytes;
}

// Reads the file but does not compare it, so a file that checkAnimation refuses may still be
// printed here.
std::string dumpAnimation(const std::vector<u8>& bytes)
{
    ensureTypes();
    return text(readBack(bytes));
}

// Returning normally is the success result; a failed comparison, a reader error or content without
// a description form throws.
void checkAnimation(const std::vector<u8>& bytes)
{
    ensureTypes();
    roundTrip(bytes);
}

} // namespace AnimWrite
