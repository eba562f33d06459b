// modeldump: reads a model file through the program's model reader and
// prints its bounds, meshes (surfaces, their effect materials, streams,
// bounds trees) and node tree.
//
//   modeldump FILE.qdm [--check]
//
// --check also writes the loaded model back with the model writer and
// fails unless the bytes equal the file's. Exit 1 for a file the reader
// refuses or a failed check, 2 for a bad command line.
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/model/model.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/type_info.h"
#include "tools/modeldump/model_extract.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Qd;

namespace {

// Prints a node, then its children depth first, each level two spaces further in. The position is
// the translation row of the local matrix, so it is relative to the parent node. Names are printed
// by length, a null name as empty quotes.
void printNode(const Fp::Model& model, Fp::Space& s, int depth)
{
    const Matrix_float& m = *s.localMatrixPointer();
    std::printf("%*s%s \"%.*s\" at %g %g %g", depth * 2, "", s.typeInfo()->name,
                s.name.isNull() ? 0 : s.name.length(), s.name.isNull() ? "" : s.name.data(), m.m[3][0], m.m[3][1],
                m.m[3][2]);
    // The number is the renderable's position in model.meshes, so it matches the numbering of the
    // mesh lines printed before the tree.
    if (s.renderable() != nullptr)
        std::printf(" mesh %d", Fp::ObjectTable::find(model.meshes, s.renderable()));
    std::printf("%s\n", s.visible ? "" : " hidden");
    for (Fp::Space* c = s.firstChild(); c != nullptr; c = c->nextSibling())
        printNode(model, *c, depth + 1);
}

} // namespace

int main(int argc, char** argv)
{
    // A third argument is accepted only if it is exactly --check, so later code can take argc == 3
    // to mean that the check was asked for.
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--check")) {
        std::fprintf(stderr, "usage: modeldump FILE.qdm [--check]\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "modeldump: cannot open %s\n", argv[1]);
        return 1;
    }
    // The file's bytes stay in memory to the end, since the check compares the rewrite with them.
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The stream takes its size as a signed 32-bit number; 0x7FFFFFFF is the largest that fits,
    // and the casts below rely on this limit.
    if (bytes.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "modeldump: %s is too large\n", argv[1]);
        return 1;
    }
    qdAttachModelTypes();
    Fp::qdAttachEffectTypes();
    qdRegisterEffectMaterialType();
    qdSceneEngineStart();
    Fp::Model model;
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    const std::string path = argv[1];
    model.loadFromStream(PureString(path.data(), static_cast<s32>(path.size())), in, nullptr);
    // The outcome of the load is read from lastError(): an empty text means success. The listing
    // starts only after this, so a refused file leaves nothing on standard output.
    if (!model.lastError().empty()) {
        std::fprintf(stderr, "modeldump: %s: %s\n", argv[1], model.lastError().c_str());
        return 1;
    }
    std::printf("model %s: %d nodes, %d meshes\n", argv[1], model.nodes.count(), model.meshes.count());
    std::printf("sphere %g %g %g r %g\nbox %g %g %g .. %g %g %g\n", model.sphere[0], model.sphere[1], model.sphere[2],
                model.sphere[3], model.box[0], model.box[1], model.box[2], model.box[3], model.box[4], model.box[5]);
    for (s32 i = 0; i < model.meshes.count(); ++i) {
        // Both casts give null for an entry of another class, so the emitter is handled first and
        // the null test on mesh comes after it. Only a static mesh gets past the two continues.
        auto* mesh = dynamic_cast<Fp::MultiStreamStaticMesh*>(model.meshes[i]);
        if (auto* e = dynamic_cast<Fp::ParticleEmitter*>(model.meshes[i])) {
            std::printf("mesh %d: particle emitter \"%.*s\": kind %u, capacity %d, material %u, shape %s, "
                        "duration %g, flags 0x%X, %zu force fields\n",
                        i, e->name.isNull() ? 0 : e->name.length(), e->name.isNull() ? "" : e->name.data(), e->kind(),
                        e->capacity(), e->materialIndex, e->shape ? Fp::ParticleEmitterShape::typeName(e->shape->typeId()) : "none",
                        static_cast<double>(e->duration), e->flags, e->forceFieldPositions.size());
            continue;
        }
        if (mesh == nullptr) {
            std::printf("mesh %d: another kind\n", i);
            continue;
        }
        // The first three sphere values are the centre and the fourth is the radius, as in the
        // model's own sphere line.
        std::printf("mesh %d: sphere %g %g %g r %g, %d surfaces\n", i, mesh->boundingSphere[0], mesh->boundingSphere[1],
                    mesh->boundingSphere[2], mesh->boundingSphere[3], mesh->getSurfaceCount());
        for (s32 j = 0; j < mesh->getSurfaceCount(); ++j) {
            const Fp::MultiStreamStaticMeshSurface& s = *mesh->surface(j);
            const Fp::StaticMeshGeometry& g = *s.geometry();
            std::printf("  surface %d: source format %d, material %s, %d vertices, %d indices (kind %d), %zu bounds nodes\n",
                        j, s.sourceFormat(), s.getMaterial() != nullptr ? s.getMaterial()->typeInfo()->name : "none",
                        g.vertexCount, g.indexCount, g.indexKind, g.boundsNodes.size());
            // The cast also gives null for a surface without a material, so such a surface goes
            // straight on to its streams.
            if (auto* e = dynamic_cast<const EffectMaterial*>(s.getMaterial())) {
                std::printf("    effect \"%.*s\": %zu techniques, source %d bytes\n", e->name.length(),
                            e->name.isNull() ? "" : e->name.data(), e->techniques.size(), e->source.length());
                for (const EffectMaterial::Parameter& p : e->parameters) {
                    std::printf("      %.*s type %u", p.name.length(), p.name.isNull() ? "" : p.name.data(), p.type);
                    // Only these two types have their values printed: type 2 as four floats, type
                    // 14 as three. Other parameters show just their name and type number.
                    if (p.type == 2 || p.type == 14)
                        for (s32 w = 0; w < (p.type == 2 ? 4 : 3); ++w)
                            std::printf(" %g", static_cast<double>(p.valueFloat(w)));
                    std::printf("\n");
                }
            }
            for (size_t k = 0; k < g.streams.size(); ++k) {
                std::printf("    stream %zu: stride %d:", k, g.streams[k].stride);
                // Each element shows its byte offset, then usage and usage index joined by a dot:
                // usage 5 with index 1 reads 5.1.
                for (const Fp::VertexElement& e : g.streams[k].elements)
                    std::printf(" [offset %d usage %d.%d format 0x%X]", e.offset, e.usage, e.usageIndex, e.format);
                std::printf("\n");
            }
        }
    }
    std::printf("tree:\n");
    // The root starts at depth 1, which sets it two spaces in under the heading. A model without a
    // root prints the heading alone.
    if (model.root != nullptr)
        printNode(model, *model.root, 1);
    if (argc == 3) {
        // The check comes after the whole listing, so a failed check still leaves the full dump on
        // standard output. An exception from extracting or writing is reported and ends in exit
        // code 1, like a difference.
        try {
            // The writer works from what extract() takes out of the loaded model, not from the
            // file's bytes. Equality therefore needs the reader, extract() and the writer to agree
            // on everything the file holds.
            const std::vector<u8> again = ModelWrite::write(ModelDump::extract(model, argv[1]));
            if (again != bytes) {
                // Vectors differ by length or by content, so two equal sizes in this message mean
                // that some byte inside has another value.
                std::fprintf(stderr, "modeldump: %s: the rewrite differs (%zu bytes against %zu)\n", argv[1],
                             again.size(), bytes.size());
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "modeldump: %s: %s\n", argv[1], e.what());
            return 1;
        }
        std::printf("rewrite: byte for byte\n");
    }
    return 0;
}
