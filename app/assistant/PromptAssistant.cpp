// Compiled here so that the interface's meta-object has one home.
#include "app/assistant/PromptAssistant.h"
