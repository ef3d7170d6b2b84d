#include "app/b/B.h"
