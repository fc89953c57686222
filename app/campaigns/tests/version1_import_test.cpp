#include "campaign_test_support.h"
