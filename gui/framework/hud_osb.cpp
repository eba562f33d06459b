/*
 * Registers the component with its host on construction and removes it on destruction, unless no
 * host is set.
 */
#include "gui/framework/hud_osb.h"

OSBInterface::OSBInterface(GLInterface* host) : m_host(host ? host : glHost())
{
    if (m_host)
        m_host->addComponent(getComponentName(), this);
}

OSBInterface::~OSBInterface()
{
    if (m_host)
        m_host->removeComponent(getComponentName(), this);
}

GLStr OSBInterface::getComponentName() const { return GLStr::fromText("OSBInterface"); }
