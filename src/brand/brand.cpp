#include "brand/brand.h"
