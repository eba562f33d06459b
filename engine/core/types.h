// Fixed-width integer names used across the engine and the table logic; the
// bottom layer defines them.
#pragma once
#include "os/core/os_types.h"
