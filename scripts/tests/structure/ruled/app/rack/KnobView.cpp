#include "app/rack/KnobView.h"
#include "app/rack/KnobDrag.h"
#include "app/pluginhost/PluginHost.h"
