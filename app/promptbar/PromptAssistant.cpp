// Compiled here so that the interface's meta-object has one home.
#include "app/promptbar/PromptAssistant.h"
