// Registration of the routing and selection blocks in their fixed order.
#pragma once

class GLTypeRegistrar;

// Appends the type getters of these blocks to the registration list (each
// once), in the order that is part of the data format.
void glRegisterRoutingBlockTypes(GLTypeRegistrar& registrar);
