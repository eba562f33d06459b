#include "gui/framework/hud_osb.h"

OSBInterface::OSBInterface(GLInterface* host) : m_host(host ? host : glHost())
{
    if (m_host)
        m_host->addComponent(getComponentName(), this);
}

OSBInterface::~OSBInterface()
{
    if (m_host && m_host->findComponent(getComponentName()) == this)
        m_host->removeComponent(getComponentName());
}

GLStr OSBInterface::getComponentName() const { return GLStr::fromText("OSBInterface"); }
