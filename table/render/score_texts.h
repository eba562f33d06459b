// The floating score texts are the table's (table/scene/score_texts.h); the
// renderer draws them.
#pragma once
#include "table/scene/score_texts.h"
