#include "app/b/B.h"
#include "app/c/C.h"
