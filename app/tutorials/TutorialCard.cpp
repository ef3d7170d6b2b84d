#include "app/tutorials/TutorialCard.h"
