// The camera logic over the real table camera: the recording play table
// hands every request on to a view over a small table model, so the
// manager's reset, the debug, six-axis and picture-in-picture cameras and
// the ball tracking's dummy act on model nodes. And the view button read
// from the input record when the controller answers none.
#include "tests/cameras/cameras_support.h"

#include "engine/core/string.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"
#include "table/cameras/cameras.h"
#include "table/input/input_state.h"
#include "table/play/ball_attachments.h"
#include "table/play/table_camera_view.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Qd;

// Connects the camera scripts to a real table camera over a small model, so that a script call
// ends in a camera position that can be measured. The scene types are registered once per process,
// guarded by a static flag, and before the first model node is made. The fixture then builds the
// node tree, the table and the view, links the view to the play table, and starts the table last.
// A separate test without a model checks the view button through the shared input records.
void ensureSceneTypes() {
    static bool built = false;
    if (!built) {
        qdAttachModelTypes();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        built = true;
    }
}

// Names a node and places it by x and z in its local matrix, then returns the same pointer, so a
// call can be nested in addChild.
template <class N>
N* named(N* n, const char* name, float x, float z) {
    n->name = InternedString(name, static_cast<s32>(std::strlen(name)));
    Matrix_float m;
    m.m[3][0] = x;
    m.m[3][2] = z;
    n->setLocalMatrix(m);
    return n;
}

// The far distance of 40 is what the picture-in-picture test later finds on the inset's camera.
Fp::PerspectiveCamera* camera(const char* name, float x, float fov) {
    auto* c = named(new Fp::PerspectiveCamera(), name, x, 0);
    c->setProjection(fov, 1.0f, 0.5f, 40.0f);
    return c;
}

// Reports no ball for any index and leaves the output arrays untouched, so nothing here can follow
// a ball.
class NoBalls : public AttachmentBalls {
public:
    bool ball(s32, float[3], float[3]) const override { return false; }
};

// The node names in this script must match those the fixture gives its model; "dummy" and "inset"
// are looked up there as well.
std::string viewLogic() {
    return cameraLogic({"CameraManager", "Camera", "DebugCamera", "SixaxisCamera", "PIP_Camera", "BallTracking",
                        "IntNumber"},
                       R"(    mgr = create(0, "mgr")
    c0 = create(1, "c0")
    c0.index = 0
    c0.centerDummy = "center"
    c0.bottomLimitDummy = "low"
    c0.topLimitDummy = "high"
    c0.bottomCamera = "nearcam"
    c0.topCamera = "farcam"
    dbg = create(2, "dbg")
    dbg.Camera = "debugview"
    dbg.immediately = True
    six = create(3, "six")
    six.centerDummy = "center"
    six.bottomLimitDummy = "low"
    six.topLimitDummy = "high"
    six.bottomCamera = "nearcam"
    six.topCamera = "farcam"
    pip = create(4, "pip")
    pip.Camera = "inset"
    track = create(5, "track")
    track.dummy = "dummy"
    sink = create(6, "sink")
    mgr.connect(ps3_specialViewPressed, sink, inc1)
    mgr.connect(cameraJustPressed, sink, inc1)
)");
}

// The balls are declared before the attachments, whose initialiser takes them. The view comes
// last, so it is destroyed before the model, the table and the attachments it was built over.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureSceneTypes();
        auto* root = named(new Fp::Transformable(), "root", 0, 0);
        root->addChild(*camera("camera", 0, 0.9f));
        root->addChild(*camera("nearcam", 0, 0.8f));
        root->addChild(*camera("farcam", 10, 0.4f));
        root->addChild(*camera("debugview", 3, 0.5f));
        root->addChild(*camera("inset", 0, 0.6f));
        root->addChild(*named(new Fp::Transformable(), "low", 0, -1));
        root->addChild(*named(new Fp::Transformable(), "high", 0, 1));
        root->addChild(*named(new Fp::Transformable(), "center", 0, 0));
        root->addChild(*named(new Fp::Transformable(), "dummy", 4, 2));
        model.setRoot(root);
        // Built after the last child is added, so that the index covers the whole tree.
        model.buildNameIndex();

        t = std::make_unique<CameraTable>(viewLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        view = std::make_unique<TableCameraView>(model, t->play().world, attachments, balls);
        view->start(CameraFrameInput());
        // Set before start(), because the manager's first reset already requests a view and it has
        // to reach this one.
        t->play().forward = view.get();
        t->start();
        t->takeViews();
    }

    // The x translation of the camera's current view matrix, enough to tell the nodes apart: 3 for
    // "debugview", 0 and 10 for the near and far cameras.
    float x() const { return view->camera().view().matrix.m[3][0]; }

    Fp::Model model;
    NoBalls balls;
    BallAttachments attachments{balls};
    std::unique_ptr<CameraTable> t;
    std::unique_ptr<TableCameraView> view;
};

TEST_F(ViewTest, TheCameraLogicDrivesTheModelView) {
    // The manager's reset shows camera 0 between its dummies (the tracked
    // ball is not in the world: the near camera at the dummies' middle).
    EXPECT_EQ(view->cameraMode(), CameraTableView::DummiesView);
    EXPECT_EQ(view->camera().mode(), TableCamera::BallFollowMode);
    EXPECT_TRUE(view->camera().placed());
    // "center" lies at z 0, halfway between the limits at -1 and 1, and 5 is halfway from the near
    // camera's x 0 to the far camera's 10.
    EXPECT_NEAR(x(), 5.0f, 1e-4f);
    EXPECT_EQ(view->refusals(), 0) << view->lastRefusal();

    // The ball tracking took the dummy's local matrix from the model.
    auto* track = t->as<BallTracking>("track");
    ASSERT_NE(track, nullptr);
    // The values are the x and z given to the "dummy" node, so the matrix came through the view
    // and not from a default.
    EXPECT_EQ(track->Matrix.m[3][0], 4.0f);
    EXPECT_EQ(track->Matrix.m[3][2], 2.0f);

    t->call("dbg", "activate");
    EXPECT_EQ(view->camera().mode(), TableCamera::SingleMode);
    EXPECT_EQ(x(), 3.0f) << "immediately: placed at once";

    t->call("six", "activate");
    EXPECT_EQ(view->cameraMode(), CameraTableView::SixaxisView);
    EXPECT_EQ(view->camera().mode(), TableCamera::FreeLookMode);
    // Requests are still recorded while they are handed on, so the log and the real view can both
    // be checked.
    EXPECT_EQ(t->takeViews(), "node debugview force\nmode 3\ndummies low high nearcam center farcam\n"
                              "sixaxis reference\n");

    t->call("pip", "Activate");
    ASSERT_TRUE(view->pipOn());
    // The inset uses the projection of its own node.
    EXPECT_EQ(view->pipCamera()->frustum.far, 40.0f);
    t->call("pip", "PIPOff");
    EXPECT_FALSE(view->pipOn());
    t->call("pip", "Activate");
    t->as<CameraManager>("mgr")->reset();
    EXPECT_FALSE(view->pipOn()) << "the manager's reset switches the inset off";
    EXPECT_EQ(view->camera().mode(), TableCamera::BallFollowMode);
    // Checked again at the end, to cover the requests made since the first check.
    EXPECT_EQ(view->refusals(), 0) << view->lastRefusal();
}

TEST(ViewButton, TheManagerReadsTheInputRecordWithoutAPadOfItsOwn) {
    // The input records are global, so they are cleared here and again at the end to keep tests
    // independent.
    inputResetLayer();
    // The false gives a table without a pad of its own, which makes the manager fall back to the
    // input record.
    CameraTable t(viewLogic(), false);
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    // One frame with the button up, so that the hold below is a change.
    t.frames(1);
    t.takeTrace();
    inputRecords[0].viewHeld = true;
    t.frames(1);
    inputRecords[0].viewHeld = false;
    t.frames(1);
    // One frame held and one released give each output once.
    EXPECT_EQ(t.takeTrace(), "mgr ps3_specialViewPressed void\nmgr cameraJustPressed void\n");
    // The second player's record while it is the current one.
    inputRecords[1].viewHeld = true;
    InputRecordViewButton button;
    // The second record is held, but the first is still the current one.
    EXPECT_FALSE(button.viewHeld());
    inputUseSecondRecord();
    EXPECT_TRUE(button.viewHeld());
    inputUseFirstRecord();
    inputResetLayer();
}

} // namespace
