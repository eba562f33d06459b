#pragma once
// The operator menu's logic types (focus routing, menu pages, the menu root,
// audits, adjustments, presets and the settings handler) in their
// registration order.
class GLTypeRegistrar;

void glRegisterServiceMenuTypes(GLTypeRegistrar& registrar);
