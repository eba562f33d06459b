/*
 * Turns sections into text and back by way of their property descriptions. Writing lets each
 * property valid for the section's version put its own item into an open block; reading parses the
 * text into a tree first, then hands each child node to the property of that name. The list
 * functions do this section by section. Node names and values point into text the tree holds, so
 * the tree must outlive the reads.
 */
#include "platform/section_text.h"

#include "platform/data_buffer.h"
#include "platform/section_property.h"

namespace PlatformLib {

SectionHeaderName SplitSectionHeader(std::string_view nodeName)
{
    // Searching from index 1 keeps a leading ':' in the type name: ":a:b" splits into ":a" and
    // "b", while "Foo:a:b" splits into "Foo" and "a:b".
    const size_t colon = nodeName.size() > 1 ? nodeName.find(':', 1) : std::string_view::npos;
    if (colon == std::string_view::npos)
        return {nodeName, nodeName};
    return {nodeName.substr(0, colon), nodeName.substr(colon + 1)};
}

void WriteSectionText(SectionTextWriter& writer, std::string_view name, const Section& section)
{
    const SectionDesc* d = section.Desc();
    std::string header = d->TypeName() + ":" + std::string(name);
    // The cut falls at the end, so the section name gives way first: a 20-byte type name leaves it
    // 234 bytes.
    if (header.size() > 255)
        header.resize(255);
    writer.openBlock(header);
    for (PropertyBase* p : d->Properties())
        if (p->isInVersion(d->Version()))
            p->writeTextAny(writer, p->name(), p->valueIn(&section));
    writer.closeBlock();
}

WriteBuffer* WriteSectionToText(const Section& section)
{
    WriteBuffer* buffer = new WriteBuffer(SectionBinarySize(section));
    // The writer gives up its own reference on return, so the caller's must be counted separately
    // or the buffer would go with the writer.
    buffer->addRef();
    SectionTextWriter writer(buffer);
    WriteSectionText(writer, "", section);
    return buffer;
}

bool WriteSectionToTextFile(const Section& section, const std::string& path)
{
    WriteBuffer* buffer = WriteSectionToText(section);
    DataBufferRef hold(buffer);
    // Gives back the reference from WriteSectionToText. It must follow hold, which by now keeps
    // the buffer alive for the write below.
    buffer->dropRef();
    return WriteWholeFile(path, buffer->data, buffer->length);
}

namespace {

void readChildren(const SectionTree& tree, Qd::u16 node, Section& section)
{
    const SectionDesc* d = section.Desc();
    for (Qd::u16 c = tree.firstChild(node); c != kSectionNoNode; c = tree.nextSibling(c))
        if (PropertyBase* p = d->FindProperty(tree.nodeName(c)))
            p->readTextAny(tree, c, p->valueIn(&section));
}

// Parses what remains of the reader; the tree keeps the text it points into.
SectionTextStatus parseRest(BufferReader& reader, SectionTree& tree, bool spacesInValues)
{
    // The reader's own buffer is not reachable; copy what remains.
    const Qd::s32 n = reader.Remaining();
    DataBuffer* text = reader.ReadBytes(n > 0 ? n : 0);
    DataBufferRef hold(text);
    text->dropRef();
    return tree.parse(text, 0, spacesInValues);
}

// Reads a whole file through one of the text readers.
template <class Target>
bool readTextFile(const std::string& path, Target& target, bool spacesInValues,
                  SectionTextStatus (*read)(BufferReader&, Target&, bool))
{
    DataBuffer* b = ReadWholeFile(path, kSectionFileMaxBytes);
    if (b == nullptr)
        return false;
    DataBufferRef hold(b);
    b->dropRef();
    BufferReader reader(b);
    return read(reader, target, spacesInValues) == SectionTextStatus::Ok;
}

} // namespace

void ReadSectionFromTree(const SectionTree& tree, Qd::u16 node, Section& section)
{
    // The root's name is the fixed "ROOT" and not part of the text, so it must not become a
    // section name.
    if (node != 0)
        section.SetName(SplitSectionHeader(tree.nodeName(node)).sectionName);
    readChildren(tree, node, section);
}

SectionTextStatus ReadSectionFromText(BufferReader& reader, Section& section, bool spacesInValues)
{
    SectionTree tree;
    const SectionTextStatus status = parseRest(reader, tree, spacesInValues);
    if (status != SectionTextStatus::Ok)
        return status;
    // Loose root items are read first and matching blocks after them, so a property given in both
    // is read from the block last. The block's section name is not applied, as only its children
    // are read.
    readChildren(tree, 0, section);
    for (Qd::u16 c = tree.firstChild(0); c != kSectionNoNode; c = tree.nextSibling(c))
        if (tree.node(c).kind == SectionNodeKind::Block &&
            SplitSectionHeader(tree.nodeName(c)).typeName == section.Desc()->TypeName())
            readChildren(tree, c, section);
    return SectionTextStatus::Ok;
}

bool ReadSectionFromTextFile(const std::string& path, Section& section, bool spacesInValues)
{
    return readTextFile(path, section, spacesInValues, &ReadSectionFromText);
}

void WriteSectionsText(const SectionList& list, SectionTextWriter& writer)
{
    for (Qd::s32 i = 0; i < list.Count(); ++i)
        WriteSectionText(writer, list.At(i)->Name(), *list.At(i));
}

SectionTextStatus ReadSectionsText(BufferReader& reader, SectionList& list, bool spacesInValues)
{
    SectionTree tree;
    const SectionTextStatus status = parseRest(reader, tree, spacesInValues);
    if (status != SectionTextStatus::Ok)
        return status;
    for (Qd::u16 c = tree.firstChild(0); c != kSectionNoNode; c = tree.nextSibling(c)) {
        if (!tree.isContainer(c))
            continue;
        const SectionHeaderName h = SplitSectionHeader(tree.nodeName(c));
        // The name alone decides here; the type is needed just for creating. A second block of the
        // same name therefore fills the section the first one added.
        Section* s = list.Find(h.sectionName);
        if (s == nullptr) {
            s = SectionRegistry::Instance().CreateSection(h.typeName, h.sectionName);
            if (s == nullptr)
                continue;
            list.Add(s);
            // The list keeps its own reference, so the one from creation is given back and s stays
            // usable below.
            s->ReleaseRef();
        }
        ReadSectionFromTree(tree, c, *s);
    }
    return SectionTextStatus::Ok;
}

bool WriteSectionsToTextFile(const SectionList& list, const std::string& path)
{
    WriteBuffer* buffer = new WriteBuffer(256);
    DataBufferRef hold(buffer);
    SectionTextWriter writer(buffer);
    WriteSectionsText(list, writer);
    return WriteWholeFile(path, buffer->data, buffer->length);
}

bool ReadSectionsFromTextFile(const std::string& path, SectionList& list, bool spacesInValues)
{
    return readTextFile(path, list, spacesInValues, &ReadSectionsText);
}

} // namespace PlatformLib
