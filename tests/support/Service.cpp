#include "support/TempRoot.h"
