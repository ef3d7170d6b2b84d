#include "app/a/A.h"

#include "app/b/B.h"
#include "platform/x/X.h"
