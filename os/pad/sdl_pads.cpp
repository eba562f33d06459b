// Game controllers through SDL2. A slot holds the first attached controller
// not taken by a lower slot; a controller that goes away frees its slot, and
// the next read of that slot picks up whatever is attached then. A button
// that goes down and up again between two reads is seen by an event watch
// and read as down once, so a quick tap is never lost.
#include "os/pad/pad.h"
#include <SDL.h>

namespace Qd {

namespace {

// Rumble through SDL lasts a limited time; a held setting is sent again
// before it runs out.
constexpr Uint32 kRumbleDurationMs = 60000;
constexpr Uint32 kRumbleRefreshMs = 30000;

std::int16_t upPositive(Sint16 v) { return v == -32768 ? std::int16_t(32767) : std::int16_t(-v); }

class SdlPads : public OsPads {
public:
    SdlPads() { SDL_AddEventWatch(&SdlPads::watch, this); }
    ~SdlPads() override
    {
        SDL_DelEventWatch(&SdlPads::watch, this);
        for (Slot& s : m_slots)
            if (s.controller)
                SDL_GameControllerClose(s.controller);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    void update() override
    {
        SDL_GameControllerUpdate();
        Uint32 now = SDL_GetTicks();
        for (Slot& s : m_slots) {
            if (s.controller && !SDL_GameControllerGetAttached(s.controller)) {
                SDL_GameControllerClose(s.controller);
                s = Slot{};
            }
            if (s.controller && (s.left || s.right) && now - s.sentAt > kRumbleRefreshMs) {
                SDL_GameControllerRumble(s.controller, s.left, s.right, kRumbleDurationMs);
                s.sentAt = now;
            }
        }
    }

    bool getState(int index, OsPadState& state) override
    {
        if (index < 0 || index >= kOsPadCount)
            return false;
        Slot& s = m_slots[index];
        if (!s.controller && !open(index))
            return false;
        SDL_GameController* c = s.controller;
        static constexpr struct {
            SDL_GameControllerButton b;
            std::uint16_t bit;
        } map[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, OsPadDpadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, OsPadDpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, OsPadDpadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, OsPadDpadRight},
            {SDL_CONTROLLER_BUTTON_START, OsPadStart},          {SDL_CONTROLLER_BUTTON_BACK, OsPadBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, OsPadLeftThumb},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, OsPadRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, OsPadLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, OsPadRightShoulder},
            {SDL_CONTROLLER_BUTTON_A, OsPadA},                  {SDL_CONTROLLER_BUTTON_B, OsPadB},
            {SDL_CONTROLLER_BUTTON_X, OsPadX},                  {SDL_CONTROLLER_BUTTON_Y, OsPadY},
        };
        state = OsPadState{};
        for (const auto& m : map)
            if (SDL_GameControllerGetButton(c, m.b) || (s.pressed & (1u << m.b)))
                state.buttons |= m.bit;
        s.pressed = 0;
        auto trigger = [&](SDL_GameControllerAxis a) {
            int v = SDL_GameControllerGetAxis(c, a);
            return std::uint8_t(v <= 0 ? 0 : v * 255 / 32767);
        };
        state.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        state.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        state.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        state.leftY = upPositive(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        state.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        state.rightY = upPositive(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return true;
    }

    bool setVibration(int index, std::uint16_t left, std::uint16_t right) override
    {
        if (index < 0 || index >= kOsPadCount || !m_slots[index].controller)
            return false;
        Slot& s = m_slots[index];
        if (SDL_GameControllerRumble(s.controller, left, right, kRumbleDurationMs) != 0)
            return false;
        s.left = left;
        s.right = right;
        s.sentAt = SDL_GetTicks();
        return true;
    }

private:
    struct Slot {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        std::uint16_t left = 0;
        std::uint16_t right = 0;
        Uint32 sentAt = 0;
        // Buttons (bit = SDL button number) that went down since the last read.
        Uint32 pressed = 0;
    };

    // Called as each event is queued, before any reader takes it.
    static int SDLCALL watch(void* self, SDL_Event* e)
    {
        if (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button < 32)
            for (Slot& s : static_cast<SdlPads*>(self)->m_slots)
                if (s.controller && s.id == e->cbutton.which)
                    s.pressed |= 1u << e->cbutton.button;
        return 0;
    }

    bool taken(SDL_JoystickID id) const
    {
        for (const Slot& s : m_slots)
            if (s.controller && s.id == id)
                return true;
        return false;
    }

    bool open(int index)
    {
        int n = SDL_NumJoysticks();
        for (int j = 0; j < n; ++j) {
            if (!SDL_IsGameController(j) || taken(SDL_JoystickGetDeviceInstanceID(j)))
                continue;
            SDL_GameController* c = SDL_GameControllerOpen(j);
            if (!c)
                continue;
            m_slots[index].controller = c;
            m_slots[index].id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            return true;
        }
        return false;
    }

    Slot m_slots[kOsPadCount];
};

} // namespace

std::unique_ptr<OsPads> osCreatePads()
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return nullptr;
    return std::make_unique<SdlPads>();
}

} // namespace Qd
