// moviedump: prints a GUI movie's node tree and checks it.
//
//   moviedump [--test-data] MOVIE [RESOURCE_FOLDER]
//
// MOVIE is a file path or a package member ("data_steam/gui_cfg.qdp|demo.movie").
// The movie is read through the GUI's own reader and linked into a resource
// set whose folder is RESOURCE_FOLDER (default: the movie's own folder, or
// "data_steam/gui.qdp|" for a member of a package), which loads the models
// and animations it names. One line a node: its path, class, kind and flags
// and what it names. Then the tree is activated without a device and every
// node is checked for the scene objects it binds. Exit 1 when the reader
// refused something, the file has no root, a model or animation did not load
// or a node found nothing; 2 for a bad command line. With --test-data the
// test build's packages (data_test/) are read over the player's, as the
// tests read them: a test screen is named by its player's path
// ("data_steam/gui_cfg.qdp|demo.movie").
#include "engine/anim/animation_channel.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "gui/framework/texture.h"
#include "tests/fixtures/gui/test_data.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Qd::PureString;

// The length is passed on explicitly, so the characters need no closing zero. A null pointer gives
// empty text instead of reaching the std::string constructor.
std::string text(PureString p) { return p.data ? std::string(p.data, static_cast<size_t>(p.length)) : std::string(); }
// The null test comes first, so a property the movie never set prints as empty text.
std::string text(const Qd::InternedString& s) { return s.isNull() ? std::string() : text(s.getPureString()); }

// Holds the resource set by reference, so the set must outlive it. check() gathers its findings in
// faults as finished strings, and main prints them after the walk.
struct Dump {
    cGUIResourceSet& resources;
    std::vector<std::string> faults;

    // A negative index is caught before the cast to size_t, which would turn -1 into a huge
    // position. With two models, 0 and 1 give names, while -1 and 2 give "(none)".
    std::string modelName(Qd::s32 index)
    {
        if (index < 0 || index >= static_cast<Qd::s32>(resources.Models().size()))
            return "(none)";
        return resources.Models()[static_cast<size_t>(index)].name;
    }
    std::string animationName(Qd::s32 index)
    {
        if (index < 0 || index >= static_cast<Qd::s32>(resources.Animations().size()))
            return "(none)";
        return resources.Animations()[static_cast<size_t>(index)].name;
    }

    // Gives the tail of a node's line in print(). The kind selects an unchecked static_cast, so
    // each kind must belong to the class it is cast to here. A kind without a case gives empty
    // text.
    std::string details(cGUIQDMovieNode* n)
    {
        switch (n->kind) {
        case cGUIQDMovieNode::kModelKind: {
            auto* m = static_cast<cGUIQDModelNode*>(n);
            // Linked groups and interface nodes carry the model kind too, so both are tested for
            // before the File form, which would otherwise describe them by a model index.
            if (auto* l = dynamic_cast<cGUIQDLinkedGroupNode*>(n))
                return "ParentNode=" + l->parentNodePath;
            if (dynamic_cast<cGUIModelInterfaceNode*>(n))
                return "external model";
            std::string s = "File=" + modelName(m->modelFile);
            if (!m->posDummy.isNull())
                s += " PosDummy=" + text(m->posDummy);
            if (m->Abstract)
                s += " Abstract";
            return s;
        }
        case cGUIQDMovieNode::kAnimKind: {
            auto* a = static_cast<cGUIQDAnimNode*>(n);
            std::string s = "File=" + animationName(a->animationFile);
            if (a->target >= 0)
                s += " Target=" + modelName(a->target);
            if (a->AutoLoop)
                s += " AutoLoop ClipIndex=" + std::to_string(a->ClipIndex);
            return s;
        }
        case cGUIQDMovieNode::kSpaceOwnerKind: {
            auto* o = static_cast<cGUIQDSpaceOwnerNode*>(n);
            return "SpaceName=" + text(o->spaceName) + " RenderPriority=" + std::to_string(o->RenderPriority) +
                   (o->Hidden ? " Hidden" : "");
        }
        case cGUIQDMovieNode::kMaterialKind: {
            auto* m = static_cast<cGUIQDMaterialNode*>(n);
            // Six hex digits and the closing zero need 7 of the 16 bytes. The mask keeps the low
            // 24 bits, so a Color of 255 prints as 0000FF.
            char colour[16];
            std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(m->Color) & 0xFFFFFFu);
            // The unmasked Color is compared with -1, because after the mask -1 would read FFFFFF,
            // just like a real white. At -1 the colour is left out.
            return "Material=" + text(m->materialName) + (m->Color == -1 ? "" : std::string(" Color=0x") + colour) +
                   " RenderPriority=" + std::to_string(m->RenderPriority);
        }
        case cGUIQDMovieNode::kPlaneKind: {
            auto* p = static_cast<cGUIQDPlaneNode*>(n);
            return "Plane=" + text(p->planeName) + " MaterialIndex=" + std::to_string(p->MaterialIndex) +
                   (p->defaultTexture ? " DefaultTexture" : "") + (p->Hidden ? " Hidden" : "");
        }
        case cGUIQDMovieNode::kDummyKind:
            return "DummyName=" + text(static_cast<cGUIDummyLinkNode*>(n)->dummyName);
        case cGUIQDMovieNode::kRectangleAreaKind:
            return "Rectangle=" + text(static_cast<cGUIQDRectangleAreaNode*>(n)->rectangleName);
        case cGUIQDMovieNode::kClipAreaKind: {
            auto* c = static_cast<cGUIQDClipAreaNode*>(n);
            std::string s = "Rectangle=" + text(c->rectangleName) + " bands";
            // std::to_string writes six decimals and the cut keeps six characters, without
            // rounding: 0.25 becomes "0.250000" and prints as 0.2500, -0.25 prints as -0.250.
            for (float f : c->band)
                s += " " + std::to_string(f).substr(0, 6);
            return s;
        }
        case cGUIQDMovieNode::kDataKind: {
            const Qd::ConfigStruct* s = static_cast<cGUIQDDataNode*>(n)->value.structValue();
            std::string out;
            // The pointer is tested in the loop condition, so a value that holds no struct yields
            // an empty list of members.
            for (Qd::s32 i = 0; s && i < s->memberCount(); ++i) {
                const Qd::ConfigMember& m = s->memberAt(i);
                // Only text members show their value. A member title with the text Hi followed by
                // a non-text member list prints as title="Hi" list={...}.
                out += (out.empty() ? "" : " ") + text(m.name.view()) + "=" +
                       (m.value.isText() ? "\"" + text(m.value.text()) + "\"" : std::string("{...}"));
            }
            return out;
        }
        default:
            return "";
        }
    }

    // Prints a parent before its children, each child two columns deeper. The path grows by one
    // dotted name a level, so a child menu of Root prints as Root.menu.
    void print(cGUIQDMovieNode* n, const std::string& parentPath, int depth)
    {
        const std::string path = parentPath.empty() ? text(n->Name()) : parentPath + "." + text(n->Name());
        PureString cls = n->GetClassRTI()->name;
        // "%*s" pads an empty string to the given width, which makes the indent: depth 3 writes
        // six spaces, depth 0 none.
        std::printf("%*s%s  %s kind %d flags 0x%X  %s\n", depth * 2, "", path.c_str(), text(cls).c_str(), n->kind, n->flags,
                    details(n).c_str());
        for (cGUIQDMovieNode* c : n->children)
            print(c, path, depth + 1);
    }

    // Recording a fault does not stop the walk, so one run reports the faults of the whole tree.
    void fault(const std::string& path, const std::string& what) { faults.push_back(path + ": " + what); }

    // What each node bound while active.
    void check(cGUIQDMovieNode* n, const std::string& parentPath)
    {
        // Built exactly as in print(), so the path in a fault line can be searched for in the
        // printed tree. Change both together.
        const std::string path = parentPath.empty() ? text(n->Name()) : parentPath + "." + text(n->Name());
        switch (n->kind) {
        case cGUIQDMovieNode::kModelKind:
            // Linked groups and interface nodes are passed over because they are not judged by a
            // model File. Their children are still visited, since the recursion stands after the
            // switch.
            if (!dynamic_cast<cGUIQDLinkedGroupNode*>(n) && !dynamic_cast<cGUIModelInterfaceNode*>(n)) {
                auto* m = static_cast<cGUIQDModelNode*>(n);
                if (!m->GetModel() || !m->GetModel()->root)
                    fault(path, "model " + modelName(m->modelFile) + " did not load");
                // A null or empty PosDummy asks for no object, so only a name that was given and
                // bound nothing is a fault.
                if (!m->posDummy.isNull() && m->posDummy.length() > 0 && !m->dummy)
                    fault(path, "PosDummy " + text(m->posDummy) + " names no scene object");
            }
            break;
        case cGUIQDMovieNode::kAnimKind: {
            auto* a = static_cast<cGUIQDAnimNode*>(n);
            Qd::Fp::Animation* anim = resources.AnimationAt(a->animationFile);
            // An animation that is present but has no length counts as not loaded, just like a
            // missing one.
            if (!anim || anim->length <= 0.0f)
                fault(path, "animation " + animationName(a->animationFile) + " did not load");
            break;
        }
        case cGUIQDMovieNode::kSpaceOwnerKind:
            if (!static_cast<cGUIQDSpaceOwnerNode*>(n)->object)
                fault(path, "SpaceName names no scene object");
            break;
        case cGUIQDMovieNode::kMaterialKind:
            if (!static_cast<cGUIQDMaterialNode*>(n)->material)
                fault(path, "Material names no material of the model");
            break;
        case cGUIQDMovieNode::kPlaneKind: {
            auto* p = static_cast<cGUIQDPlaneNode*>(n);
            // The material is asked for only when the object was found, so a wrong Plane name
            // gives one fault and not two.
            if (!p->object)
                fault(path, "Plane names no scene object");
            else if (!p->Material())
                fault(path, "the plane has no material at surface " + std::to_string(p->MaterialIndex));
            // This test stands apart from the chain above, so a plane can report a bad texture
            // besides a missing object. A plane without a default texture is no fault.
            if (p->defaultTexture && !p->defaultTexture->engineTexture)
                fault(path, "the default texture did not load");
            break;
        }
        case cGUIQDMovieNode::kDummyKind:
            if (!static_cast<cGUIDummyLinkNode*>(n)->dummy)
                fault(path, "DummyName names no scene object");
            break;
        case cGUIQDMovieNode::kRectangleAreaKind:
            if (!static_cast<cGUIQDRectangleAreaNode*>(n)->rectangle)
                fault(path, "Rectangle names no rectangle");
            break;
        case cGUIQDMovieNode::kClipAreaKind:
            if (!static_cast<cGUIQDClipAreaNode*>(n)->rectangle)
                fault(path, "Rectangle names no rectangle of the nearest model");
            break;
        default:
            break;
        }
        for (cGUIQDMovieNode* c : n->children)
            check(c, path);
    }
};

// Runs once, before the first file lookup and before any resource is read. buildTree() comes last,
// after the registrations above it.
void startTypes()
{
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    Qd::qdClockStart();
    Qd::qdRegisterAnimationCreators();
    Qd::qdAttachModelTypes();
    Qd::Fp::qdAttachEffectTypes();
    Qd::qdRegisterEffectMaterialType();
    Qd::qdRegisterSceneTypes();
    Qd::TypeInfo::buildTree();
}

} // namespace

int main(int argc, char** argv)
{
    const bool testData = argc > 1 && std::string(argv[1]) == "--test-data";
    // Dropping the option shifts the arguments down, so below argv[1] is the movie in both forms:
    // "--test-data a.movie" goes from argc 3 to 2.
    if (testData) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: moviedump [--test-data] MOVIE [RESOURCE_FOLDER]\n");
        return 2;
    }
    const std::string moviePath = argv[1];
    // The order of the cases matters. A package member such as "data_steam/gui_cfg.qdp|demo.movie"
    // also contains a slash, so '|' is tested first. "screens/demo.movie" gives "screens/" with
    // the slash kept, and a bare "demo.movie" leaves the folder empty.
    std::string folder;
    if (argc == 3)
        folder = argv[2];
    else if (moviePath.find('|') != std::string::npos)
        folder = "data_steam/gui.qdp|";
    else if (moviePath.rfind('/') != std::string::npos)
        folder = moviePath.substr(0, moviePath.rfind('/') + 1);
    // Both lengths are held to the GUI classes' own limits before either path is handed to them.
    if (moviePath.size() > static_cast<size_t>(cGUIQDMovie::kMaxFileName) ||
        folder.size() > static_cast<size_t>(cGUIResourceSet::kMaxFolder)) {
        std::fprintf(stderr, "moviedump: a movie path is at most 128 bytes, a folder 256\n");
        return 2;
    }
    startTypes();
    // Mounted before the existence test below, so that a movie found only in the test packages
    // passes it.
    if (testData)
        kvtest::mountTestData();
    if (!Qd::qdDefaultFileSystem->exists(PureString(moviePath.data(), static_cast<Qd::s32>(moviePath.size())))) {
        std::fprintf(stderr, "moviedump: %s: no such file\n", moviePath.c_str());
        return 1;
    }
    cClassRTIBase::RegisterAll();
    int status = 0;
    {
        // The set is declared before the movie reference and the dump that use it, so it is
        // destroyed after both when this block ends.
        cGUIResourceSet resources;
        resources.ReadResourceSet(PureString(folder.data(), static_cast<Qd::s32>(folder.size())), nullptr);
        cGUIQDMovieRef movie(new cGUIQDMovie(PureString(moviePath.data(), static_cast<Qd::s32>(moviePath.size()))));
        movie->Load(nullptr, &resources);
        // Refusals do not end the run: whatever tree was read is still printed and checked, and
        // only the status records them.
        for (const std::string& r : movie->Refusals())
            std::printf("refused: %s\n", r.c_str());
        if (!movie->Refusals().empty())
            status = 1;
        cGUIQDMovieNode* root = movie->Root();
        if (!root) {
            std::printf("%s: no movie node \"Root\"\n", moviePath.c_str());
            return 1;
        }
        // Pending loads are finished before the tree is prepared and activated, since check()
        // reports a model or animation that is not there by then.
        resources.LoadPending();
        root->Prepare();
        Dump dump{resources, {}};
        dump.print(root, "", 0);
        if (movie->linkedRoot) {
            std::printf("a linked group: its nodes bind under a host movie, not checked here\n");
        } else {
            // check() must stay between these two calls, as it looks at what nodes hold while
            // active. The faults are copied text and remain readable after Deactivate().
            movie->Activate();
            dump.check(root, "");
            movie->Deactivate();
        }
        for (const std::string& f : dump.faults)
            std::printf("fault: %s\n", f.c_str());
        if (!dump.faults.empty())
            status = 1;
        // "ok" means no refusals and no recorded faults. A linked group can end in "ok" although
        // its bindings were not checked.
        std::printf("%d nodes, %zu models, %zu animations: %s\n", root->CountNodes(), resources.Models().size(),
                    resources.Animations().size(), status == 0 ? "ok" : "faults");
    }
    return status;
}
