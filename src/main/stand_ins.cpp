#include "main/stand_ins.h"
