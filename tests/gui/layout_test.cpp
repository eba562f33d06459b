// Linear layouts: measuring, sharing by weight, arranging with each
// alignment, reading from configuration; and the basic component's binding.
#include "engine/io/config_parser.h"
#include "engine/scene/transformable.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/layout_linear.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

using GUI::cGUILayoutLinear;
using GUI::cGUIMeasureSpec;

namespace {

// An object that wants a fixed size and takes what the measure allows.
struct Fixed : GUI::cGUILayoutObjectInterface {
    Fixed(Qd::s32 w, Qd::s32 h, float weight = 1.0f) : want{w, h} { param.Weight = weight; }
    void Measure(const cGUIMeasureSpec& s) override
    {
        for (int a = 0; a < 2; ++a) {
            offered[a].push_back(s.size[a]);
            // An exact size is taken as it is, an upper limit cuts the wish down, and no
            // constraint leaves the wish alone. An object that wants 200 under a limit of 90
            // measures 90; one that wants 10 stays at 10.
            measured[a] = s.mode[a] == cGUIMeasureSpec::Exactly  ? s.size[a]
                          : s.mode[a] == cGUIMeasureSpec::AtMost ? std::min(want[a], s.size[a])
                                                                 : want[a];
        }
    }
    void Arrange(const GUI::cGUILayoutPosition& p, const GUI::cGUILayoutSize& size) override
    {
        x = p.x;
        y = p.y;
        w = size.width;
        context = p.context;
    }
    GUI::cGUILayoutParam* GetLayoutParam() override { return &param; }
    Qd::s32 want[2];
    std::vector<Qd::s32> offered[2];
    GUI::cGUILayoutParam param;
    Qd::s32 x = -1, y = -1, w = -1;
    void* context = nullptr;
};

// Index 0 is the horizontal axis and 1 the vertical, whatever the layout's orientation. The
// default mode 0 leaves the vertical axis free, so a row of objects 10 high measures 10.
cGUIMeasureSpec spec(Qd::s32 mode, Qd::s32 size, Qd::s32 crossMode = 0, Qd::s32 cross = 0)
{
    cGUIMeasureSpec s;
    s.mode[0] = mode;
    s.size[0] = size;
    s.mode[1] = crossMode;
    s.size[1] = cross;
    return s;
}

// A horizontal layout over Fixed objects, each 10 high with weight 1. The unique_ptrs own the
// objects and the layout gets bare pointers, which stay valid while the vector grows because the
// objects themselves are on the heap.
struct Row {
    Row(std::vector<Qd::s32> sizes, Qd::s8 padding, Qd::s8 align)
    {
        layout.Orientation = 0;
        layout.Padding = padding;
        layout.HAlign = align;
        layout.VAlign = 0;
        for (Qd::s32 s : sizes)
            objects.push_back(std::make_unique<Fixed>(s, 10));
        for (auto& o : objects)
            layout.Objects.push_back(o.get());
    }
    // Call Measure on the layout first, since the positions come from the measured sizes. The
    // marker's address serves as context, to check that the layout hands it on unchanged to each
    // object.
    std::vector<Qd::s32> arrange(Qd::s32 size)
    {
        int marker = 0;
        layout.Arrange(GUI::cGUILayoutPosition{0, 0, &marker}, GUI::cGUILayoutSize{size, 10});
        std::vector<Qd::s32> xs;
        for (auto& o : objects) {
            xs.push_back(o->x);
            EXPECT_EQ(o->context, &marker);
        }
        return xs;
    }
    cGUILayoutLinear layout;
    std::vector<std::unique_ptr<Fixed>> objects;
};

TEST(LayoutLinear, MeasuresAndArrangesByAlignment)
{
    Row r({10, 20, 30}, 5, cGUILayoutLinear::Start);
    r.layout.FillParent = false;
    r.layout.Measure(spec(cGUIMeasureSpec::Unconstrained, 0));
    // 10 + 20 + 30 and two gaps of 5 make 70; across, the tallest object counts.
    EXPECT_EQ(r.layout.measured[0], 70);
    EXPECT_EQ(r.layout.measured[1], 10);
    r.layout.FillParent = true;
    // With FillParent the size in the spec is used even when the mode is unconstrained, so the row
    // measures 90 and not its natural 70.
    r.layout.Measure(spec(cGUIMeasureSpec::Unconstrained, 90));
    EXPECT_EQ(r.layout.measured[0], 90);
    r.layout.Measure(spec(cGUIMeasureSpec::AtMost, 90));
    EXPECT_EQ(r.layout.measured[0], 90);

    struct Case {
        Qd::s8 align;
        std::vector<Qd::s32> sizes;
        Qd::s8 padding;
        Qd::s32 size;
        std::vector<Qd::s32> xs;
    };
    // Start adds the padding: 0, 0+10+5 = 15, 15+20+5 = 40. Justified ignores it and shares the
    // spare room: (100-60)/2 = 20 a gap gives 0, 30, 70. The last object always ends at the far
    // edge, so a single one of 30 starts at 70, and four of 10 in 50 have gaps of 3, 3 and 4.
    // Centre rounds down: (35-30)/2 = 2. End starts at 100-35 = 65.
    const std::vector<Case> cases = {
        {cGUILayoutLinear::Start, {10, 20, 30}, 5, 100, {0, 15, 40}},
        {cGUILayoutLinear::Justified, {10, 20, 30}, 5, 100, {0, 30, 70}},
        {cGUILayoutLinear::Justified, {30}, 0, 100, {70}},
        {cGUILayoutLinear::Justified, {10, 10, 10, 10}, 0, 50, {0, 13, 26, 40}}, // the remainder in the last gap
        {cGUILayoutLinear::Centre, {10, 20}, 0, 35, {2, 12}},
        {cGUILayoutLinear::End, {10, 20}, 5, 100, {65, 80}},
    };
    for (const Case& c : cases) {
        Row row(c.sizes, c.padding, c.align);
        row.layout.Measure(spec(cGUIMeasureSpec::Unconstrained, 0));
        EXPECT_EQ(row.arrange(c.size), c.xs) << int(c.align) << " in " << c.size;
    }
    // Justified divides by the number of gaps, so a row without objects is a case of its own and
    // must simply arrange nothing.
    Row none({}, 0, cGUILayoutLinear::Justified);
    none.layout.Measure(spec(cGUIMeasureSpec::Unconstrained, 0));
    EXPECT_TRUE(none.arrange(100).empty());
}

TEST(LayoutLinear, CrossAxisAlignment)
{
    cGUILayoutLinear col; // a column: objects along y, centred across
    Fixed a(10, 5), b(30, 5);
    col.Objects = {&a, &b};
    col.HAlign = cGUILayoutLinear::Centre;
    col.VAlign = cGUILayoutLinear::Start;
    cGUIMeasureSpec s;
    col.Measure(s);
    // Across a column the widest object sets the size, here 30.
    EXPECT_EQ(col.measured[0], 30);
    col.Arrange(GUI::cGUILayoutPosition{100, 200, nullptr}, GUI::cGUILayoutSize{30, 10});
    // The narrow object is centred in the 30 available: 100 + (30-10)/2 = 110. The wide one fills
    // the width and starts at 100. Along y each object starts where the one before it ends.
    EXPECT_EQ(a.x, 110);
    EXPECT_EQ(b.x, 100);
    EXPECT_EQ(a.y, 200);
    EXPECT_EQ(b.y, 205);
}

TEST(LayoutLinear, SharesByWeightWhenTheObjectsDoNotFit)
{
    Fixed a(10, 1, 1.0f), b(200, 1, 3.0f);
    cGUILayoutLinear row;
    row.Orientation = 0;
    row.Objects = {&a, &b};
    row.Measure(spec(cGUIMeasureSpec::Exactly, 100));
    // First pass: 25 and 75; a needs only 10, so b is offered 90 next.
    ASSERT_GE(a.offered[0].size(), 2u);
    EXPECT_EQ(a.offered[0][1], 25);
    EXPECT_EQ(b.offered[0][1], 75);
    EXPECT_EQ(b.offered[0].back(), 90);
    EXPECT_EQ(a.measured[0], 10);
    EXPECT_EQ(b.measured[0], 90);
    EXPECT_EQ(row.measured[0], 100);
    // Fitting under an at-most limit: no sharing.
    Fixed c(10, 1), d(20, 1);
    // 10 + 20 fits in 100, so one pass is enough. FillParent is off because the row would
    // otherwise take the whole 100 and hide its natural 30.
    row.Objects = {&c, &d};
    row.FillParent = false;
    row.Measure(spec(cGUIMeasureSpec::AtMost, 100));
    EXPECT_EQ(row.measured[0], 30);
    EXPECT_EQ(c.offered[0].size(), 1u);
}

TEST(LayoutLinear, ReadFromConfiguration)
{
    guitest::useDefaultFiles();
    cClassRTIBase::RegisterAll();
    const char* text = "L = { Class = cGUILayoutLinear Orientation = 0 Padding = 4 HAlign = 2 FillParent = 0\n"
                             "  Params = { Class = cGUILayoutParam Weight = 2.5 }\n"
                             "  Objects = [ { Class = cGUILayoutLinear VAlign = 3 Params = { Class = cGUILayoutParam } } ] }\n";
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    ASSERT_EQ(reader.ObjectCount(), 1);
    cRTIObjectRef ref = reader.ObjectAt(0);
    // The class is checked before the cast, since static_cast does not check it.
    ASSERT_TRUE(ref.IsA(cGUILayoutLinear::GetStaticClassRTI()));
    auto* l = static_cast<cGUILayoutLinear*>(ref.object);
    EXPECT_EQ(l->Orientation, 0);
    EXPECT_EQ(l->Padding, 4);
    EXPECT_EQ(l->HAlign, 2);
    EXPECT_FALSE(l->FillParent);
    ASSERT_NE(l->Params, nullptr);
    EXPECT_FLOAT_EQ(l->Params->Weight, 2.5f);
    ASSERT_EQ(l->Objects.size(), 1u);
    auto* inner = static_cast<cGUILayoutLinear*>(l->Objects[0]);
    EXPECT_EQ(inner->VAlign, 3);
    ASSERT_NE(inner->GetLayoutParam(), nullptr);
    // The inner Params names no Weight, so the default of 1 applies; the outer layout's 2.5 is not
    // inherited.
    EXPECT_FLOAT_EQ(inner->GetLayoutParam()->Weight, 1.0f);
    // The inline objects are the layout's; freed with it.
    EXPECT_EQ(l->ownedObjects, l->Objects);
    EXPECT_TRUE(l->paramsOwned);
    ref.Destroy();
}

TEST(LayoutLinearDeath, BrokenInvariantsStop)
{
    // This style runs the death statement in a freshly started copy of the test program, which
    // does not depend on the state of threads in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cGUILayoutLinear l;
    l.Orientation = 2;
    EXPECT_DEATH(l.Measure(cGUIMeasureSpec{}), "orientation");
    l.Orientation = 0;
    EXPECT_DEATH(l.Measure(spec(3, 0)), "measure mode");
    Fixed a(1, 1);
    l.Objects = {&a};
    // In a row the vertical alignment is the one across. Justified spreads objects along the
    // layout and has no meaning there, so arranging stops.
    l.VAlign = cGUILayoutLinear::Justified;
    EXPECT_DEATH(l.Arrange(GUI::cGUILayoutPosition{}, GUI::cGUILayoutSize{}), "cross alignment");
}

// A component bound by a path finds its node again in a new movie; one
// bound to a node keeps it.
struct Bound : cBasicGUIComponent {
    using cBasicGUIComponent::cBasicGUIComponent;
    void Activate() override {}
    void Deactivate() override {}
    void Stop() override {}
    void Rebind() override { ++rebinds; }
    int rebinds = 0;
};

// The movie comes back without an owner, so the caller has to put it in a cGUIQDMovieRef.
cGUIQDMovie* movieFrom(const char* text, cGUIResourceSet& resources)
{
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    EXPECT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    auto* m = new cGUIQDMovie();
    m->LoadTree(tree, nullptr, &resources);
    return m;
}

TEST(BasicComponent, PathBindingFollowsANewMovieNodeBindingStays)
{
    guitest::useDefaultFiles();
    cClassRTIBase::RegisterAll();
    // Declared before the two movie references, so the resources are still there when the movies
    // are released.
    cGUIResourceSet resources;
    const char* text = "Root = { Class = cGUIQDGroupNode Buttons = { Class = cGUIQDGroupNode Ok = { Class = cGUIQDGroupNode } } }";
    cGUIQDMovieRef first(movieFrom(text, resources));
    // The same text read twice gives equal paths but separate nodes, so comparing node addresses
    // tells which movie a component is bound to.
    cGUIQDMovieRef second(movieFrom(text, resources));
    ASSERT_NE(first->Root(), nullptr);
    GUI::cGUIComponentGroup group;
    auto* byPath = new Bound(&group, first.Get(), Qd::qdStringFromText("Root.Buttons.Ok"), 1);
    cGUIQDMovieNode* firstOk = first->FindNode(Qd::qdStringFromText("Root.Buttons.Ok"));
    auto* byNode = new Bound(&group, first.Get(), firstOk, 2);
    EXPECT_EQ(byPath->Node(), firstOk);
    // The flag marks a component bound by a path; one bound straight to a node does not have it.
    EXPECT_TRUE(byPath->flags & GUI::cGUIComponent::Basic);
    EXPECT_FALSE(byNode->flags & GUI::cGUIComponent::Basic);
    EXPECT_EQ(group.children.size(), 2u);
    byPath->AttachMovie(second.Get());
    byNode->AttachMovie(second.Get());
    EXPECT_EQ(byPath->Node(), second->FindNode(Qd::qdStringFromText("Root.Buttons.Ok")));
    EXPECT_EQ(byPath->Movie(), second.Get());
    EXPECT_EQ(byNode->Node(), firstOk);
    EXPECT_EQ(byNode->Movie(), first.Get());
    // Rebind is called on both, also on the component whose node and movie did not change.
    EXPECT_EQ(byPath->rebinds, 1);
    EXPECT_EQ(byNode->rebinds, 1);
    // The component holds its movie: dropping our reference leaves it alive.
    EXPECT_EQ(first->referenceCount, 2);
}

} // namespace

namespace {

// What a configuration can build wrongly is refused before measuring.
TEST(LayoutLinear, UnsoundTreesAreRefused)
{
    std::string why;
    cGUILayoutLinear self;
    // The smallest possible cycle, a layout that contains itself.
    self.Objects = {&self};
    EXPECT_FALSE(GUI::cGUILayoutContainer::IsSound(&self, why));
    EXPECT_EQ(why, "a layout reached twice");

    // Measured or arranged anyway, a cycle ends at the nesting bound.
    self.Measure(cGUIMeasureSpec{});
    self.Arrange(GUI::cGUILayoutPosition{}, GUI::cGUILayoutSize{});
    // Nested sharing re-measures; the work stays bounded.
    std::vector<std::unique_ptr<cGUILayoutLinear>> deep(30);
    std::vector<std::unique_ptr<Fixed>> leaves;
    for (auto& l : deep) {
        l = std::make_unique<cGUILayoutLinear>();
        l->Orientation = 0;
        l->Params = new GUI::cGUILayoutParam();
    }
    for (size_t i = 0; i + 1 < deep.size(); ++i) {
        leaves.push_back(std::make_unique<Fixed>(1000, 1));
        deep[i]->Objects = {deep[i + 1].get(), leaves.back().get()};
    }
    deep[0]->Measure(spec(cGUIMeasureSpec::Exactly, 10));

    cGUILayoutLinear shared, top;
    // There is no cycle here, but the same layout is reached twice, which is refused as well: the
    // nesting has to be a tree.
    top.Objects = {&shared, &shared};
    EXPECT_FALSE(GUI::cGUILayoutContainer::IsSound(&top, why));

    // Forty layouts in a line, past the limit of 32. Cutting the chain at index 20 leaves 21 and
    // makes it sound again, so depth was the only thing wrong with it.
    std::vector<std::unique_ptr<cGUILayoutLinear>> chain(40);
    for (auto& l : chain)
        l = std::make_unique<cGUILayoutLinear>();
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        chain[i]->Objects = {chain[i + 1].get()};
    EXPECT_FALSE(GUI::cGUILayoutContainer::IsSound(chain[0].get(), why));
    EXPECT_EQ(why, "layouts nested deeper than 32");
    chain[20]->Objects.clear();
    EXPECT_TRUE(GUI::cGUILayoutContainer::IsSound(chain[0].get(), why)) << why;

    cGUILayoutLinear bad;
    // In turn: an orientation that is neither 0 nor 1, value 2 as the alignment across a row, a
    // horizontal alignment out of range, and value 2 as the alignment across a column.
    for (auto [o, h, v] : {std::tuple{3, 1, 1}, std::tuple{0, 1, 2}, std::tuple{1, 4, 1}, std::tuple{1, 2, 1}}) {
        bad.Orientation = static_cast<Qd::s8>(o);
        bad.HAlign = static_cast<Qd::s8>(h);
        bad.VAlign = static_cast<Qd::s8>(v);
        EXPECT_FALSE(GUI::cGUILayoutContainer::IsSound(&bad, why)) << o << h << v;
    }
    bad.Objects = {nullptr};
    // The loop left value 2 in HAlign, so the settings are made valid again and the null object is
    // the only reason left for refusing.
    bad.Orientation = 1;
    bad.HAlign = 1;
    EXPECT_FALSE(GUI::cGUILayoutContainer::IsSound(&bad, why));
}

// A "Params" naming another layout's parameters is not owned by the
// second layout, so both free once.
TEST(LayoutLinear, ReferencedParamsAreNotOwned)
{
    guitest::useDefaultFiles();
    cClassRTIBase::RegisterAll();
    const char* text = "A = { Class = cGUILayoutLinear Params = { Class = cGUILayoutParam Weight = 2 } }\n"
                       "B = { Class = cGUILayoutLinear Params = A:Params }\n";
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    ASSERT_EQ(reader.ObjectCount(), 2);
    auto* a = static_cast<cGUILayoutLinear*>(reader.ObjectAt(0).object);
    auto* b = static_cast<cGUILayoutLinear*>(reader.ObjectAt(1).object);
    ASSERT_NE(a->Params, nullptr);
    EXPECT_EQ(b->Params, a->Params);
    EXPECT_TRUE(a->paramsOwned);
    EXPECT_FALSE(b->paramsOwned);
    // B goes first because it only borrows the parameters; A owns them and frees them with itself.
    reader.ObjectAt(1).Destroy();
    reader.ObjectAt(0).Destroy();
}

} // namespace

namespace {

// The area component lays out in hundredths of a GUI unit around the
// area's centre, passing the area node down.
TEST(AreaLayout, ActivationMeasuresAndArrangesInTheArea)
{
    // A rectangle of 2.0 by 1.0 units is 200 by 100 hundredths, with its corner at -100, -50 from
    // the centre. The first object starts at that corner, the second 50 further on, at -50.
    Qd::Fp::Transformable_MaxRectangle rect;
    rect.width = 2.0f;
    rect.length = 1.0f;
    cGUIQDRectangleAreaNode area;
    area.rectangle = &rect;
    cGUIAreaLayoutComponent c;
    c.SetNode(nullptr, &area);
    auto* row = new cGUILayoutLinear();
    row->Orientation = 0;
    row->HAlign = cGUILayoutLinear::Start;
    row->VAlign = cGUILayoutLinear::Start;
    Fixed a(50, 20), b(60, 20);
    row->Objects = {&a, &b};
    c.Layout = row;
    c.Activate();
    EXPECT_EQ(a.offered[0].back(), 200);
    EXPECT_EQ(a.offered[1].back(), 100);
    EXPECT_EQ(a.x, -100);
    EXPECT_EQ(a.y, -50);
    EXPECT_EQ(b.x, -50);
    EXPECT_EQ(a.context, &area);
    // An unsound layout is refused, not measured.
    row->Orientation = 5;
    // Emptied first, so that a list still empty after Activate proves the layout was turned down
    // before any object was measured.
    a.offered[0].clear();
    c.Activate();
    EXPECT_TRUE(a.offered[0].empty());
    // The rectangle lives on the stack, so the node lets go of it before its own destructor runs.
    area.rectangle = nullptr;
}

} // namespace
