// The table logic's on-screen button component: the in-game layer enters
// itself into the logic host's component map as "OSBInterface" and the
// table logic hands it its button slots through it.
#pragma once
#include "logic/core/gl_interface.h"
#include "logic/table/gl_table.h"

class OSBInterface : public GLComponentInterface, public GLTableButtonShower {
public:
    // Enters the component into the host (none: the program's host, when set).
    explicit OSBInterface(GLInterface* host = nullptr);
    ~OSBInterface() override;
    OSBInterface(const OSBInterface&) = delete;
    OSBInterface& operator=(const OSBInterface&) = delete;

    GLStr getComponentName() const override;
    virtual void setOnScreenButton(Qd::s32 slot, const OSBButtonState& button) = 0;
    virtual void getOnScreenButton(Qd::s32 slot, OSBButtonState& out) = 0;

    // The table logic's call.
    void showButton(GLTable&, Qd::s32 slot, const OSBButtonState& button) override
    {
        setOnScreenButton(slot, button);
    }

private:
    GLInterface* m_host = nullptr;
};
