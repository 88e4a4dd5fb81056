#include "CrossFader.h"
