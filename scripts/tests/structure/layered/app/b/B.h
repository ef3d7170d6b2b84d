#pragma once
#include "platform/x/X.h"
// #include "app/a/A.h" is not an include
