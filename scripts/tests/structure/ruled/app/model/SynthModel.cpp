#include "app/model/SynthModel.h"
#include "engine/include/synthengine.h"
#include "engine/core/Graph.h"
