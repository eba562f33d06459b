/*
 * Presents a play table to the renderer as a list of models plus its camera, lamps, HUD,
 * reflection and textures. attach fills the list and update, called per frame, extends it with new
 * ball models; most other methods forward to the table and give an empty answer when none is
 * attached. The reflection target, its size and the texture device are remembered here
 * independently of the table, so the renderer may set them before or after attach. The table,
 * lamps, dot frame and display are borrowed and must outlive their use here.
 */
#include "table/render/play_table_draw_source.h"

#include "engine/render/display_manager.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/play/table_camera_view.h"
#include "table/scene/play_table.h"

#include <cstring>

using namespace Qd;
using namespace Qd::Fp;

PlayTableDrawSource::PlayTableDrawSource() = default;
PlayTableDrawSource::~PlayTableDrawSource() = default;

bool PlayTableDrawSource::attach(PlayTable* play, const u8* dotFrame, const NodeLampScene* lamps,
                                 std::string& error)
{
    // The table being replaced gives back its reflection and texture objects, so it must still
    // exist at this point. reflection_ and textureDevice_ themselves stay set, which is how the
    // next table gets its own objects further down.
    if (play_ && play_ != play) {
        play_->releaseDeviceObjects();
        play_->releaseDisplayTextures();
    }
    play_ = play;
    dotFrame_ = dotFrame;
    lamps_ = lamps;
    panel_ = nullptr;
    models_.clear();
    sceneModels_ = 0;
    if (!play)
        return true;
    for (Model* m : play->sceneList())
        models_.push_back(m);
    // The two counts split models_ into three ranges. With 10 scene models, 3 trophy models and a
    // score model, drawnModels_ is 10 and sceneModels_ is 14: 0 to 9 are drawn, 10 to 13 are
    // listed but reported invisible, and balls start at 14. The pushes must keep this order.
    drawnModels_ = models_.size();
    for (Model* m : play->trophyList())
        models_.push_back(m);
    if (Model* score = play->scoreModel())
        models_.push_back(score);
    sceneModels_ = models_.size();
    // A binding the renderer made before the table came.
    if (reflection_) {
        play->createDeviceObjects(reflection_);
        // The width starts at -1, meaning that the renderer has not given a size yet.
        if (reflectionSize_[0] >= 0.0f)
            play->setReflectionSize(reflectionSize_[0], reflectionSize_[1]);
    }
    // The table activates as it comes into view; device textures made
    // before it came are made for it now.
    play->Table::activate();
    if (textureDevice_)
        play->createDisplayTextures(*textureDevice_);
    play->setUpPictureInPicture(pipTarget());
    // A table model without this node leaves panel_ null, and dotPanel then reports that there is
    // no panel.
    if (Model* table = play->tableModel())
        panel_ = table->findNode(PureString(PanelNode, static_cast<s32>(std::strlen(PanelNode))));
    update();
    if (play->ballModelCount() == 0 && play->physicsBallCount() > 0) {
        error = "the table's balls have no models";
        return false;
    }
    return true;
}

void PlayTableDrawSource::update()
{
    if (play_)
        listBallModels();
    // The display manager rebuilds its targets when the reflections setting
    // changes: the bound texture follows its target, and a target that is
    // gone leaves the materials.
    if (reflection_ && display_ && display_->reflectionTarget() != reflection_)
        bindReflection(display_->reflectionTarget());
}

// Appends only what is missing, the ball number being the list index less sceneModels_. With
// sceneModels_ at 14, 17 entries listed and 5 ball models, it adds balls 3 and 4. Entries are not
// taken out when fewer balls are in play; modelVisible hides them instead.
void PlayTableDrawSource::listBallModels()
{
    // The play table adds a ball's model with the ball; the table moves it.
    const size_t balls = static_cast<size_t>(play_->ballModelCount());
    while (models_.size() - sceneModels_ < balls)
        models_.push_back(&play_->ballModel(static_cast<s32>(models_.size() - sceneModels_)));
}

// The index must be below modelCount(). That also means play_ is set, since attaching null empties
// the list.
bool PlayTableDrawSource::modelVisible(s32 i) const
{
    const size_t k = static_cast<size_t>(i);
    if (k >= drawnModels_ && k < sceneModels_)
        return false;
    // Ball models may outnumber the balls in play: with 5 models and 2 physics balls, the last
    // three stay hidden.
    if (k >= sceneModels_ && static_cast<s32>(k - sceneModels_) >= play_->physicsBallCount())
        return false;
    const Space* root = models_[k]->root;
    return root && root->visible != 0;
}

// Fills a view from the table's camera node; when the table has no camera parameters, the
// default-constructed view is returned unchanged.
CameraView PlayTableDrawSource::cameraNodeView(const PlayTable& play)
{
    CameraView v;
    CameraNode node;
    // A table without a usable camera node was refused at its start pass.
    if (!play.cameraParameters(node))
        return v;
    v.matrix = node.world;
    v.fov = node.fov;
    v.zNear = node.zNear;
    v.zFar = node.zFar;
    v.lookDistance = node.lookDistance;
    v.lookScale = node.lookScale;
    return v;
}

CameraView PlayTableDrawSource::cameraView() const
{
    if (!play_)
        return CameraView{};
    // The table camera once it is placed, else the camera node's own view.
    const TableCameraView* camera = play_->tableCamera();
    // A table camera that exists but is not yet placed has no usable view, so the test covers both
    // cases before currentView is asked.
    return camera && camera->camera().placed() ? play_->currentView() : cameraNodeView(*play_);
}

bool PlayTableDrawSource::dotPanel(Matrix_float& world) const
{
    if (!panel_)
        return false;
    // Read from the node on each call, so a panel that moves with its parents carries the dot
    // frame along.
    world = panel_->getWorldMatrix();
    return true;
}

s32 PlayTableDrawSource::lampCount() const { return lamps_ ? static_cast<s32>(lamps_->lamps().size()) : 0; }

bool PlayTableDrawSource::lamp(s32 i, float position[3], float& level) const
{
    if (!lamps_ || i < 0 || i >= lampCount())
        return false;
    const NodeLampScene::Lamp& l = *lamps_->lamps()[static_cast<size_t>(i)];
    // A lamp that lights its materials is seen through them.
    if (!l.shown || l.lightsMaterial())
        return false;
    for (int c = 0; c < 3; ++c)
        position[c] = l.world.m[3][c];
    level = l.level;
    return true;
}

namespace {

// Points at the table's own list instead of copying it. No table or any other level gives null,
// which the two callers turn into a count of 0 and a null node.
const std::vector<Space*>* detailList(const PlayTable* play, s32 level)
{
    if (!play)
        return nullptr;
    if (level == TableDrawSource::LowDetail)
        return &play->lowNodes();
    if (level == TableDrawSource::HighDetail)
        return &play->highNodes();
    return nullptr;
}

} // namespace

s32 PlayTableDrawSource::detailNodeCount(s32 level) const
{
    const std::vector<Space*>* list = detailList(play_, level);
    return list ? static_cast<s32>(list->size()) : 0;
}

Space* PlayTableDrawSource::detailNode(s32 level, s32 i)
{
    const std::vector<Space*>* list = detailList(play_, level);
    return list && i >= 0 && i < static_cast<s32>(list->size()) ? (*list)[static_cast<size_t>(i)] : nullptr;
}

Camera* PlayTableDrawSource::pipCamera()
{
    // Two things may be absent here, the table and its table camera; either way the answer is
    // null, meaning no picture-in-picture.
    const TableCameraView* camera = play_ ? play_->tableCamera() : nullptr;
    return camera ? camera->pipCamera() : nullptr;
}

// ---- The HUD.

Model* PlayTableDrawSource::hudModel() { return play_ ? play_->hud().model() : nullptr; }

Camera* PlayTableDrawSource::hudCamera() { return play_ ? play_->hud().camera() : nullptr; }

bool PlayTableDrawSource::layoutHud(s32 viewportIndex, s32 screenWidth, s32 screenHeight, s32& panelSize,
                                    float panel[4])
{
    // Cleared first so that the early return leaves a defined size; panel is not written in that
    // case.
    panelSize = 0;
    if (!play_ || !play_->hud().ready())
        return false;
    TableHudFrame frame;
    frame.viewport = viewportIndex;
    frame.screenWidth = screenWidth;
    frame.screenHeight = screenHeight;
    frame.orientation = orientation();
    frame.displaySettings = displaySettings();
    frame.menuInputMode = play_->menuInputMode;
    frame.countdownDigit = play_->countdownDigit();
    frame.countdownSize = play_->countdownSize();
    frame.operatorPosition = play_->operatorMenuPosition;
    frame.operatorSize = play_->operatorMenuSize;
    TableHud& hud = play_->hud();
    // layout comes before the size is read, because that size decides how the display is bound
    // just below. The panel rectangle is written even when layout reports that nothing is drawn.
    const bool drawn = hud.layout(frame);
    panelSize = hud.panelSize();
    play_->bindHudDisplay(frame.menuInputMode, panelSize);
    play_->showCountdownTexture(frame.countdownDigit);
    hud.panelRect(panel);
    return drawn;
}

// Returns -1 without a ready HUD and leaves rect unwritten; otherwise the digit is the one the HUD
// itself holds.
s32 PlayTableDrawSource::hudCountdown(float rect[4])
{
    if (!play_ || !play_->hud().ready())
        return -1;
    play_->hud().countdownRect(rect);
    return play_->hud().countdownDigit();
}

// Without a display manager there are no reflections: this is false and the target below is null.
bool PlayTableDrawSource::reflectionsOn() const { return display_ && display_->reflectionsEnabled != 0; }

RenderTarget* PlayTableDrawSource::reflectionTarget() { return display_ ? display_->reflectionTarget() : nullptr; }

// The target is stored even when no table is attached, so that attach can apply it. A null target
// makes the table release its reflection objects.
void PlayTableDrawSource::bindReflection(RenderTarget* target)
{
    reflection_ = target;
    if (!play_)
        return;
    if (target)
        play_->createDeviceObjects(target);
    else
        play_->releaseDeviceObjects();
}

void PlayTableDrawSource::setReflectionSize(float width, float height)
{
    // Kept for a table attached later: the renderer writes only changes.
    reflectionSize_[0] = width;
    reflectionSize_[1] = height;
    if (play_)
        play_->setReflectionSize(width, height);
}

void PlayTableDrawSource::addReflections(RenderList& list)
{
    if (play_)
        play_->addReflections(list);
}

Model* PlayTableDrawSource::trophyModel() { return play_ ? play_->trophyModel() : nullptr; }

PerspectiveCamera* PlayTableDrawSource::trophyCamera() { return play_ ? play_->trophyCamera() : nullptr; }

Matrix_float PlayTableDrawSource::trophyMatrix() const { return play_ ? play_->trophyMatrix() : Matrix_float{}; }

const ScoreTexts* PlayTableDrawSource::scoreTexts() const { return play_ ? &play_->scoreTexts() : nullptr; }

// width is left unwritten when no table is attached, so test the returned pointer first.
Transformable* PlayTableDrawSource::scoreGlyph(s32 i, float& width)
{
    return play_ ? play_->scoreGlyph(i, width) : nullptr;
}

bool PlayTableDrawSource::createDisplayTextures(RenderDevice& device)
{
    // Remembering the device lets attach make the textures for a table that comes later. That is
    // why having no table counts as success here.
    textureDevice_ = &device;
    return play_ ? play_->createDisplayTextures(device) : true;
}

void PlayTableDrawSource::releaseDisplayTextures()
{
    // Forgetting the device keeps a later attach from making textures on one the renderer has
    // already let go.
    textureDevice_ = nullptr;
    if (play_)
        play_->releaseDisplayTextures();
}

void PlayTableDrawSource::uploadDisplays()
{
    // The frame pointer given at attach is passed on as it is, null included.
    if (play_)
        play_->uploadDisplays(dotFrame_);
}
