// libQZDap.so is qz_probe linked whole; this unit only gives the shared library a source.
#include "QZDap.h"
