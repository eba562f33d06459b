// The table camera over a table model: camera nodes read from the model
// (variants, look nodes, the clip-plane marker, missing and unusable nodes),
// the dummies views of the camera logic, the picture-in-picture camera, the
// node matrices and the ball attachments the camera logic asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "physics/ball.h"
#include "physics/world.h"
#include "play_model_support.h"
#include "table/input/input_state.h"
#include "table/play/ball_attachments.h"
#include "table/play/table_camera_view.h"

namespace {

using namespace Qd;

// The translation sits in row 3, which is why the tests read positions from m[3][0] to m[3][2].
// The other elements keep their default values; a test further down reads a 1 back from the box's
// m[1][1].
Matrix_float placed(float x, float y, float z)
{
    Matrix_float m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Hands back the node it was given with its own type, so that a new node can be named inside an
// addChild call and camera() can go on to set the projection. The text is stored by its strlen,
// without the closing zero; a null text leaves userBlock as it was.
template <class N>
N* named(N* n, const char* name, const Matrix_float& local, const char* text = nullptr)
{
    n->name = InternedString(name, static_cast<s32>(std::strlen(name)));
    n->setLocalMatrix(local);
    if (text)
        n->userBlock.assign(reinterpret_cast<const u8*>(text), static_cast<u32>(std::strlen(text)));
    return n;
}

// The tests tell the cameras apart by x, so a new camera whose selection is to be checked needs an
// x of its own. The aspect of 1 is a decoy: the tests expect 2, from the screen size.
Fp::PerspectiveCamera* camera(const char* name, float x, float fov, float zNear, float zFar, const char* text = nullptr)
{
    auto* c = named(new Fp::PerspectiveCamera(), name, placed(x, 0, 0), text);
    c->setProjection(fov, 1.0f, zNear, zFar);
    return c;
}

// Answers ball queries from a map that a test fills in directly, independent of the balls in the
// physics world. Balls given here stand still.
class KeyedBalls : public AttachmentBalls {
public:
    std::map<s32, Physics::Point3_float> at;
    bool ball(s32 key, float position[3], float velocity[3]) const override
    {
        auto i = at.find(key);
        // An unknown key returns before either output array is written.
        if (i == at.end())
            return false;
        position[0] = i->second.x, position[1] = i->second.y, position[2] = i->second.z;
        velocity[0] = velocity[1] = velocity[2] = 0;
        return true;
    }
};

GLStr S(const char* s) { return GLStr::fromText(s); }

// The bottom pair is dummyA (z = 1) with near (x = 0), the top pair dummyB (z = 3) with far (x =
// 10). The blend numbers in the tests follow from these places.
CameraDummies pairDummies()
{
    CameraDummies d;
    d.center = S("center");
    d.bottomLimit = S("dummyA");
    d.topLimit = S("dummyB");
    d.bottomCamera = S("near");
    d.topCamera = S("far");
    return d;
}

// root: camera (the table camera), Camera_01 with Camera_01_su, Camera_own
// (own clip planes, a "3d_" child), Camera_spaced (the marker not at the
// start), near and far, the dummies, pip, a plain box and a light-less
// group "notACamera".
struct CameraModel : ::testing::Test {
    // Members are built in this order and destroyed in reverse. attachments is built from balls,
    // and view from the model, world, attachments and balls, so view has to stay last. The ball
    // comes before the world it is added to.
    Physics::Ball ball;
    Physics::World world;
    KeyedBalls balls;
    BallAttachments attachments{balls};
    Fp::Model model;
    TableCameraView view{model, world, attachments, balls};

    void SetUp() override
    {
        PlayTest::ensureTypes();
        auto* root = named(new Fp::Transformable(), "root", Matrix_float());
        root->addChild(*camera("camera", 0, 0.9f, 0.2f, 50.0f));
        root->addChild(*camera("Camera_01", 1, 0.7f, 1.0f, 9.0f));
        root->addChild(*camera("Camera_01_su", 2, 0.6f, 1.0f, 9.0f));
        auto* own = camera("Camera_own", 3, 0.5f, 2.0f, 8.0f, "useOwnClipPlanes=1");
        Matrix_float lookLocal = placed(0, 0, -4);
        lookLocal.m[0][0] = 2.0f;
        // Stands before the look node on purpose: taking the first child instead of the one with
        // the "3d_" name would give a look distance of 1 instead of 4.
        own->addChild(*named(new Fp::Transformable(), "other", placed(0, 0, -1)));
        own->addChild(*named(new Fp::Transformable(), "3d_target", lookLocal));
        root->addChild(*own);
        // Has the same planes as Camera_own, but its text begins with a space. A near plane of 2
        // would therefore mean that the marker was found in the middle of the text.
        root->addChild(*camera("Camera_spaced", 4, 0.5f, 2.0f, 8.0f, " useOwnClipPlanes"));
        root->addChild(*camera("near", 0, 0.8f, 1.0f, 9.0f));
        root->addChild(*camera("far", 10, 0.4f, 1.0f, 9.0f));
        root->addChild(*named(new Fp::Transformable(), "dummyA", placed(0, 0, 1)));
        root->addChild(*named(new Fp::Transformable(), "dummyB", placed(0, 0, 3)));
        root->addChild(*named(new Fp::Transformable(), "center", placed(5, 6, 7)));
        root->addChild(*camera("pip", 0, 0.5f, 5.0f, 6.0f));
        root->addChild(*named(new Fp::Transformable(), "box", placed(1, 2, 3)));
        model.setRoot(root);
        // Indexed once the whole tree hangs under the root, because the tests look nodes up by
        // name from here on.
        model.buildNameIndex();
        ball.position = Physics::Point3_float(0, 0, 0);
        // The first and only ball in the world, which the follow test tracks as number 0. Tests
        // move it by writing to ball.position.
        ASSERT_TRUE(world.addBall(&ball));
        CameraFrameInput in;
        // 1600 / 800 gives the aspect of 2 that the table camera and the picture-in-picture camera
        // are checked for.
        in.screenWidth = 1600;
        in.screenHeight = 800;
        view.start(in);
    }

    // Where the view is now, as opposed to computeTarget(), which gives where it is heading. The
    // two can differ while an unforced change is under way.
    float x() const { return view.camera().view().matrix.m[3][0]; }
};

TEST_F(CameraModel, StartTakesTheTableCameraNode)
{
    EXPECT_EQ(view.camera().defaultNear, 0.2f);
    EXPECT_EQ(view.camera().defaultFar, 50.0f);
    EXPECT_EQ(view.renderCamera().frustum.fov, 0.9f);
    EXPECT_EQ(view.renderCamera().frustum.aspect, 2.0f);
    EXPECT_EQ(view.camera().mode(), 0);
    EXPECT_FALSE(view.camera().placed());
    EXPECT_NO_THROW(view.update(1.0f / 60.0f, CameraFrameInput())) << "no camera chosen yet";

    // A model without its "camera" node, or with one that is no camera,
    // cannot be played.
    Physics::World w;
    // Here the name "camera" is found but belongs to a plain Transformable, while the model `none`
    // further down has no root at all. Both views can be constructed; it is start() that throws.
    Fp::Model empty;
    auto* root = named(new Fp::Transformable(), "root", Matrix_float());
    root->addChild(*named(new Fp::Transformable(), "camera", Matrix_float()));
    empty.setRoot(root);
    TableCameraView other(empty, w, attachments, balls);
    EXPECT_THROW(other.start(CameraFrameInput()), CameraNodeError);
    Fp::Model none;
    TableCameraView bare(none, w, attachments, balls);
    EXPECT_THROW(bare.start(CameraFrameInput()), CameraNodeError);
}

TEST_F(CameraModel, CameraNodesAndTheirVariants)
{
    // Not forced, yet the view is at x = 1 without an update: the first camera after start() is
    // taken at once because nothing was placed before. The restart test shows the other case.
    view.setCameraNode(S("Camera_01"), false);
    EXPECT_EQ(view.cameraMode(), CameraTableView::NodeView);
    EXPECT_TRUE(view.camera().placed());
    EXPECT_EQ(x(), 1.0f);
    EXPECT_EQ(view.camera().view().fov, 0.7f);
    EXPECT_EQ(view.camera().view().zNear, 0.2f) << "no marker: the table camera's planes";
    EXPECT_EQ(view.camera().view().lookDistance, 0.5f) << "no look node";
    EXPECT_EQ(view.camera().view().lookScale, 1.0f);
    struct Case {
        const char* node;
        s32 selection, orientation;
        float x;
    };
    // The selection plus the orientation odd: the "_su" node when there is
    // one; a node without one serves every orientation.
    for (const Case& k : {Case{"Camera_01", 0, 1, 2}, Case{"Camera_01", 1, 1, 1}, Case{"Camera_01", 1, 0, 2},
                          Case{"Camera_own", 0, 1, 3}, Case{"Camera_own", 0, 0, 3}}) {
        view.setCameraNode(S(k.node), true);
        CameraFrameInput in;
        in.selectedCamera = k.selection;
        in.orientation = k.orientation;
        view.update(1.0f / 60.0f, in);
        // For Camera_01, 0 + 1 is odd and gives the "_su" node at x = 2, while 1 + 1 is even and
        // gives the plain node at x = 1. The target is checked rather than x(), since a single
        // step need not bring the view all the way there.
        EXPECT_EQ(view.camera().computeTarget().matrix.m[3][0], k.x) << k.node << " " << k.selection << k.orientation;
    }
}

TEST_F(CameraModel, ClipPlanesAndLookValuesComeFromTheNode)
{
    view.setCameraNode(S("Camera_own"), true);
    const CameraView& v = view.camera().view();
    EXPECT_EQ(v.zNear, 2.0f);
    EXPECT_EQ(v.zFar, 8.0f);
    // The "3d_" child 4 units in front (the camera looks along -z), its
    // first axis twice as long.
    EXPECT_NEAR(v.lookDistance, 4.0f, 1e-6f);
    // A look node without scaling would give 1; the 2 comes from m[0][0] of the "3d_target"
    // matrix.
    EXPECT_NEAR(v.lookScale, 2.0f, 1e-6f);
    // The marker must open the property text.
    view.setCameraNode(S("Camera_spaced"), true);
    EXPECT_EQ(view.camera().view().zNear, 0.2f);
    // Camera_01 was built without any text, so an empty property block counts as no marker.
    EXPECT_FALSE(cameraUsesOwnClipPlanes(*model.findNode(PureString("Camera_01", 9))));
}

// Each request here has to leave the view on Camera_01 in single mode, whether the name, the
// node's type, the camera mode or the node's values are at fault.
TEST_F(CameraModel, MissingOrUnusableNodesAreRefusedAndTheViewStays)
{
    view.setCameraNode(S("Camera_01"), true);
    const s32 before = view.refusals();
    // Three different reasons: an unknown name, an empty name and a node that is no camera. The
    // box comes last because lastRefusal() is then checked for the message about the camera type.
    view.setCameraNode(S("Camera_99"), true);
    view.setCameraNode(S(""), true);
    view.setCameraNode(S("box"), true);
    EXPECT_EQ(view.refusals(), before + 3);
    EXPECT_NE(view.lastRefusal().find("perspective camera"), std::string::npos) << view.lastRefusal();
    EXPECT_EQ(x(), 1.0f);
    EXPECT_EQ(view.camera().mode(), TableCamera::SingleMode);

    // A dummies view with one missing name changes nothing either.
    CameraDummies d = pairDummies();
    // The other four names still resolve, so this checks that a dummies view is taken whole or not
    // at all.
    d.topLimit = S("dummyC");
    // Sets the mode the table asks for; the camera's own mode stays SingleMode until a set of
    // dummies has been accepted.
    view.setCameraMode(CameraTableView::DummiesView);
    view.setCameraFromDummies(d, true);
    EXPECT_EQ(view.camera().mode(), TableCamera::SingleMode);
    EXPECT_EQ(x(), 1.0f);
    // Nor does one asked for in a mode that has none.
    view.setCameraMode(CameraTableView::NodeView);
    // This set is complete and works in the follow test, so the node view mode is what keeps it
    // from being used.
    view.setCameraFromDummies(pairDummies(), true);
    EXPECT_EQ(view.camera().mode(), TableCamera::SingleMode);

    // A camera node gone non-finite (an animation, a damaged model).
    auto* c = static_cast<Fp::PerspectiveCamera*>(model.findNode(PureString("Camera_01", 9)));
    // The view must keep the 0.7 it read earlier. Had the NaN come through, the comparison would
    // fail, as a NaN equals nothing.
    c->frustum.fov = std::numeric_limits<float>::quiet_NaN();
    view.setCameraNode(S("Camera_01"), true);
    EXPECT_EQ(view.camera().view().fov, 0.7f);
}

TEST_F(CameraModel, BallFollowBetweenTheDummies)
{
    // The mode has to come first: dummies handed over in node view are ignored.
    view.setCameraMode(CameraTableView::DummiesView);
    view.setTrackedBall(0);
    view.setCameraFromDummies(pairDummies(), true);
    EXPECT_EQ(view.camera().mode(), TableCamera::BallFollowMode);
    // The reference is the "center" node, placed at (5, 6, 7).
    EXPECT_EQ(view.referenceMatrix().m[3][1], 6.0f);
    struct Case {
        float z, x, fov;
    };
    // Below dummy A the near camera alone, above dummy B the far one.
    for (const Case& k : {Case{0, 0, 0.8f}, Case{2, 5, 0.6f}, Case{4, 10, 0.4f}}) {
        // At z = 2 the share is (2 - 1) / (3 - 1) = 0.5, which gives x = 5 between 0 and 10 and a
        // fov of 0.6 between 0.8 and 0.4. Heights 0 and 4 lie outside the dummies and are held at
        // shares 0 and 1.
        ball.position.z = k.z;
        view.update(1.0f / 60.0f, CameraFrameInput());
        const CameraView t = view.camera().computeTarget();
        EXPECT_NEAR(t.matrix.m[3][0], k.x, 1e-4f) << k.z;
        EXPECT_NEAR(t.fov, k.fov, 1e-6f) << k.z;
    }
    // A tracked ball the world does not hold keeps the last height.
    view.setTrackedBall(5);
    // Ball 0 now lies below dummy A, so following it would give x = 0. The expected 10 comes from
    // the height of 4 left by the loop.
    ball.position.z = 0;
    view.update(1.0f / 60.0f, CameraFrameInput());
    EXPECT_NEAR(view.camera().computeTarget().matrix.m[3][0], 10.0f, 1e-4f);
}

TEST_F(CameraModel, FreeLookFromTheSixaxisView)
{
    // As the six-axis camera asks: the mode, the dummies, the reference.
    view.setCameraMode(CameraTableView::SixaxisView);
    // The same dummies as in the follow test; the mode set before decides that they lead to free
    // look instead of ball follow.
    view.setCameraFromDummies(pairDummies(), true);
    EXPECT_EQ(view.camera().mode(), TableCamera::FreeLookMode);
    InputState record;
    record.connected = true;
    record.motionSensor = true;
    record.motion[1] = 1.0f;
    CameraFrameInput in = CameraFrameInput::fromRecord(record, 1600, 800);
    // 200 steps of 1/30 s are nearly seven seconds, enough for the motion reading to settle. The
    // reference is taken after that, because a reset during the approach would store a rest value
    // short of 1.
    for (int i = 0; i < 200; ++i)
        view.update(1.0f / 30.0f, in);
    view.resetSixaxisReference();
    EXPECT_NEAR(view.camera().lookRest()[1], 1.0f, 1e-3f);
    // The camera gets its input through fromRecord, so the frame input is built anew after each
    // change to the record.
    record.motion[1] = 0.8f;
    record.motion[2] = 0.1f;
    in = CameraFrameInput::fromRecord(record, 1600, 800);
    for (int i = 0; i < 200; ++i)
        view.update(1.0f / 30.0f, in);
    // l = 3 x 0.1 / |(0.8, 0.1)| + 0.5, the view between the two cameras.
    const float l = 3.0f * 0.1f / std::sqrt(0.65f) + 0.5f;
    // In numbers, 0.3 / 0.806 + 0.5 is about 0.872, so the view should come to rest near x = 8.72.
    // The looser tolerance on x leaves room for the view still closing in on its target.
    EXPECT_NEAR(view.camera().lastBlend(), l, 1e-3f);
    EXPECT_NEAR(x(), 10.0f * l, 0.05f);
    // Without motion sensing the right stick looks.
    record.motionSensor = false;
    record.rightStickX = 0.4f;
    in = CameraFrameInput::fromRecord(record, 1600, 800);
    EXPECT_TRUE(in.look.padLook);
    view.update(1.0f / 30.0f, in);
    // One update is enough for the stick's blend to be exact, where the motion case was given 200.
    EXPECT_NEAR(view.camera().lastBlend(), 0.8f, 1e-6f);
}

TEST_F(CameraModel, PictureInPictureCamera)
{
    view.setPipCameraNode(S("pip"));
    ASSERT_TRUE(view.pipOn());
    Fp::PerspectiveCamera* pip = view.pipCamera();
    ASSERT_NE(pip, nullptr);
    // The node's own planes are 5 and 6 and its aspect is 1, so these checks fail if its
    // projection is taken over unchanged. The fov is the one value that stays the node's.
    EXPECT_EQ(pip->frustum.near, 0.2f) << "the table camera's planes";
    EXPECT_EQ(pip->frustum.far, 50.0f);
    EXPECT_EQ(pip->frustum.aspect, 2.0f) << "the screen's aspect";
    EXPECT_EQ(pip->frustum.fov, 0.5f);
    view.setPipOff();
    EXPECT_FALSE(view.pipOn());
    EXPECT_EQ(view.pipCamera(), nullptr);
    view.setPipCameraNode(S(""));
    view.setPipCameraNode(S("box"));
    EXPECT_FALSE(view.pipOn()) << "no usable node: refused";
    struct Case {
        bool on;
        s32 mode;
        bool target, enabled, drawn;
    };
    // With everything else true, modes 0 and 2 draw and modes 1 and -1 do not. The last three
    // cases each switch off one of the flags in mode 0.
    for (const Case& k : {Case{true, 0, true, true, true}, Case{true, 1, true, true, false}, Case{true, 2, true, true, true},
                          Case{true, -1, true, true, false}, Case{false, 0, true, true, false},
                          Case{true, 0, false, true, false}, Case{true, 0, true, false, false}})
        EXPECT_EQ(TableCameraView::pipDrawn(k.on, k.mode, k.target, k.enabled), k.drawn) << k.mode;
}

TEST_F(CameraModel, NodeMatricesAndAttachments)
{
    Matrix_float m;
    ASSERT_TRUE(view.nodeLocalMatrix(S("box"), m));
    EXPECT_EQ(m.m[3][1], 2.0f);
    // m goes on to become the box's new matrix, so the later check for a 1 in m[1][1] also relies
    // on this failed lookup not spoiling it.
    EXPECT_FALSE(view.nodeLocalMatrix(S("nothing"), m));
    m.m[3][1] = 9.0f;
    EXPECT_TRUE(view.setNodeLocalMatrix(S("box"), m));
    // The root has the default matrix, so the box's world matrix equals the local one just set.
    EXPECT_EQ(model.findNode(PureString("box", 3))->getWorldMatrix().m[3][1], 9.0f);
    m.m[1][1] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(view.setNodeLocalMatrix(S("box"), m)) << "a matrix that is not finite";
    // Still the value from the accepted matrix before: a refused matrix must not be written even
    // in part.
    EXPECT_EQ(model.findNode(PureString("box", 3))->getWorldMatrix().m[1][1], 1.0f);
    EXPECT_FALSE(view.setNodeLocalMatrix(S("nothing"), Matrix_float()));

    balls.at[7] = Physics::Point3_float(4, 5, 6);
    // No update runs between this call and the check, so attaching has to place the node by
    // itself.
    view.attachNodeToBall(S("box"), 7, CameraTableView::AttachPosition, 0.0f);
    ASSERT_EQ(attachments.count(), 1);
    EXPECT_EQ(model.findNode(PureString("box", 3))->getWorldMatrix().m[3][0], 4.0f) << "no smoothing: at the ball";
    // Keys of no ball, keys past 32 bits, unknown modes and missing nodes
    // add nothing.
    view.attachNodeToBall(S("box"), 8, 0, 0.0f);
    // Cut down to 32 bits this key would be 7, a ball that exists, so the range has to be checked
    // before the key is narrowed.
    view.attachNodeToBall(S("box"), (s64{1} << 32) + 7, 0, 0.0f);
    view.attachNodeToBall(S("box"), 7, 4, 0.0f);
    view.attachNodeToBall(S("nothing"), 7, 0, 0.0f);
    EXPECT_EQ(attachments.count(), 1);
    view.attachNodeToBall(S("dummyA"), 7, CameraTableView::AttachLookAt, 0.5f);
    EXPECT_EQ(attachments.count(), 2);
    // The same trap when detaching: a narrowed key would match the box's attachment and bring the
    // count down to 1.
    view.detachNodeFromBall(S("box"), (s64{1} << 32) + 7);
    EXPECT_EQ(attachments.count(), 2);
    view.detachNodeFromBall(S("box"), 7);
    EXPECT_EQ(attachments.count(), 1);
    // Matches by node alone, so no ball key is needed.
    view.detachNodeFromAllBalls(S("dummyA"));
    EXPECT_EQ(attachments.count(), 0);
}

TEST_F(CameraModel, RestartPlacesTheViewAndStopsTheShake)
{
    view.setCameraNode(S("Camera_01"), true);
    // A view is already placed, so without force this sets a new target and leaves the view at x =
    // 1 until the next update.
    view.setCameraNode(S("near"), false);
    EXPECT_EQ(x(), 1.0f) << "placed and not forced: the update moves it";
    view.update(1.0f / 60.0f, CameraFrameInput());
    // One step of 1/60 s must land strictly between the old camera at 1 and the new one at 0:
    // neither a standstill nor a jump.
    EXPECT_GT(x(), 0.0f);
    EXPECT_LT(x(), 1.0f);
    EXPECT_EQ(view.renderCamera().getWorldMatrix().m[3][0], x()) << "the render camera follows the view";
    view.camera().startShake(1, 1);
    // Restarting drops the rest of the move and puts the view on the "near" camera at x = 0. A
    // shake phase of -1 means that none is running.
    view.restart();
    EXPECT_EQ(x(), 0.0f);
    EXPECT_EQ(view.camera().shakePhase(), -1.0f);
}

} // namespace
