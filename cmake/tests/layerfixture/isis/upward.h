// Breaks the layers on purpose: the bottom layer reaching up.
#pragma once
#include "sdklib/top.h"
