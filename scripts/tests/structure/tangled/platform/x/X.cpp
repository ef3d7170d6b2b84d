#include "platform/y/Y.h"
