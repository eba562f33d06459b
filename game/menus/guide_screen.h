// The table guide: a book whose pages are the running table's rule sheet,
// while the table itself plays its how-to-play demonstration inside the
// book's window. Opening the guide saves the table's state; closing it ends
// the demonstration and brings the saved state back (or, when that fails,
// ends the game so that play never continues from the demonstration).
#pragma once
#include "game/menus/book_screen.h"

// What the guide asks of the running table play; each hook may be empty.
struct cGuideServices {
    // The running table's state into the table play flow's guide buffer.
    void (*saveSnapshot)() = nullptr;
    // Reads it back and drops it; false when that fails.
    bool (*restoreSnapshot)() = nullptr;
    // The table reset pass and the how-to-play start signal; the dot-matrix
    // frame cleared and the how-to-play finish signal.
    void (*startHowToPlay)() = nullptr;
    void (*finishHowToPlay)() = nullptr;
    // A table play flow runs.
    bool (*hasTableFlow)() = nullptr;
    // The how-to-play page signal; false when the table has no how-to-play
    // interface object.
    bool (*howToPlayPage)(Qd::s64 page) = nullptr;
    // The table drawn inside the rectangle (pixels) from now on; off: the
    // whole screen again.
    void (*setWindowRect)(bool on, Qd::s32 left, Qd::s32 top, Qd::s32 width, Qd::s32 height) = nullptr;
    // The current table's short name ("DEMO"); false without one.
    bool (*tableShortName)(std::string& out) = nullptr;
};
cGuideServices& menuGuideServices();

class cTableGuideScreen : public cBookScreen {
public:
    // The enter parameter that opens the running table's rule sheet: the
    // "HTP_<short name>" book, with the table in the book's window.
    static constexpr Qd::s32 RuleSheetParameter = 128;

    cTableGuideScreen();
    ~cTableGuideScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    void OnStop() override;
    void BindNodes() override;
    void Refresh() override;
    bool ShowPage(Qd::s32 page) override;

    // The window rectangle from the area's projected corners (false without
    // a camera or an area).
    bool ComputeWindowRect(Qd::s32& left, Qd::s32& top, Qd::s32& width, Qd::s32& height);
    // The guides open now, program-wide.
    static Qd::s32 OpenGuides();

    cGUIQDMovieNodeOwner windowArea;
    cGUIQDMovieNodeOwner viewPanel;
    Qd::u8 guideStarted = 0;
    // The demonstration was finished by this leave (so it is finished once).
    Qd::u8 finishSent = 0;
    // The page numbers sent to the table, in order (tests read them).
    std::vector<Qd::s64> pagesSent;

private:
    void ApplyWindowRect();
};
