#pragma once
  #  include "app/a/A.h"
