#include "app/pluginhost/PluginHost.h"
#include "app/rack/KnobView.h"
