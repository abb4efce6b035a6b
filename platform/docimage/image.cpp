#include "platform/docimage/image.h"
