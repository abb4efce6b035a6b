#pragma once
#include "isis/upward.h"
