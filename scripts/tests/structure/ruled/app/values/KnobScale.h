#pragma once
#include "app/values/ReadableName.h"
#include "app/model/MacroEditing.h"
