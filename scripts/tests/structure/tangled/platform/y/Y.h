#pragma once
#include "platform/x/X.h"
